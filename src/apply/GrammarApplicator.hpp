// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/container/flat_map.hpp>
#include <unicode/unistr.h>
#include <unicode/ustdio.h>
#include <unicode/utypes.h>

#include "apply/istream.hpp"
#include "base/clearable_set.hpp"
#include "base/flat_unordered_map.hpp"
#include "base/flat_unordered_set.hpp"
#include "base/interval_vector.hpp"
#include "base/sorted_vector.hpp"
#include "base/types.hpp"
#include "grammar/TagTrie.hpp"
#include "runtime/Reading.hpp"

namespace TRX {

class Cohort;
class CohortIterator;
class ContextualTest;
class Grammar;
class Set;
class SingleWindow;
class Tag;
class Window;
class ContextRunner;
class ExternalProcesses;
class RuleEngine;
class RunStatistics;
class SetMatcher;
class StreamWriter;
class TagPatterns;

// Mapping tags waiting to be given to readings, per reading.
using ReadingMappings = std::map<Reading*, TagVector>;

class GrammarApplicator {
public:
	// ---- GrammarApplicator.cpp: the object, its settings, binding, indexes, tag interning ----

	// Settings a host writes before runGrammarOnText.
	bool alwaysSpan = false;
	bool applyMappings = true;
	bool applyCorrections = true;
	bool noBeforeSections = false;
	bool noSections = false;
	bool noAfterSections = false;
	bool trace = false;
	bool traceNameOnly = false;
	bool traceNoRemoved = false;
	bool traceEnclosures = false;
	bool allowMadeUpReadings = true;
	bool noPassOrigin = false;
	bool unsafe = false;
	bool showEndTags = false;
	bool unicodeTags = false;
	bool uniqueTags = false;
	bool dryRun = false;
	bool ownsGrammar = false;
	bool keepInputDependencyTags = false;
	bool preventDependencyLoops = true;
	bool preventDependencyCrossing = false;
	uint32_t depDelimit = 0;
	uint32_t depLastSelf = 0;
	uint32_t numWindows = 2;
	uint32_t softLimit = 300;
	uint32_t hardLimit = 500;
	std::vector<uint32_t> sections;
	interval_vector<uint32_t> validRules;
	uint32_t verbosityLevel = 0;
	uint32_t debugLevel = 0;
	uint32_t sectionMaxCount = 0;

	// Binding and run-time tag table.
	const Grammar* grammar = nullptr;
	UFILE* errorOutput = nullptr;
	std::unique_ptr<Window> window;
	flat_unordered_map<uint32_t, Tag*> tagsByHash;
	Tag* beginTag = nullptr;
	Tag* endTag = nullptr;
	uint32_t beginTagHash = 0;
	uint32_t endTagHash = 0;
	flat_unordered_map<uint32_t, uint32_t> variables;

	// Counters.
	uint32_t lineCount = 0;
	uint32_t windowCount = 0;
	uint32_t cohortCount = 0;
	uint32_t readingCount = 0;

	// State flags.
	bool inputEnded = false;
	bool hasDependencies = false;
	bool hasRelations = false;
	bool dependenciesSpanWindows = false;


	bool statistics = false;

	explicit GrammarApplicator(UFILE* errorOutput);
	virtual ~GrammarApplicator();
	GrammarApplicator(const GrammarApplicator&) = delete;
	GrammarApplicator& operator=(const GrammarApplicator&) = delete;

	void setGrammar(const Grammar* grammar);
	void index();
	void resetIndexes();
	void enableStatistics();
	void disableStatistics();
	// Adds the match counts and times of the runs so far to the grammar's rules, tests and sets (what
	// GrammarWriter writes with statistics), and counts from zero again. The grammar must be the one
	// bound, and no other applicator may be using it meanwhile.
	void mergeStatistics(Grammar& grammar);
	RunStatistics& runStatistics() {
		return *stats;
	}
	Tag* addTag(const UChar* text, bool vstr = false);
	Tag* addTag(const U16String& text, bool vstr = false);
	// The processor's time-stamp counter (a monotonic clock where there is none), for statistics.
	static uint64_t getTicks();
	TagPatterns& tagPatterns() {
		return *patterns;
	}

private:
	std::unique_ptr<RunStatistics> stats;

public:
	// ---- SetMatcher ----

