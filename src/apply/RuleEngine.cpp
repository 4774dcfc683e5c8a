// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/RuleEngine.hpp"

#include <optional>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_set>

#include "apply/ContextRunner.hpp"
#include "apply/GrammarApplicator.hpp"
#include "apply/RuleExamples.hpp"
#include "apply/RunStatistics.hpp"
#include "apply/SetMatcher.hpp"
#include "apply/StreamWriter.hpp"
#include "base/Strings.hpp"
#include "base/messages.hpp"
#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

using RuleSet = interval_vector<uint32_t>;

constexpr uint32_t RESULT_RAN = 1;
constexpr uint32_t RESULT_RERUN = 2;
constexpr uint32_t RESULT_SPLIT = 4;
// A guard stopped the rules on this window: nothing more runs on it.
constexpr uint32_t RESULT_STOP = 8;

constexpr int32_t FIRST_PASS = -2;
constexpr int32_t PASS_LIMIT = FIRST_PASS - 1000;
constexpr uint32_t ADDED_CHAIN_LIMIT = 1000;

// Set types whose matching depends on more than the reading's tags.
constexpr uint8_t SET_NOT_SHAREABLE = SetType::Special | SetType::ChildUnify;
constexpr uint8_t TESTS_MAY_MOVE = 1;
constexpr uint8_t TESTS_KEEP_ORDER = 2;

// Whether a test, its alternatives, links or template look at the reading the rule tries. Templates may refer to
// themselves, so each test is visited once.
bool looksAtTriedReading(const ContextualTest* test, std::unordered_set<const ContextualTest*>& seen) {
	if (!test || !seen.insert(test).second) {
		return false;
	}
	if (test->pos & TestPos::TriedReading) {
		return true;
	}
	return looksAtTriedReading(test->linked, seen) || looksAtTriedReading(test->tmpl, seen) ||
	       std::ranges::any_of(test->ors, [&seen](const ContextualTest* alternative) {
		       return looksAtTriedReading(alternative, seen);
	       });
}

bool looksAtTriedReading(const ContextualTest* test) {
	std::unordered_set<const ContextualTest*> seen;
	return looksAtTriedReading(test, seen);
}

bool anyLooksAtTriedReading(const ContextList& tests) {
	return std::ranges::any_of(tests, [](const ContextualTest* test) { return looksAtTriedReading(test); });
}

// The first number of the list that is not below v, so the walk over a rule list survives the list
// changing under it.
RuleSet::const_iterator firstAtOrAfter(const RuleSet& rules, uint64_t v) {
	if (v > std::numeric_limits<uint32_t>::max()) {
		return rules.end();
	}
	const auto x = static_cast<uint32_t>(v);
	const auto& ranges = rules.intervals();
	auto p = std::lower_bound(ranges.begin(), ranges.end(), x,
	                          [](const RuleSet::interval& i, uint32_t value) { return i.hi < value; });
	if (p == ranges.end()) {
		return rules.end();
	}
	return RuleSet::const_iterator(&ranges, static_cast<size_t>(p - ranges.begin()), std::max(p->lo, x));
}

// The first candidate after the cohort with global number `after`; candidates are in global-number order,
// so this finds the place again when the list has shrunk or grown meanwhile.
CohortSet::const_iterator candidateAfter(const CohortSet& cohorts, uint32_t after) {
	return std::upper_bound(cohorts.begin(), cohorts.end(), after,
	                        [](uint32_t number, const Cohort* c) { return number < c->globalNumber; });
}

}  // namespace

RuleEngine::RuleEngine(GrammarApplicator& applicator)
  : ga(applicator)
  , debugLevel(applicator.debugLevel)
  , matcher(applicator.setMatcher())
  , contexts(applicator.contextRunner())
  , stats(applicator.runStatistics()) {
}

void RuleEngine::printDebug(const char* format, ...) {
	va_list args;
	va_start(args, format);
	std::vfprintf(stderr, format, args);
	va_end(args);
	std::fflush(stderr);
}

void RuleEngine::index() {
	if (indexed) {
		return;
	}
	auto fill = [this](int32_t key, const std::vector<Rule*>& rules) {
		if (rules.empty()) {
			return;
		}
		auto& entry = runSections[key];
		for (const Rule* rule : rules) {
			entry.insert(rule->number);
		}
	};
	fill(SECTION_BEFORE, ga.grammar->beforeSections);
	fill(SECTION_AFTER, ga.grammar->afterSections);
	fill(SECTION_NULL, ga.grammar->nullSection);

	if (ga.sections.empty()) {
		const auto count = static_cast<int32_t>(ga.grammar->sections.size());
		for (int32_t i = 0; i < count; ++i) {
			auto& entry = runSections[i];
			for (const Rule* rule : ga.grammar->rules) {
				if (rule->section >= 0 && rule->section <= i) {
					entry.insert(rule->number);
				}
			}
		}
	}
	else {
		requestedSectionCount = static_cast<uint32_t>(ga.sections.size());
		for (uint32_t i = 0; i < requestedSectionCount; ++i) {
			auto& entry = runSections[static_cast<int32_t>(i)];
			for (const Rule* rule : ga.grammar->rules) {
				for (uint32_t j = 0; j <= i; ++j) {
					if (static_cast<int64_t>(rule->section) + 1 == static_cast<int64_t>(ga.sections[j])) {
						entry.insert(rule->number);
						break;
					}
				}
			}
		}
	}

	if (!ga.validRules.empty()) {
		interval_vector<uint32_t> numbers;
		for (const Rule* rule : ga.grammar->ruleByNumber) {
			if (rule && ga.validRules.contains(rule->line)) {
				numbers.insert(rule->number);
			}
		}
		ga.validRules = numbers;
	}
	indexed = true;
}

