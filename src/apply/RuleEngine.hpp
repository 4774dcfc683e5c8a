// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "apply/RuleRun.hpp"
#include "apply/RuleScratch.hpp"
#include "base/interval_vector.hpp"
#include "grammar/Rule.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar/TagTrie.hpp"
#include "grammar/TestStateFinder.hpp"

namespace TRX {

class Cohort;
struct RuleExample;
class ContextRunner;
class ContextualTest;
class Grammar;
class GrammarApplicator;
class Reading;
class RunStatistics;
class SetMatcher;
class SingleWindow;
class Tag;

// Runs the grammar's rules on the current window. index() turns the host's section settings into
// the rule lists of each run; runGrammarOnWindow then takes the window through the before-sections,
// the numbered sections (each re-run while a rule changes something) and the after-sections,
// enclosure by enclosure. Per section the window's rule-to-cohort index picks the candidates; each
// rule is tried on each candidate cohort in two passes (which readings match its target and pass its
// tests, then acting on them), and the action functions carry out what the rule does.
//
// The helpers take rule numbers (indexes of Grammar.ruleByNumber); rules is the running section,
// intersects its work list.
class RuleEngine {
public:
	using RuleSet = interval_vector<uint32_t>;

	// Runs of one numbered section on one window after which it is stopped when sectionMaxCount is 0.
	static constexpr uint32_t SECTION_RERUN_LIMIT = 1000;

	explicit RuleEngine(GrammarApplicator& applicator);

	// Section key -> the numbers of the rules a run of that section tries; built once by index().
	std::map<int32_t, RuleSet> runSections;
	uint32_t requestedSectionCount = 0;
	bool indexed = false;
	// The enclosure being processed: its parentheses' tags and where they stand in the window.
	uint32_t parLeftTag = 0;
	uint32_t parRightTag = 0;
	uint32_t parLeftPos = 0;
	uint32_t parRightPos = 0;

	void index();
	// Forgets what was learnt about the grammar bound before.
	void forgetGrammar();
	// Notes, per rule number, what indexing asks of a rule; for the grammar bound now.
	void noteRuleKinds();
	void runGrammarOnWindow();
	uint32_t runGrammarOnSingleWindow(SingleWindow& window);
	uint32_t runRulesOnSingleWindow(SingleWindow& window, const RuleSet& rules);
	void indexSingleWindow(SingleWindow& window);
	bool updateRuleToCohorts(Cohort& cohort, uint32_t rule);
	bool updateValidRules(const RuleSet& rules, RuleSet& intersects, uint32_t hash, Reading& reading);
	// The order the rule's contextual tests are tried in: the grammar's, until one failed first.
	const ContextList& testOrder(uint32_t ruleNumber) const;
	// The grammar line messages about tags made by a rule name: the line of the rule being run, or the
	// grammar's last line before any rule ran.
	uint32_t currentLine() const;

private:
	// Per rule number, whether the rule exists and whether it is tied to a word form: indexing asks this
	// for every cohort and candidate rule, and the rules themselves are scattered in memory.
	static constexpr uint8_t RULE_ABSENT = 0;
	static constexpr uint8_t RULE_ANY_WORDFORM = 1;
	static constexpr uint8_t RULE_WORDFORM = 2;

	// What pass 1 found on a cohort: how many readings matched the target and how many of those passed
	// the tests, and what pass 2 does (an IFF selects or removes).
	struct Matches {
		size_t targets = 0;
		size_t passes = 0;
		RuleAction action = RuleAction::None;
	};
	using Action = bool (RuleEngine::*)(const RuleRun&);
	// The action function of a RuleAction; null for those pass 2 carries out itself.
	struct ActionRow {
		RuleAction action;
		Action function;
		// It changes the reading it acts on, so a protected reading is passed over.
		bool changesReading;
	};
	// One row per RuleAction, in its order (RuleEngine_actions.cpp).
	static const ActionRow actions[];
	// The result of a rule's tests, once known to hold for every reading of the cohort.
	struct SharedTests {
		bool known = false;
		bool passed = false;
		// The tests look at the tried reading, so each reading runs them.
		bool never = false;
	};

