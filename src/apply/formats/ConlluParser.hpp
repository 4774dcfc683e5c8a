// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <vector>

#include "apply/formats/FormatParser.hpp"

namespace TRX {

// CoNLL-U: each word line a cohort of FORM with one reading: "LEMMA", UPOS, XPOS and each FEATS
// item as tags, HEAD as its dependency and DEPREL as its mapping tag. A sentence is a window.
// Comments, multiword token lines, empty nodes and blank lines are text, kept in place.
class ConlluParser : public FormatParser {
public:
	// DEPREL becomes a mapping tag with the grammar's mapping prefix.
	explicit ConlluParser(UChar mappingPrefix);

	void readLine(U16StringView line, CohortSink& sink) override;
	void endInput(CohortSink& sink) override;
	bool hasWindows() const override {
		return true;
	}

private:
	UChar mappingPrefix;
	bool started = false;
	// Whether a word was read since the last sentence ended.
	bool inSentence = false;
	std::vector<U16String> tags;

	void readWord(U16StringView line, const std::vector<U16StringView>& columns, CohortSink& sink);
};

}  // namespace TRX