void RuleEngine::forgetGrammar() {
	ruleKindsOf = nullptr;
	ruleLine = 0;
	testOrders.clear();
	testsMove.clear();
	stateFinder.reset();
}

uint32_t RuleEngine::currentLine() const {
	return ruleLine ? ruleLine : ga.grammar->lines;
}

void RuleEngine::runGrammarOnWindow() {
	SingleWindow* sw = ga.window->current;
	if (!sw) {
		return;
	}
	didFinalEnclosure = false;

	for (const auto& kv : sw->variablesSet) {
		ga.variables[kv.first] = kv.second;
	}
	for (uint32_t name : sw->variablesRemoved) {
		ga.variables.erase(name);
	}

	if (ga.hasDependencies) {
		ga.reflowDependencyWindow(0);
		ga.window->depMap.clear();
		ga.window->depWindow.clear();
		if (!ga.inputEnded && !ga.window->next.empty() && ga.window->next.front()->cohorts.size() > 1) {
			for (Cohort* c : ga.window->next.front()->cohorts) {
				ga.window->depWindow[c->globalNumber] = c;
			}
		}
	}
	if (ga.hasRelations) {
		ga.reflowRelationWindow(0);
	}
	if (!ga.grammar->parentheses.empty()) {
		cutEnclosures(*sw);
	}

	clearEnclosure();
	for (int32_t pass = FIRST_PASS;; --pass) {
		scratch.triedRuleCohort.clear();
		indexSingleWindow(*sw);
		sw->onceRulesRun.clear();
		ga.window->rebuildCohortLinks();
		if (pass == PASS_LIMIT) {
			ga.warn("Warning: Endless loop detected before input line %u - will try to break it.\n",
			        ga.lineCount);
			// Cohorts still hidden in enclosures would never be written or freed.
			unpackAllEnclosures(*sw);
			return;
		}
		if (ga.traceEnclosures) {
			for (Cohort* c : sw->cohorts) {
				for (Reading* r : c->readings) {
					r->hitBy.push_back(static_cast<uint32_t>(pass));
				}
			}
		}
		const uint32_t result = runGrammarOnSingleWindow(*sw);
		if (result & RESULT_STOP) {
			unpackAllEnclosures(*sw);
			return;
		}
		if (result & RESULT_SPLIT) {
			continue;
		}
		if (ga.grammar->parentheses.empty() || !sw->hasEnclosures) {
			return;
		}
		if (unpackFirstEnclosure(*sw)) {
			continue;
		}
		if (didFinalEnclosure) {
			return;
		}
		clearEnclosure();
		didFinalEnclosure = true;
	}
}

void RuleEngine::cutEnclosures(SingleWindow& sw) {
	auto& cohorts = sw.cohorts;
	for (bool cut = true; cut;) {
		cut = false;
		for (size_t i = cohorts.size(); i-- > 1;) {
			auto pair = ga.grammar->parentheses.find(cohorts[i]->leftParen);
			if (!cohorts[i]->leftParen || pair == ga.grammar->parentheses.end()) {
				continue;
			}
			size_t j = i;
			while (j < cohorts.size() && cohorts[j]->rightParen != pair->second) {
				++j;
			}
			if (j == cohorts.size()) {
				continue;
			}
			Cohort* before = cohorts[i - 1];
			CohortVector span(cohorts.begin() + static_cast<std::ptrdiff_t>(i),
			                  cohorts.begin() + static_cast<std::ptrdiff_t>(j + 1));
			for (Cohort* c : span) {
				c->flags |= CohortFlag::Enclosed;
			}
			span.insert(span.end(), before->enclosed.begin(), before->enclosed.end());
			before->enclosed.swap(span);
			cohorts.erase(cohorts.begin() + static_cast<std::ptrdiff_t>(i),
			              cohorts.begin() + static_cast<std::ptrdiff_t>(j + 1));
			sw.renumberCohorts(i);
			sw.hasEnclosures = true;
			cut = true;
			break;
		}
	}
}

void RuleEngine::clearEnclosure() {
	parLeftTag = 0;
	parRightTag = 0;
	parLeftPos = 0;
	parRightPos = 0;
}

bool RuleEngine::unpackFirstEnclosure(SingleWindow& sw) {
	auto& cohorts = sw.cohorts;
	for (size_t k = 0; k < cohorts.size(); ++k) {
		Cohort* host = cohorts[k];
		if (host->enclosed.empty()) {
			continue;
		}
		CohortVector inner;
		inner.swap(host->enclosed);
		cohorts.insert(cohorts.begin() + static_cast<std::ptrdiff_t>(k + 1), inner.begin(), inner.end());
		for (Cohort* c : inner) {
			c->flags &= static_cast<uint8_t>(~CohortFlag::Enclosed);
			c->parent = &sw;
		}
		sw.renumberCohorts(k + 1);
		parLeftTag = inner.front()->leftParen;
		parRightTag = inner.back()->rightParen;
		parLeftPos = static_cast<uint32_t>(k + 1);
		parRightPos = static_cast<uint32_t>(k + inner.size());
		return true;
	}
	return false;
}

void RuleEngine::unpackAllEnclosures(SingleWindow& sw) {
	while (unpackFirstEnclosure(sw)) {
	}
	ga.window->rebuildCohortLinks();
}