	GrammarApplicator& ga;
	// The applicator's setting, which the debug output asks for in the engine's innermost loops.
	const uint32_t& debugLevel;
	SetMatcher& matcher;
	ContextRunner& contexts;
	RunStatistics& stats;
	RuleScratch scratch;
	std::vector<uint8_t> ruleKinds;
	// Per rule number, the type of the rule's target set (0 without one), asked for every cohort tried.
	std::vector<uint8_t> ruleTargetTypes;
	// Per rule number, whether a test looks at the tried reading (t): its results hold for that reading only.
	std::vector<uint8_t> ruleTestsPerReading;
	// The grammar has PROTECT rules, so readings may be shielded from the others.
	bool grammarProtects = false;
	const Grammar* ruleKindsOf = nullptr;
	bool didFinalEnclosure = false;
	uint32_t ruleLine = 0;
	// Per rule number, this applicator's order of the rule's tests once it differs from the grammar's:
	// a test that fails is tried first the next time, as it is likely to fail again.
	std::vector<std::unique_ptr<ContextList>> testOrders;
	// Per rule number, whether its tests may be reordered at all (TESTS_MAY_MOVE, TESTS_KEEP_ORDER, or 0
	// while not yet known), and what finds it out.
	std::vector<uint8_t> testsMove;
	std::unique_ptr<TestStateFinder> stateFinder;

	// The engine's debug output (--debug): at and above the given level, C formats, to the process's
	// standard error, flushed so that it keeps its place among the other output. The level is
	// checked here, in line, as most of the calls sit in the engine's innermost loops.
	template<typename... Args>
	void debug(uint32_t level, const char* format, Args... args) const {
		if (debugLevel >= level) {
			printDebug(format, args...);
		}
	}
	static void printDebug(const char* format, ...);

	void cutEnclosures(SingleWindow& window);
	bool unpackFirstEnclosure(SingleWindow& window);
	void unpackAllEnclosures(SingleWindow& window);
	void clearEnclosure();
	bool ruleMayIndex(const Cohort& cohort, uint32_t rule);
	void ensureRuleKinds();
	// Whether the settings leave the rule's class (mapping, correction) out.
	inline bool leftOutBySettings(const Rule& rule) const;
	bool removeMayTakeLast(uint32_t ruleFlags) const;
	bool cohortMayBeTried(const Rule& rule, RuleAction action, uint32_t ruleNumber, const Cohort& cohort,
	                      const SingleWindow& window);
	// Whether the rule may act on the cohort at all, wherever the cohort came from.
	bool ruleFitsCohort(const Rule& rule, RuleAction action, const Cohort& cohort, const SingleWindow& window) const;
	bool runRuleTests(uint32_t ruleNumber, SingleWindow& window, Cohort& cohort);
	bool testsMayMove(const Rule& rule, uint32_t ruleNumber);
	void tryFirst(uint32_t ruleNumber, const ContextualTest* test);
	// The two passes of a rule over a cohort it may be tried on, and their steps; inline, as each step
	// is called from one place only, in the engine's innermost loop.
	uint32_t runRuleOnCohort(RuleRun& run);
	inline Matches matchReadings(const RuleRun& run);
	inline bool takeEarlierResult(Reading& reading) const;
	inline void matchReading(const RuleRun& run, Reading& top, Reading& reading, bool bypass, SharedTests& shared);
	inline bool worthActing(const RuleRun& run, const Matches& matches);
	bool touchesOnlyShielded(const RuleRun& run, RuleAction action) const;
	inline uint32_t actOnReadings(RuleRun& run, RuleAction action);
	inline bool actOnEachReading(RuleRun& run, RuleAction action);
	RuleExample exampleBefore(const Cohort& cohort);
	std::vector<U16String> liveReadingTexts(const Cohort& cohort);
	inline bool collectDisambiguation(const RuleRun& run, RuleAction action, Reading& top, Reading& reading,
	                                  bool matched);
	bool keepShielded(RuleAction action, Reading& top, bool matched);
	void applyDisambiguation(uint32_t ruleNumber, Cohort& cohort, bool removing);
	bool performRuleAction(RuleRun& run);
	// WITH: runs the rule's block on the cohort.
	bool actionWith(const RuleRun& run);
	void noteContextCohorts(const RuleRun& run);
	// The cohort a rule of a block acts on; null when its _Cn_ names no cohort.
	Cohort* blockTarget(const Rule& inner, Cohort& withCohort) const;

