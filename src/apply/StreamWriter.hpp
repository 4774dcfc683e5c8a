// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include <unicode/ustdio.h>

#include "base/types.hpp"
#include "runtime/Reading.hpp"
#include "runtime/Window.hpp"

namespace TRX {

class Cohort;
class GrammarApplicator;
class SingleWindow;

// Writes finished windows as the annotated stream: the variable commands a window carries, its
// text, and each cohort with its readings, their tags in order, dependency and relation tags and,
// with trace, the rules that hit each reading.
class StreamWriter {
public:
	explicit StreamWriter(GrammarApplicator& applicator);

	void printSingleWindow(SingleWindow* window, UFILE* output);
	void printCohort(Cohort* cohort, UFILE* output);
	void printReading(const Reading* reading, UFILE* output, unsigned long depth = 1);
	void printTrace(UFILE* output, unsigned ruleNumber);
	// The reading as printReading writes its line, without the indent, the dependency, relation and
	// trace tags, and the line break.
	U16String readingText(const Reading& reading);
	// The SETVAR/REMVAR lines for the given variable names, as they stand in `set`.
	void printVariableEcho(std::vector<uint32_t> names, const VariableMap& set, UFILE* output);

private:
	GrammarApplicator& ga;
	// Tags already written for the reading being printed (uniqueTags); reused between readings.
	std::vector<uint32_t> printedTags;
	// A cohort's readings put in the order they are written, when the list is not in it.
	ReadingList ordered;

	void printTag(UFILE* output, uint32_t hash);
	void printDependency(Cohort& cohort, UFILE* output);
	void printRelations(const Cohort& cohort, UFILE* output);
	bool skipTagOnOutput(const Reading& reading, uint32_t hash);
};

}  // namespace TRX