uint32_t RuleEngine::runGrammarOnSingleWindow(SingleWindow& sw) {
	static const RuleSet none;
	auto section = [this](int32_t key) -> const RuleSet& {
		auto it = runSections.find(key);
		return it == runSections.end() ? none : it->second;
	};

	if (!ga.grammar->beforeSections.empty() && !ga.noBeforeSections) {
		const uint32_t r = runRulesOnSingleWindow(sw, section(SECTION_BEFORE));
		if (r & (RESULT_SPLIT | RESULT_STOP)) {
			return r;
		}
	}

	if (!ga.grammar->rules.empty() && !ga.noSections) {
		std::map<int32_t, uint32_t> runs;
		for (auto it = runSections.lower_bound(0); it != runSections.end();) {
			uint32_t& count = runs[it->first];
			if (ga.sectionMaxCount && count >= ga.sectionMaxCount) {
				++it;
				continue;
			}
			// Rules that undo each other (APPEND and SELECT, ADDCOHORT and REMOVE …) would re-run a
			// section for ever; no sound grammar needs this many runs of one section on one window in one pass.
			if (!ga.sectionMaxCount && count >= SECTION_RERUN_LIMIT) {
				ga.warn(
				        "Warning: Section %d ran %u times on window %u before input line %u - stopping it; "
				        "some of its rules undo each other.\n",
				        it->first, count, sw.number, ga.lineCount);
				++it;
				continue;
			}
			if (!it->second.empty()) {
				debug(1, "Running section %d (rules %u through %u) on window %u\n", it->first,
				      it->second.intervals().front().lo, it->second.intervals().back().hi, sw.number);
			}
			const uint32_t r = runRulesOnSingleWindow(sw, it->second);
			++count;
			if (r & (RESULT_SPLIT | RESULT_STOP)) {
				return r;
			}
			if (!(r & RESULT_RERUN)) {
				++it;
			}
		}
	}

	if (!ga.grammar->afterSections.empty() && !ga.noAfterSections) {
		const uint32_t r = runRulesOnSingleWindow(sw, section(SECTION_AFTER));
		if (r & (RESULT_SPLIT | RESULT_STOP)) {
			return r;
		}
	}
	return 0;
}

// The (rule, cohort) pairs are gathered and counted first, so the candidate map and every candidate list
// are allocated once at their final size. A window's cohorts come in stream order, so the lists are built
// by appending, and the rules enter validRules in ascending order, each insertion at the end.
void RuleEngine::indexSingleWindow(SingleWindow& sw) {
	sw.validRules.clear();
	scratch.indexedRules.clear();
	scratch.indexPairs.clear();
	scratch.ruleCandidateCounts.resize(ga.grammar->ruleByNumber.size(), 0);
	for (Cohort* c : sw.cohorts) {
		for (uint32_t set : c->possibleSets) {
			auto rules = ga.grammar->rulesBySet.find(set);
			if (rules == ga.grammar->rulesBySet.end()) {
				continue;
			}
			for (uint32_t rule : rules->second) {
				if (c->parent != &sw) {
					updateRuleToCohorts(*c, rule);
					continue;
				}
				if (!ruleMayIndex(*c, rule)) {
					continue;
				}
				if (scratch.ruleCandidateCounts[rule]++ == 0) {
					scratch.indexedRules.push_back(rule);
				}
				scratch.indexPairs.emplace_back(rule, c);
			}
		}
	}

	sw.ruleToCohorts.clear(2 * scratch.indexedRules.size() + 4);
	for (uint32_t rule : scratch.indexedRules) {
		sw.ruleToCohorts[rule].elements.reserve(scratch.ruleCandidateCounts[rule]);
		scratch.ruleCandidateCounts[rule] = 0;
	}
	for (const auto& [rule, c] : scratch.indexPairs) {
		CohortSet& candidates = sw.ruleToCohorts[rule];
		if (candidates.empty() || candidates.elements.back()->globalNumber < c->globalNumber) {
			candidates.elements.push_back(c);
			continue;
		}
		candidates.insert(c);
	}
	std::sort(scratch.indexedRules.begin(), scratch.indexedRules.end());
	for (uint32_t rule : scratch.indexedRules) {
		sw.validRules.insert(rule);
	}
}

bool RuleEngine::ruleMayIndex(const Cohort& cohort, uint32_t rule) {
	if (!ga.validRules.empty() && !ga.validRules.contains(rule)) {
		return false;
	}
	ensureRuleKinds();
	if (rule >= ruleKinds.size() || ruleKinds[rule] == RULE_ABSENT || !cohort.parent) {
		return false;
	}
	return ruleKinds[rule] == RULE_ANY_WORDFORM ||
	       matcher.doesWordformsMatch(cohort.wordform, ga.grammar->ruleByNumber[rule]->wordform);
}

void RuleEngine::ensureRuleKinds() {
	if (ruleKindsOf != ga.grammar || ruleKinds.size() != ga.grammar->ruleByNumber.size()) {
		noteRuleKinds();
	}
}

void RuleEngine::noteRuleKinds() {
	ruleKindsOf = ga.grammar;
	ruleKinds.assign(ga.grammar->ruleByNumber.size(), RULE_ABSENT);
	ruleTargetTypes.assign(ga.grammar->ruleByNumber.size(), 0);
	ruleTestsPerReading.assign(ga.grammar->ruleByNumber.size(), 0);
	grammarProtects = false;
	for (size_t i = 0; i < ruleKinds.size(); ++i) {
		const Rule* rule = ga.grammar->ruleByNumber[i];
		if (!rule) {
			continue;
		}
		ruleKinds[i] = rule->wordform ? RULE_WORDFORM : RULE_ANY_WORDFORM;
		grammarProtects = grammarProtects || ruleKindOrNone(rule->type).action == RuleAction::Protect;
		ruleTestsPerReading[i] = anyLooksAtTriedReading(rule->tests) || anyLooksAtTriedReading(rule->depTests) ||
		                         (rule->depTarget && looksAtTriedReading(rule->depTarget));
		if (rule->target) {
			auto set = ga.grammar->setsByContents.find(rule->target);
			if (set != ga.grammar->setsByContents.end() && set->second) {
				ruleTargetTypes[i] = set->second->type;
			}
		}
	}
}

