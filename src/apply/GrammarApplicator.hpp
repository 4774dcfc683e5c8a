// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include <unicode/ustdio.h>
#include <unicode/utypes.h>

#include "apply/istream.hpp"
#include "base/flat_unordered_map.hpp"
#include "base/interval_vector.hpp"
#include "base/types.hpp"
#include "grammar/TagTrie.hpp"
#include "runtime/Reading.hpp"
#include "runtime/Window.hpp"

namespace TRX {

class Cohort;
class ContextRunner;
class ContextualTest;
class ExternalProcesses;
class RepeatedWarnings;
class Grammar;
class RuleEngine;
class RuleExamples;
class RunStatistics;
class Set;
class SetMatcher;
class SingleWindow;
class StreamWriter;
class Tag;
class TagPatterns;

// Mapping tags waiting to be given to readings, per reading.
using ReadingMappings = std::map<Reading*, TagVector>;

// Applies a grammar to a stream of cohorts. This class is what a host sees: the settings, the
// binding to a grammar (which it only reads, so that many applicators may share one), runs, the
// tag table, the window queue and the helpers that change readings and dependencies. The work is
// done by internal components (src/apply, not in trx.hpp), each owning its state:
//
//   StreamReader       reads the stream into windows; a fresh one for every run
//   RuleEngine         runs the sections' rules on the current window (RuleEngine_actions: what
//                      each kind of rule does)
//   ContextRunner      evaluates contextual tests
//   SetMatcher         matches tags and sets against readings, with its caches and bindings
//   TagPatterns        this applicator's textual patterns; what the tags it makes are parsed against
//   StreamWriter       writes finished windows
//   ExternalProcesses  the processes EXTERNAL rules talk to
//   RunStatistics      match counts and times, merged into the grammar on request
//
// A window's way: the reader appends the cohorts it reads to the last window of the queue
// (window->next), and a delimiter or a limit starts the next one. Once more than numWindows
// windows wait, the first becomes window->current and the rule engine runs the sections on it:
// each rule on the cohorts the window's rule index names as candidates, the matcher deciding the
// targets, the context runner the tests, the actions changing cohorts and readings. The window
// then joins window->previous, from where the oldest is written (printSingleWindow) and freed as
// soon as more than numWindows are there.
class GrammarApplicator {
public:
	// ---- Settings: a host sets them before runGrammarOnText (docs/library.md, section 4) ----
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
	// Seeded by the host; the reader keeps it at the dependency number of the last cohort it read.
	uint32_t depLastSelf = 0;
	uint32_t numWindows = 2;
	uint32_t softLimit = 300;
	uint32_t hardLimit = 500;
	std::vector<uint32_t> sections;
	interval_vector<uint32_t> validRules;
	uint32_t verbosityLevel = 0;
	uint32_t debugLevel = 0;
	uint32_t sectionMaxCount = 0;
	bool statistics = false;

	// ---- Binding, tag table and run state: read them, do not change them ----
	const Grammar* grammar = nullptr;
	UFILE* errorOutput = nullptr;
	std::unique_ptr<Window> window;
	// The grammar's tags and this applicator's own, by hash.
	flat_unordered_map<uint32_t, Tag*> tagsByHash;
	Tag* beginTag = nullptr;
	Tag* endTag = nullptr;
	uint32_t beginTagHash = 0;
	uint32_t endTagHash = 0;
	// The global stream variables.
	VariableMap variables;
	uint32_t lineCount = 0;
	uint32_t windowCount = 0;
	uint32_t cohortCount = 0;
	uint32_t readingCount = 0;
	bool inputEnded = false;
	bool hasDependencies = false;
	bool hasRelations = false;
	bool dependenciesSpanWindows = false;

	explicit GrammarApplicator(UFILE* errorOutput);
	virtual ~GrammarApplicator();
	GrammarApplicator(const GrammarApplicator&) = delete;
	GrammarApplicator& operator=(const GrammarApplicator&) = delete;

	void setGrammar(const Grammar* grammar);
	void index();
	// Empties the match caches.
	void resetIndexes();
	void enableStatistics();
	void disableStatistics();
	// Adds the match counts and times of the runs so far to the grammar's rules, tests and sets (what
	// GrammarWriter writes with statistics), and counts from zero again. The grammar must be the one
	// bound, and no other applicator may be using it meanwhile.
	void mergeStatistics(Grammar& grammar);
	// The tag with this text, made and interned on first use; vstr parses the text as a grammar tag.
	Tag* addTag(const UChar* text, bool vstr = false);
	Tag* addTag(const U16String& text, bool vstr = false);
	// The processor's time-stamp counter (a monotonic clock where there is none), for statistics.
	static uint64_t getTicks();

