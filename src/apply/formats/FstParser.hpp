// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <vector>

#include "apply/formats/FormatParser.hpp"

namespace TRX {

// The output of finite-state analysers: a line per analysis, SURFACE<TAB>lemma+Tag+Tag<TAB>WEIGHT
// (the weight may be left out), a blank line after each token. The analyses of a token are the
// readings of one cohort: "lemma", the tags split at +, and the weight as the tag W:WEIGHT. An
// analysis ending in +? is an unknown word: the cohort gets no reading from it.
class FstParser : public FormatParser {
public:
	void readLine(U16StringView line, CohortSink& sink) override;
	void endInput(CohortSink& sink) override;

private:
	// The surface of the token being read; empty between tokens.
	U16String surface;
	std::vector<U16String> tags;

	void readAnalysis(U16StringView analysis, U16StringView weight, CohortSink& sink);
};

}  // namespace TRX