bool RuleEngine::updateRuleToCohorts(Cohort& cohort, uint32_t rule) {
	if (!ruleMayIndex(cohort, rule)) {
		return false;
	}
	SingleWindow* sw = cohort.parent;
	sw->ruleToCohorts[rule].insert(&cohort);
	return sw->validRules.insert(rule);
}

bool RuleEngine::updateValidRules(const RuleSet& rules, RuleSet& intersects, uint32_t hash,
                                  Reading& reading) {
	auto byTag = ga.grammar->rulesByTag.find(hash);
	if (byTag == ga.grammar->rulesByTag.end() || !reading.parent) {
		return false;
	}
	const size_t before = intersects.size();
	for (uint32_t rule : byTag->second) {
		if (updateRuleToCohorts(*reading.parent, rule) && rules.contains(rule)) {
			intersects.insert(rule);
		}
	}
	return intersects.size() > before;
}

bool RuleEngine::leftOutBySettings(const Rule& rule) const {
	if (ga.applyMappings && ga.applyCorrections) {
		return false;
	}
	const RuleClass ruleClass = ruleKindOrNone(rule.type).ruleClass;
	return (ruleClass == RuleClass::Mapping && !ga.applyMappings) ||
	       (ruleClass == RuleClass::Correction && !ga.applyCorrections);
}

uint32_t RuleEngine::runRulesOnSingleWindow(SingleWindow& sw, const RuleSet& rules) {
	RuleSet intersects = sw.validRules.intersect(rules);
	debug(2, "DEBUG: Trying window %u\n", sw.number);
	ga.window->cohortMap[0] = sw.cohorts.front();

	// Read once: the loop below runs for every rule of the section.
	const std::vector<Rule*>& ruleByNumber = ga.grammar->ruleByNumber;
	const RuleSet& validRules = ga.validRules;
	const bool tracing = ga.debugLevel > 1;
	const bool timing = ga.statistics;
	Window& queue = *ga.window;
	uint32_t result = RESULT_RAN;
	for (auto it = intersects.begin(); it != intersects.end();) {
		const uint32_t n = *it;
		// Most rules of a large grammar have no candidate left here; skipping them before the rule itself is
		// read saves a cache miss per rule. Nothing changed, so the walk simply moves on.
		if (!tracing) {
			auto candidates = sw.ruleToCohorts.find(n);
			if (candidates == sw.ruleToCohorts.end() || candidates->second.empty()) {
				++it;
				continue;
			}
		}
		const Rule* rule = n < ruleByNumber.size() ? ruleByNumber[n] : nullptr;
		const bool runnable = rule && (validRules.empty() || validRules.contains(n));
		if (runnable) {
			debug(2, "DEBUG: Trying rule %u\n", rule->line);
		}
		const bool skipped = !runnable || leftOutBySettings(*rule) ||
		                     (sw.hasEnclosures && ((rule->flags & RuleFlag::EnclFinal) != 0) != didFinalEnclosure);
		auto found = skipped ? sw.ruleToCohorts.end() : sw.ruleToCohorts.find(n);
		if (found == sw.ruleToCohorts.end() || found->second.empty()) {
			++it;
			continue;
		}

		// Looked up once per rule here rather than per cohort below.
		const RuleKind& kind = ruleKindOrNone(rule->type);
		const uint64_t ticks = timing ? GrammarApplicator::getTicks() : 0;
		ruleLine = rule->line;
		if (tracing) {
			debug(2, "DEBUG: %zu/%zu = %f\n", found->second.size(), sw.cohorts.size(),
			      static_cast<double>(found->second.size()) / static_cast<double>(sw.cohorts.size()));
		}
		scratch.actionJumpTo = RuleScratch::NO_JUMP;
		bool first = true;
		uint32_t lastGlobal = 0;
		bool split = false;
		bool stopped = false;
		// Cohorts numbered from here on are the ones this rule adds during this run.
		const uint32_t firstAdded = queue.cohortCounter;
		uint32_t addedToAdded = 0;
		for (;;) {
			found = sw.ruleToCohorts.find(n);
			if (found == sw.ruleToCohorts.end()) {
				break;
			}
			auto candidate = first ? found->second.begin() : candidateAfter(found->second, lastGlobal);
			if (candidate == found->second.end()) {
				break;
			}
			Cohort* cohort = *candidate;
			first = false;
			lastGlobal = cohort->globalNumber;
			debug(2, "DEBUG: Trying cohort %u\n", cohort->localNumber);
			if (!cohortMayBeTried(*rule, kind.action, n, *cohort, sw)) {
				continue;
			}
			const uint32_t counterBefore = queue.cohortCounter;
			RuleRun run{*rule, kind, n, sw, *cohort, nullptr, rules, intersects};
			const uint32_t r = runRuleOnCohort(run);
			result |= r & RESULT_RERUN;
			if (r & RESULT_SPLIT) {
				split = true;
				break;
			}
			// An added cohort comes after every other candidate, so a rule that adds a cohort next to each one it
			// added would go on for ever; no sound grammar makes a chain this long in one run. Every later run
			// would start the chain again from all the cohorts added so far, so the whole window stops.
			if (lastGlobal >= firstAdded && queue.cohortCounter != counterBefore &&
			    ++addedToAdded >= ADDED_CHAIN_LIMIT) {
				ga.warn(
				        "Warning: Rule on line %u added %u cohorts next to cohorts it had added on window %u "
				        "before input line %u - stopping the window.\n",
				        rule->line, addedToAdded, sw.number, ga.lineCount);
				stopped = true;
				break;
			}
		}
		if (timing) {
			stats.rule(n).totalTime += static_cast<double>(GrammarApplicator::getTicks() - ticks);
		}
		if (split) {
			return result | RESULT_SPLIT;
		}
		if (stopped) {
			return result | RESULT_STOP;
		}
		if (scratch.actionJumpTo != RuleScratch::NO_JUMP) {
			it = firstAtOrAfter(intersects, scratch.actionJumpTo);
			if (it == intersects.end()) {
				break;
			}
			continue;
		}
		it = firstAtOrAfter(intersects, static_cast<uint64_t>(n) + 1);
	}
	return result;
}

