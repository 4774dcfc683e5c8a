// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <unicode/ustdio.h>

#include "base/types.hpp"
#include "runtime/Reading.hpp"
#include "runtime/Window.hpp"

namespace TRX {

class Cohort;
class GrammarApplicator;
class SingleWindow;
class Tag;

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

	// What the other formats' writers share with this one.
	// The tag with this hash, null for none.
	const Tag* tagByHash(uint32_t hash) const;
	// The tags of the reading that are written as its tags, in order: not its base form or word
	// form, the window's edge tags, or dependency and relation tags written apart. Valid until the
	// next call.
	const std::vector<uint32_t>& outputTags(const Reading& reading);
	// The cohort's own dependency number and its head's, as written.
	std::pair<uint32_t, uint32_t> dependencyNumbers(Cohort& cohort);
	// The tag that names a relation, null when no tag carries the name any more.
	const Tag* relationName(uint32_t name) const;

private:
	GrammarApplicator& ga;
	// Tags already written for the reading being printed (uniqueTags); reused between readings.
	std::vector<uint32_t> printedTags;
	std::vector<uint32_t> shownTags;
	// A cohort's readings put in the order they are written, when the list is not in it.
	ReadingList ordered;

	void printTag(UFILE* output, uint32_t hash);
	void printDependency(Cohort& cohort, UFILE* output);
	void printRelations(const Cohort& cohort, UFILE* output);
	bool skipTagOnOutput(const Reading& reading, uint32_t hash);
};

}  // namespace TRX