	virtual void runGrammarOnText(istream& input, UFILE* output);
	// Called for every finished window, in order; hosts override it to write another format.
	virtual void printSingleWindow(SingleWindow* window, UFILE* output);
	void printTrace(UFILE* output, unsigned ruleNumber);

	// ---- Readings and cohorts (GrammarApplicator_reading.cpp) ----
	uint32_t addTagToReading(Reading& reading, uint32_t tag, bool rehash = true);
	uint32_t addTagToReading(Reading& reading, Tag* tag, bool rehash = true);
	void delTagFromReading(Reading& reading, uint32_t tag);
	void delTagFromReading(Reading& reading, Tag* tag);
	bool unmapReading(Reading& reading, uint32_t rule);
	void splitMappings(TagVector& mappings, Cohort& cohort, Reading& reading, bool mapped = false);
	void splitAllMappings(ReadingMappings& all, Cohort& cohort, bool mapped = false);
	void mergeMappings(Cohort& cohort);
	Tag* generateVarstringTag(const Tag* tag);
	Tag* makeBaseFromWord(uint32_t tag);
	Tag* makeBaseFromWord(Tag* tag);
	void reflowReading(Reading& reading);
	// Brings the textual tags of every reading in the queue up to date after new patterns came in.
	void reflowTextuals();
	void initEmptySingleWindow(SingleWindow* window);
	Reading* initEmptyCohort(Cohort& cohort);

	// ---- Dependencies and relations (GrammarApplicator_reflow.cpp) ----
	bool attachParentChild(Cohort& parent, Cohort& child, bool allowLoop = false, bool allowCrossing = false);
	bool wouldParentChildLoop(const Cohort* parent, const Cohort* child);
	bool wouldParentChildCross(const Cohort* parent, const Cohort* child);
	bool isChildOf(const Cohort* child, const Cohort* parent);
	void reflowDependencyWindow(uint32_t limit = 0);
	void reflowRelationWindow(uint32_t limit = 0);
	Cohort* delimitAt(SingleWindow& window, Cohort* cohort);

	// ---- Matching, tests and the external protocol, as the components do them ----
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
	Cohort* runContextualTest(SingleWindow* window, uint32_t position, const ContextualTest* test,
	                          Cohort** deep = nullptr, Cohort* origin = nullptr);
	void pipeOutSingleWindow(const SingleWindow& window, std::ostream& output);
	void pipeOutCohort(const Cohort* cohort, std::ostream& output);
	void pipeInSingleWindow(SingleWindow& window, std::istream& input);

	// Writes a run-time warning to errorOutput, flushed; of each kind (format) only the first hundred
	// are written, the rest are counted and summarised at the end of the run.
	void warn(const char* format, ...);

	// Keep, for each rule, the first perRule cohorts where it acted, with their readings before and
	// after (the examples of the profile page); costs nothing unless asked for.
	void collectExamples(size_t perRule);
	// Null unless collectExamples was called.
	RuleExamples* ruleExamples() const {
		return examples.get();
	}

	// ---- The components, for each other and for tests ----
	RuleEngine& ruleEngine() {
		return *engine;
	}
	ContextRunner& contextRunner() {
		return *contexts;
	}
	SetMatcher& setMatcher() {
		return *matching;
	}
	TagPatterns& tagPatterns() {
		return *patterns;
	}
	StreamWriter& streamWriter() {
		return *writer;
	}
	ExternalProcesses& externalProcesses() {
		return *processes;
	}
	RunStatistics& runStatistics() {
		return *stats;
	}

private:
	std::unique_ptr<RunStatistics> stats;
	std::unique_ptr<TagPatterns> patterns;
	std::unique_ptr<SetMatcher> matching;
	std::unique_ptr<ContextRunner> contexts;
	std::unique_ptr<RuleEngine> engine;
	std::unique_ptr<StreamWriter> writer;
	std::unique_ptr<ExternalProcesses> processes;
	std::unique_ptr<RepeatedWarnings> warnings;
	std::unique_ptr<RuleExamples> examples;
	// The tags this applicator made; tagsByHash holds them beside the grammar's.
	std::vector<std::unique_ptr<Tag>> ownTags;

	Tag* placeTag(std::unique_ptr<Tag> made, const UChar* text);
	void mergeReadings(ReadingList& readings);
	void reflowTextuals_SingleWindow(SingleWindow& window);
	void reflowTextuals_Cohort(Cohort& cohort);
	void reflowTextuals_Reading(Reading& reading);
};

}  // namespace TRX