bool RuleEngine::removeMayTakeLast(uint32_t ruleFlags) const {
	return (ruleFlags & RuleFlag::Unsafe) || (ga.unsafe && !(ruleFlags & RuleFlag::Safe));
}

bool RuleEngine::cohortMayBeTried(const Rule& rule, RuleAction action, uint32_t ruleNumber, const Cohort& cohort,
                                  const SingleWindow& sw) {
	if (!ruleFitsCohort(rule, action, cohort, sw)) {
		return false;
	}
	if (rule.subReading == 0 && !cohort.possibleSets.contains(rule.target)) {
		return false;
	}
	const uint64_t key = hash_pair(ruleNumber, cohort.globalNumber);
	if (scratch.triedRuleCohort.contains(key)) {
		return false;
	}
	scratch.triedRuleCohort.insert(key);
	return true;
}

bool RuleEngine::ruleFitsCohort(const Rule& rule, RuleAction action, const Cohort& cohort,
                                const SingleWindow& sw) const {
	if (cohort.localNumber == 0 || (cohort.flags & (CohortFlag::Enclosed | CohortFlag::Removed)) ||
	    cohort.parent != &sw || cohort.readings.empty()) {
		return false;
	}
	if (cohort.readings.size() == 1) {
		if (action == RuleAction::Select) {
			return false;
		}
		if ((action == RuleAction::Remove || action == RuleAction::Iff) &&
		    (cohort.readings.front()->madeUp || !removeMayTakeLast(rule.flags))) {
			return false;
		}
	}
	else if (action == RuleAction::Unmap && (rule.flags & RuleFlag::Safe)) {
		return false;
	}
	if (action == RuleAction::Delimit && &cohort == sw.cohorts.back()) {
		return false;
	}
	const bool inside = parLeftPos != 0 && cohort.localNumber >= parLeftPos && cohort.localNumber <= parRightPos;
	if ((rule.flags & RuleFlag::EnclInner) && !inside) {
		return false;
	}
	return (rule.flags & RuleFlag::EnclInner) || !(rule.flags & RuleFlag::EnclOuter) || !inside;
}

const ContextList& RuleEngine::testOrder(uint32_t ruleNumber) const {
	if (ruleNumber < testOrders.size() && testOrders[ruleNumber]) {
		return *testOrders[ruleNumber];
	}
	return ga.grammar->ruleByNumber[ruleNumber]->tests;
}

// Moving a test changes no result only where no test hands on what it bound or marked to the next.
bool RuleEngine::testsMayMove(const Rule& rule, uint32_t ruleNumber) {
	if (rule.flags & (RuleFlag::RememberX | RuleFlag::KeepOrder)) {
		return false;
	}
	if (ruleNumber >= testsMove.size()) {
		testsMove.resize(ga.grammar->ruleByNumber.size(), 0);
	}
	uint8_t& known = testsMove[ruleNumber];
	if (known == 0) {
		if (!stateFinder) {
			stateFinder = std::make_unique<TestStateFinder>(*ga.grammar);
		}
		known = stateFinder->testsShareState(rule) ? TESTS_KEEP_ORDER : TESTS_MAY_MOVE;
	}
	return known == TESTS_MAY_MOVE;
}

// The grammar's order stays as it is: the rule's own order is this applicator's copy.
void RuleEngine::tryFirst(uint32_t ruleNumber, const ContextualTest* test) {
	if (ruleNumber >= testOrders.size()) {
		testOrders.resize(ruleNumber + 1);
	}
	auto& order = testOrders[ruleNumber];
	if (!order) {
		order = std::make_unique<ContextList>(ga.grammar->ruleByNumber[ruleNumber]->tests);
	}
	auto at = std::ranges::find(*order, test);
	order->splice(order->begin(), *order, at);
}

bool RuleEngine::runRuleTests(uint32_t ruleNumber, SingleWindow& sw, Cohort& cohort) {
	const Rule& rule = *ga.grammar->ruleByNumber[ruleNumber];
	const bool keepMark = (rule.flags & RuleFlag::RememberX) && !(rule.flags & RuleFlag::ResetX);
	const ContextList& tests = testOrder(ruleNumber);
	bool passed = true;
	for (auto it = tests.begin(); it != tests.end(); ++it) {
		const ContextualTest* test = *it;
		if (!keepMark) {
			matcher.mark = &cohort;
		}
		contexts.startTest();
		contexts.barrierHit = false;
		Cohort* origin = nullptr;
		if (!(test->pos & TestPos::PassOrigin) && (ga.noPassOrigin || (test->pos & TestPos::NoPassOrigin))) {
			origin = &cohort;
		}
		if (contexts.runContextualTest(&sw, cohort.localNumber, test, nullptr, origin)) {
			continue;
		}
		passed = false;
		// With statistics every test runs, so that each one's counts are complete.
		if (ga.statistics) {
			continue;
		}
		// A test that fails is likely to fail again: trying it first ends the next attempt sooner.
		if (it != tests.begin() && testsMayMove(rule, ruleNumber)) {
			tryFirst(ruleNumber, test);
		}
		break;
	}
	return passed;
}

