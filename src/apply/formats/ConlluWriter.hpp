// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <array>
#include <vector>

#include "apply/formats/WindowWriter.hpp"
#include "base/types.hpp"

namespace TRX {

class GrammarApplicator;
class Reading;
class StreamWriter;

// Writes each window as a CoNLL-U sentence: a word line per cohort (LEMMA from its first
// remaining reading; UPOS, XPOS, FEATS and DEPREL from its tags, through the table of
// --conllu-map when there is one; HEAD from its dependency), the lines CoNLL-U keeps between
// words as they were read, then a blank line. A word line the rules left as it was is written as
// it was read.
class ConlluWriter : public WindowWriter {
public:
	explicit ConlluWriter(GrammarApplicator& applicator);

	void writeWindow(SingleWindow& window, UFILE* output) override;
	void writeText(const UChar* text, size_t length, UFILE* output) override;
	void noteRead(Cohort& cohort) override;

private:
	using Columns = std::array<U16String, 10>;

	GrammarApplicator& ga;
	StreamWriter& tags;
	uint32_t sentences = 0;
	uint32_t wordId = 0;
	// Whether the window's words were read as CoNLL-U, whose kept lines are written as they are.
	bool readAsConllu = false;
	bool endedBlank = false;

	void writeCohort(Cohort& cohort, UFILE* output);
	void writeHeader(SingleWindow& window, UFILE* output);
	void writeKept(U16StringView text, bool asRead, UFILE* output);
	Columns columnsOf(Cohort& cohort);
	void fillTagColumns(const Reading& reading, Columns& columns);
	static U16String changeKey(const Columns& columns);
	U16String rebuiltText(const SingleWindow& window) const;
	bool blanksRead() const;
};

}  // namespace TRX