	// ---- RuleEngine_actions.cpp: what each kind of rule does ----

	// The set of the rule's AFTER or BEFORE, null without one.
	const Set* placeOfAddedTags(const Rule& rule) const;
	void placeAddedTags(const Rule& rule, const Set& place, Reading& reading, size_t from) const;
	void addTagListToReading(const RuleRun& run, const TagVector& tags, Cohort& cohort, Reading& reading,
	                         bool mapped);
	void splitMappingsAndIndex(const RuleRun& run, TagVector& mappings, Cohort& cohort, Reading& reading,
	                           bool mapped);
	// The cohort the rule's dependency target finds from `from` (its A cohort if it marked one), which
	// the rule's dependency tests must accept; found receives what the target itself found.
	Cohort* findOtherCohort(const RuleRun& run, Cohort& from, Cohort** found = nullptr);
	Cohort* findOtherCohort(const RuleRun& run, const ContextualTest& target, Cohort& from, Cohort** found);
	void changeWordform(const RuleRun& run, Tag* wordform, Reading& reading);
	void addEndTagTo(const RuleRun& run, Cohort& cohort);
	void appendNewReading(const RuleRun& run, Cohort& cohort, const TagVector& tags, Tag* wordform);
	bool actionMapping(const RuleRun& run);
	bool actionUnmap(const RuleRun& run);
	bool actionSubstitute(const RuleRun& run);
	// SUBSTITUTE's steps: the tags of the reading that go, what comes in their place, the new tag list.
	void collectSubstitutedTags(const Rule& rule, const Reading& reading);
	bool isSubstitutedTag(uint32_t hash) const;
	Tag* collectReplacementTags(const Rule& rule, const Reading& reading, TagVector& mappings);
	void replaceSubstitutedTags(Reading& reading);
	bool actionCopy(const RuleRun& run);
	bool actionJump(const RuleRun& run);
	bool actionSetVariable(const RuleRun& run);
	bool actionRemVariable(const RuleRun& run);
	bool actionDelimit(const RuleRun& run);
	bool actionExternal(const RuleRun& run);
	bool actionRemCohort(const RuleRun& run);
	// A cohort with a protected reading is neither moved nor removed, merged nor split.
	static bool hasShieldedReading(const Cohort& cohort);
	bool takeOutOfWindow(const RuleRun& run, Cohort& cohort);
	void checkCohortTags(const Rule& rule, const TagVector& tags) const;
	std::unique_ptr<Cohort> makeCohort(const RuleRun& run, const TagVector& tags);
	bool actionAddCohort(const RuleRun& run);
	bool actionAppend(const RuleRun& run);
	bool actionAttach(const RuleRun& run);
	bool actionMove(const RuleRun& run);
	bool actionSwitch(const RuleRun& run);
	// The cohort a MOVE or SWITCH stands the target against, and the one of the two that moves.
	bool findMoveCohorts(const RuleRun& run, Cohort*& mover, Cohort*& reference);
	bool actionAddRelation(const RuleRun& run);
	bool actionSetRelation(const RuleRun& run);
	bool actionRemRelation(const RuleRun& run);
	bool changeRelations(const RuleRun& run, RuleAction change);
	bool actionProtect(const RuleRun& run);
	bool actionUnprotect(const RuleRun& run);

	// ---- RuleEngine_cohorts.cpp: rules that replace cohorts with new ones ----

	TagVector newCohortTags(const RuleRun& run, const TagVector& listed, bool* usedSource);
	std::vector<Cohort*> cohortsToMerge(const RuleRun& run);
	// `heir`: the index in `made` of the cohort that takes the old ones' place in the dependency tree.
	void replaceCohorts(const RuleRun& run, const std::vector<Cohort*>& gone, std::vector<std::unique_ptr<Cohort>>& made,
	                    size_t heir);
	void carryDependencies(const SingleWindow& window, const std::vector<Cohort*>& gone, Cohort& heir,
	                       const std::vector<std::unique_ptr<Cohort>>& made);
	bool actionMergeCohorts(const RuleRun& run);
	bool actionSplitCohort(const RuleRun& run);
	bool actionCopyCohort(const RuleRun& run);
	void copyReadingInto(const RuleRun& run, Cohort& copy, const Reading& from, const TagVector& added,
	                     const TagVector& removed);
};

}  // namespace TRX