uint32_t RuleEngine::runRuleOnCohort(RuleRun& run) {
	const Matches matches = matchReadings(run);
	const uint32_t result = worthActing(run, matches) ? actOnReadings(run, matches.action) : 0;
	// The reading may go away before the next rule sets its own.
	matcher.triedReading = nullptr;
	return result;
}

// The block's rules run in order, each on the WITH rule's cohort or, with _Cn_ as its target, on the cohort the
// WITH rule's n-th test found. A rule of the block that would re-run its section makes the WITH rule ask for that.
bool RuleEngine::actionWith(const RuleRun& run) {
	// The outer cohorts come back however the block ends: after an error, these may name freed cohorts.
	struct Restored {
		std::array<Cohort*, CONTEXT_COHORTS>& slots;
		const std::array<Cohort*, CONTEXT_COHORTS> outer;
		~Restored() {
			slots = outer;
		}
	} restored{matcher.contextCohorts, matcher.contextCohorts};
	noteContextCohorts(run);
	run.reading->hitBy.push_back(run.number);
	bool rerun = false;
	for (const Rule* inner : run.rule.blockRules) {
		const RuleKind& kind = ruleKindOrNone(inner->type);
		Cohort* target = blockTarget(*inner, run.cohort);
		if (!target || !ruleFitsCohort(*inner, kind.action, *target, run.window) ||
		    (inner->wordform && !matcher.doesWordformsMatch(target->wordform, inner->wordform))) {
			continue;
		}
		ruleLine = inner->line;
		RuleRun innerRun{*inner, kind, inner->number, run.window, *target, nullptr, run.rules, run.intersects};
		const uint32_t r = runRuleOnCohort(innerRun);
		rerun = rerun || (r & RESULT_RERUN);
		// The window is cut: its cohorts after the cut are another window's now.
		if (scratch.actionDelimited) {
			break;
		}
	}
	ruleLine = run.rule.line;
	return rerun;
}

// Test n of the rule (in written order) names the cohort it found, the last of its LINKs; a test that passed by
// finding nothing (NOT, NEGATE) names none. A block inside a block keeps the outer cohorts its own tests do not name.
void RuleEngine::noteContextCohorts(const RuleRun& run) {
	const Rule& rule = run.rule;
	const bool keepMark = (rule.flags & RuleFlag::RememberX) && !(rule.flags & RuleFlag::ResetX);
	size_t n = 0;
	for (const ContextualTest* test : rule.tests) {
		if (n == CONTEXT_COHORTS) {
			break;
		}
		if (!keepMark) {
			matcher.mark = &run.cohort;
		}
		contexts.startTest();
		contexts.barrierHit = false;
		Cohort* origin = nullptr;
		if (!(test->pos & TestPos::PassOrigin) && (ga.noPassOrigin || (test->pos & TestPos::NoPassOrigin))) {
			origin = &run.cohort;
		}
		Cohort* last = nullptr;
		Cohort* found = contexts.runContextualTest(&run.window, run.cohort.localNumber, test, &last, origin);
		const bool named = found && !(test->pos & (TestPos::Not | TestPos::Negate));
		matcher.contextCohorts[n++] = named ? (last ? last : found) : nullptr;
	}
}

Cohort* RuleEngine::blockTarget(const Rule& inner, Cohort& withCohort) const {
	const Set* target = ga.grammar->getSet(inner.target);
	if (!target || target->trieSpecial.size() != 1 || !target->trie.empty() || !target->sets.empty()) {
		return &withCohort;
	}
	const Tag* only = target->trieSpecial.begin()->first;
	if (!(only->type & TagType::ContextCohort)) {
		return &withCohort;
	}
	return matcher.contextCohort(contextCohortNumber(only->tagString));
}

// Pass 1: which readings match the target, and which of those pass the tests. A reading takes the
// results of an earlier one with the same plain hash where the target allows it, and the tests run
// once for all readings where nothing in them depends on the reading.
RuleEngine::Matches RuleEngine::matchReadings(const RuleRun& run) {
	const Rule& rule = run.rule;
	matcher.regexpMatches.clear();
	scratch.readingResultCache.clear();
	matcher.forgetUnification();

	ensureRuleKinds();
	const uint8_t targetType = ruleTargetTypes[run.number];
	const bool bypass = (targetType & SET_NOT_SHAREABLE) != 0;
	const bool perReading = ruleTestsPerReading[run.number] != 0;
	const bool shareResults = !(targetType & (SET_NOT_SHAREABLE | SetType::Mapping)) && !perReading;
	const bool iff = run.kind.action == RuleAction::Iff;
	const bool mapping = run.kind.ruleClass == RuleClass::Mapping;
	RuleAction action = iff ? RuleAction::Remove : run.kind.action;
	// Of the readings tried: how many, how many matched the target, how many passed the tests too.
	size_t tried = 0;
	size_t targets = 0;
	size_t passes = 0;
	SharedTests shared;
	shared.never = perReading;
	for (Reading* top : run.cohort.readings) {
		// A reading without the sub-reading acts as itself in pass 2, so no earlier rule's flags may stay.
		top->matchedTarget = false;
		top->matchedTests = false;
		Reading* r = get_sub_reading(top, rule.subReading);
		if (!r) {
			continue;
		}
		r->matchedTarget = false;
		r->matchedTests = false;
		if ((r->mapped && mapping) || (r->madeUp && !ga.allowMadeUpReadings)) {
			continue;
		}
		if (!shareResults || !takeEarlierResult(*r)) {
			matchReading(run, *top, *r, bypass, shared);
			scratch.readingResultCache.insert({r->hashPlain, r});
		}
		// An IFF selects once a reading passed, and otherwise removes the readings that matched its target.
		if (r->matchedTests && iff) {
			action = RuleAction::Select;
		}
		++tried;
		targets += r->matchedTarget;
		passes += r->matchedTests;
	}
	RunStatistics::Counts& counts = stats.rule(run.number);
	counts.numFail += static_cast<uint32_t>(tried - targets);
	counts.numMatch += static_cast<uint32_t>(passes);
	return Matches{targets, passes, action};
}

