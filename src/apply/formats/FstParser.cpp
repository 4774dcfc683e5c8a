// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/FstParser.hpp"

#include <string>

#include "apply/formats/CohortSink.hpp"
#include "apply/formats/ConlluLine.hpp"
#include "apply/formats/TagText.hpp"
#include "base/Error.hpp"

namespace TRX {

namespace {

// Groups analyser lines into cohorts. readLine checks the columns and opens a cohort when the
// surface differs from the one held in the member surface, then readAnalysis adds a reading to the
// cohort opened last.
[[noreturn]] void fail(uint32_t line, const char* problem) {
	throw Error("Error: analyser input line " + std::to_string(line) + ": " + problem + "\n");
}

}  // namespace

void FstParser::readLine(U16StringView line, CohortSink& sink) {
	const U16StringView bare = conllu::withoutBreak(line);
	if (bare.find_first_not_of(u" \t") == U16StringView::npos) {
		// Forgetting the surface lets the same word twice in a row, with a blank line between,
		// become two cohorts.
		surface.clear();
		return;
	}
	const std::vector<U16StringView> columns = conllu::columns(bare);
	if (columns.size() < 2 || columns.size() > 3) {
		fail(sink.lineNumber(), "an analysis line is SURFACE, a tab, the ANALYSIS and maybe a tab and a WEIGHT");
	}
	if (columns[0].empty()) {
		fail(sink.lineNumber(), "column 1: the surface form is empty");
	}
	if (columns[1].empty()) {
		fail(sink.lineNumber(), "column 2: the analysis is empty");
	}
	// A token's analyses follow each other; a new surface without a blank line starts the next token.
	if (surface != columns[0]) {
		surface.assign(columns[0]);
		sink.beginCohort(surface);
	}
	readAnalysis(columns[1], columns.size() == 3 ? columns[2] : U16StringView(), sink);
}

// Each line is handled whole, so nothing is pending at the end.
void FstParser::endInput(CohortSink& sink) {
	static_cast<void>(sink);
}

void FstParser::readAnalysis(U16StringView analysis, U16StringView weight, CohortSink& sink) {
	// The cohort is already open here, so the unknown word is kept without a reading.
	if (analysis.size() >= 2 && analysis.substr(analysis.size() - 2) == u"+?") {
		return;
	}
	tags.clear();
	size_t plus = analysis.find(u'+');
	tags.push_back(baseformTag(analysis.substr(0, plus)));
	// "run+V+Past" gives "run" in quotes, V and Past. Empty pieces, as in "run++V" or "run+V+",
	// are skipped.
	while (plus != U16StringView::npos) {
		analysis.remove_prefix(plus + 1);
		plus = analysis.find(u'+');
		if (plus != 0 && !analysis.empty()) {
			tags.emplace_back(analysis.substr(0, plus));
		}
	}
	if (!weight.empty()) {
		tags.push_back(u"W:" + U16String(weight));
	}
	sink.addReading(tags, 0);
}

}  // namespace TRX