	uint32_t doesTagMatchReading(const Reading& reading, const Tag& tag, bool unifMode = false,
	                             bool bypassIndex = false);
	uint32_t doesTagMatchRegexp(uint32_t test, const Tag& tag, bool bypassIndex = false);
	uint32_t doesTagMatchIcase(uint32_t test, const Tag& tag, bool bypassIndex = false);
	bool doesSetMatchReading(const Reading& reading, uint32_t set, bool bypassIndex = false, bool unifMode = false);
	bool doesSetMatchReading_tags(const Reading& reading, const Set& set, bool unifMode = false);
	bool doesSetMatchCohortNormal(Cohort& cohort, uint32_t set, const ContextualTest* test = nullptr,
	                              uint64_t options = 0);
	bool doesSetMatchCohortCareful(Cohort& cohort, uint32_t set, const ContextualTest* test = nullptr,
	                               uint64_t options = 0);
	ReadingList doesSetMatchCohort(Cohort& cohort, uint32_t set, const ContextualTest* test = nullptr,
	                               uint32_t options = 0);
	bool doesWordformsMatch(const Tag* cohort, const Tag* rule);
	TagVector getTagList(const Set& set, bool unifMode = false) const;
	SetMatcher& setMatcher() {
		return *matching;
	}

private:
	std::unique_ptr<SetMatcher> matching;

public:
	// ---- GrammarApplicator_reading.cpp: reading mutation and mappings ----

	uint32_t addTagToReading(Reading& reading, uint32_t tag, bool rehash = true);
	uint32_t addTagToReading(Reading& reading, Tag* tag, bool rehash = true);
	void delTagFromReading(Reading& reading, uint32_t tag);
	void delTagFromReading(Reading& reading, Tag* tag);
	bool unmapReading(Reading& reading, uint32_t rule);
	void splitMappings(TagVector& mappings, Cohort& cohort, Reading& reading, bool mapped = false);
	void splitAllMappings(ReadingMappings& all, Cohort& cohort, bool mapped = false);
	void mergeReadings(ReadingList& readings);
	void mergeMappings(Cohort& cohort);
	Tag* generateVarstringTag(const Tag* tag);
	Tag* makeBaseFromWord(uint32_t tag);
	Tag* makeBaseFromWord(Tag* tag);
	void reflowReading(Reading& reading);
	void reflowTextuals();
	void reflowTextuals_SingleWindow(SingleWindow& window);
	void reflowTextuals_Cohort(Cohort& cohort);
	void reflowTextuals_Reading(Reading& reading);
	void initEmptySingleWindow(SingleWindow* window);
	Reading* initEmptyCohort(Cohort& cohort);

public:
	// ---- StreamReader: one per run ----

	virtual void runGrammarOnText(istream& input, UFILE* output);

public:
	// ---- StreamWriter ----

	// Called for every finished window, in order; hosts override it to write another format.
	virtual void printSingleWindow(SingleWindow* window, UFILE* output);
	void printTrace(UFILE* output, unsigned ruleNumber);
	StreamWriter& streamWriter() {
		return *writer;
	}

private:
	std::unique_ptr<StreamWriter> writer;

public:
	// ---- ContextRunner ----

	Cohort* runContextualTest(SingleWindow* window, uint32_t position, const ContextualTest* test,
	                          Cohort** deep = nullptr, Cohort* origin = nullptr);
	ContextRunner& contextRunner() {
		return *contexts;
	}

private:
	std::unique_ptr<ContextRunner> contexts;

public:
	// ---- RuleEngine ----

	RuleEngine& ruleEngine() {
		return *engine;
	}

private:
	std::unique_ptr<RuleEngine> engine;

public:
	// ---- GrammarApplicator_reflow.cpp: dependency and relation maintenance ----

	bool attachParentChild(Cohort& parent, Cohort& child, bool allowLoop = false, bool allowCrossing = false);
	bool wouldParentChildLoop(const Cohort* parent, const Cohort* child);
	bool wouldParentChildCross(const Cohort* parent, const Cohort* child);
	bool isChildOf(const Cohort* child, const Cohort* parent);
	void reflowDependencyWindow(uint32_t limit = 0);
	void reflowRelationWindow(uint32_t limit = 0);
	Cohort* delimitAt(SingleWindow& window, Cohort* cohort);

public:
	// ---- ExternalProcesses ----

	void pipeOutSingleWindow(const SingleWindow& window, std::ostream& output);
	void pipeOutCohort(const Cohort* cohort, std::ostream& output);
	void pipeInSingleWindow(SingleWindow& window, std::istream& input);
	ExternalProcesses& externalProcesses() {
		return *processes;
	}

private:
	std::unique_ptr<ExternalProcesses> processes;
	std::unique_ptr<TagPatterns> patterns;
	// The tags this applicator made; tagsByHash holds them beside the grammar's.
	std::vector<std::unique_ptr<Tag>> ownTags;

	Tag* placeTag(std::unique_ptr<Tag> made, const UChar* text);
};

}  // namespace TRX