bool RuleEngine::takeEarlierResult(Reading& reading) const {
	auto earlier = scratch.readingResultCache.find(reading.hashPlain);
	// Equal hashes of different tags are no ground for sharing.
	if (earlier == scratch.readingResultCache.end() || !samePlainTags(*earlier->second, reading)) {
		return false;
	}
	reading.matchedTarget = earlier->second->matchedTarget;
	reading.matchedTests = earlier->second->matchedTests;
	return true;
}

// The target and then the tests for one reading (`reading` is the rule's sub-reading of `top`), marking it with
// what held.
void RuleEngine::matchReading(const RuleRun& run, Reading& top, Reading& reading, bool bypass, SharedTests& shared) {
	matcher.beginUnification(reading);
	matcher.currentTarget = nullptr;
	matcher.mark = &run.cohort;
	if (!run.rule.target || !matcher.doesSetMatchReading(reading, run.rule.target, bypass, false)) {
		return;
	}
	matcher.currentTarget = &run.cohort;
	reading.matchedTarget = true;
	bool passed = shared.passed;
	if (!shared.known) {
		matcher.triedReading = &top;
		passed = runRuleTests(run.number, run.window, run.cohort);
		if (!run.rule.tests.empty() && !bypass && !shared.never && !matcher.unificationBound()) {
			shared.known = true;
			shared.passed = passed;
		}
	}
	reading.matchedTests = passed;
}

// A rule that matched nothing has nothing to do, and SELECT, or a REMOVE that may not take the last
// reading, has nothing to do where every reading passed. A cohort without a target reading is no
// candidate of the rule until it changes.
bool RuleEngine::worthActing(const RuleRun& run, const Matches& matches) {
	const Rule& rule = run.rule;
	if (matches.passes == 0 && !(run.kind.action == RuleAction::Iff && matches.targets > 0)) {
		if (matches.targets == 0) {
			auto found = run.window.ruleToCohorts.find(run.number);
			if (found != run.window.ruleToCohorts.end()) {
				found->second.erase(&run.cohort);
			}
		}
		return false;
	}
	if (matches.passes == run.cohort.readings.size()) {
		if (matches.action == RuleAction::Select) {
			return false;
		}
		if (matches.action == RuleAction::Remove && !removeMayTakeLast(rule.flags)) {
			return false;
		}
	}
	// Else the rule would fire again on every run of the section, leaving the same readings.
	const bool disambiguates = matches.action == RuleAction::Select || matches.action == RuleAction::Remove;
	return !(grammarProtects && disambiguates && touchesOnlyShielded(run, matches.action));
}

// Whether every reading a SELECT or REMOVE would take away is shielded.
bool RuleEngine::touchesOnlyShielded(const RuleRun& run, RuleAction action) const {
	const bool iffRemoving = run.kind.action == RuleAction::Iff && action == RuleAction::Remove;
	for (Reading* top : run.cohort.readings) {
		const Reading* r = get_sub_reading(top, run.rule.subReading);
		const bool matched = r && (iffRemoving ? r->matchedTarget : r->matchedTests);
		if (matched == (action == RuleAction::Remove) && !isShielded(*top)) {
			return false;
		}
	}
	return true;
}

// Pass 2: act on the readings that passed, then settle the cohort: the disambiguation lists are
// applied, a cohort left without readings gets a made-up one, and a change asks for the section to
// run again.
uint32_t RuleEngine::actOnReadings(RuleRun& run, RuleAction action) {
	Cohort& cohort = run.cohort;
	const Rule& rule = run.rule;
	const size_t liveBefore = cohort.readings.size();
	const size_t deletedBefore = cohort.deleted.size();
	const size_t delayedBefore = cohort.delayed.size();
	RuleExamples* examples = ga.ruleExamples();
	std::optional<RuleExample> example;
	if (examples && examples->wants(run.number)) {
		example = exampleBefore(cohort);
	}
	const bool changed = actOnEachReading(run, action);

	if (action == RuleAction::Remove && scratch.toRemove.size() == cohort.readings.size() &&
	    !removeMayTakeLast(rule.flags)) {
		scratch.toRemove.clear();
	}
	applyDisambiguation(run.number, cohort, action == RuleAction::Remove || action == RuleAction::Select);
	if (cohort.readings.empty()) {
		ga.initEmptyCohort(cohort);
	}

	uint32_t result = 0;
	if (changed || cohort.readings.size() != liveBefore || cohort.deleted.size() != deletedBefore ||
	    cohort.delayed.size() != delayedBefore) {
		cohort.flags &= static_cast<uint8_t>(~CohortFlag::NumCacheValid);
		if (!(rule.flags & RuleFlag::NoIterate) && ga.sectionMaxCount != 1) {
			result |= RESULT_RERUN;
		}
		if (example) {
			example->after = liveReadingTexts(cohort);
			examples->record(run.number, std::move(*example));
		}
	}
	if (scratch.actionDelimited) {
		result |= RESULT_SPLIT;
	}
	return result;
}

RuleExample RuleEngine::exampleBefore(const Cohort& cohort) {
	RuleExample example;
	example.window = cohort.parent ? cohort.parent->number : 0;
	if (cohort.wordform) {
		example.form = cohort.wordform->tagString;
	}
	example.before = liveReadingTexts(cohort);
	return example;
}

std::vector<U16String> RuleEngine::liveReadingTexts(const Cohort& cohort) {
	std::vector<U16String> texts;
	ReadingList ordered;
	for (const Reading* reading : inReadOrder(cohort.readings, ordered)) {
		texts.push_back(ga.streamWriter().readingText(*reading));
	}
	return texts;
}

// SELECT and REMOVE collect the readings to keep and to drop; every other kind of rule acts through
// performRuleAction, on each reading that passed or, for one that acts on the whole cohort, once.
bool RuleEngine::actOnEachReading(RuleRun& run, RuleAction action) {
	const Rule& rule = run.rule;
	RunStatistics::Counts& counts = stats.rule(run.number);
	const bool iffRemoving = run.kind.action == RuleAction::Iff && action == RuleAction::Remove;
	scratch.toRemove.clear();
	scratch.toSelect.clear();
	scratch.actionDelimited = false;
	bool changed = false;
	for (size_t i = 0; i < run.cohort.readings.size(); ++i) {
		Reading* top = run.cohort.readings[i];
		Reading* r = get_sub_reading(top, rule.subReading);
		if (!r) {
			r = top;
			r->matchedTarget = false;
		}
		bool matched = r->matchedTests;
		if (iffRemoving && r->matchedTarget) {
			matched = true;
			++counts.numMatch;
		}
		if (matched) {
			debug(2, "DEBUG: Rule %u fired on reading %zu\n", rule.line, i);
		}
		if (ga.dryRun) {
			if (matched) {
				r->hitBy.push_back(run.number);
			}
			continue;
		}
		matcher.resumeUnification(*r);
		matcher.triedReading = top;
		if (action == RuleAction::Select || action == RuleAction::Remove) {
			changed = collectDisambiguation(run, action, *top, *r, matched) || changed;
			continue;
		}
		if (!matched || (grammarProtects && actions[static_cast<size_t>(run.kind.action)].changesReading &&
		                 isShielded(*top))) {
			continue;
		}
		run.reading = r;
		changed = performRuleAction(run) || changed;
		if (scratch.actionDelimited || run.kind.wholeCohort) {
			break;
		}
	}
	return changed;
}

// SELECT keeps the readings that matched and drops the others; REMOVE drops those that matched, or
// with UNMAPLAST unmaps the last one it would drop. The lists are applied once the pass is over.
bool RuleEngine::collectDisambiguation(const RuleRun& run, RuleAction action, Reading& top, Reading& reading,
                                       bool matched) {
	const Rule& rule = run.rule;
	if (grammarProtects && keepShielded(action, top, matched)) {
		return false;
	}
	if (action == RuleAction::Select) {
		(matched ? scratch.toSelect : scratch.toRemove).push_back(&top);
		if (matched) {
			debug(1, "DEBUG: Rule %u hit cohort %u\n", rule.line, run.cohort.localNumber);
		}
		scratch.triedRuleCohort.clear();
		reading.hitBy.push_back(run.number);
		return false;
	}
	if (!matched) {
		return false;
	}
	bool changed = false;
	if (!(rule.flags & RuleFlag::UnmapLast) || scratch.toRemove.size() + 1 < run.cohort.readings.size()) {
		scratch.toRemove.push_back(&top);
		reading.hitBy.push_back(run.number);
	}
	else {
		changed = ga.unmapReading(reading, run.number);
	}
	scratch.triedRuleCohort.clear();
	debug(1, "DEBUG: Rule %u hit cohort %u\n", rule.line, run.cohort.localNumber);
	return changed;
}

// A protected reading stays, whichever readings the rule selects or removes: it is kept, not collected.
bool RuleEngine::keepShielded(RuleAction action, Reading& top, bool matched) {
	if (matched != (action == RuleAction::Remove) || !isShielded(top)) {
		return false;
	}
	if (action == RuleAction::Select) {
		scratch.toSelect.push_back(&top);
	}
	return true;
}

void RuleEngine::applyDisambiguation(uint32_t ruleNumber, Cohort& cohort, bool disambiguating) {
	if (!disambiguating) {
		return;
	}
	const Rule& rule = *ga.grammar->ruleByNumber[ruleNumber];
	if (!scratch.toRemove.empty()) {
		ReadingList& into = (rule.flags & RuleFlag::Delayed) ? cohort.delayed : cohort.deleted;
		into.insert(into.end(), scratch.toRemove.begin(), scratch.toRemove.end());
		for (auto it = scratch.toRemove.rbegin(); it != scratch.toRemove.rend(); ++it) {
			Reading* gone = *it;
			gone->deleted = true;
			auto at = std::find(cohort.readings.begin(), cohort.readings.end(), gone);
			if (at == cohort.readings.end()) {
				continue;
			}
			std::iter_swap(at, cohort.readings.end() - 1);
			cohort.readings.pop_back();
		}
		debug(1, "DEBUG: Rule %u hit cohort %u\n", rule.line, cohort.localNumber);
	}
	if (!scratch.toSelect.empty()) {
		cohort.readings = scratch.toSelect;
	}
}

}  // namespace TRX
