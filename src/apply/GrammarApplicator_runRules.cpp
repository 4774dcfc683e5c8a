// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/GrammarApplicator.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "apply/ContextRunner.hpp"
#include "apply/SetMatcher.hpp"
#include "base/Strings.hpp"
#include "base/messages.hpp"
#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

using RuleSet = interval_vector<uint32_t>;

// Bits of the result passed up from runRuleOnCohort to runGrammarOnWindow. RERUN asks for another
// run of the same section, SPLIT ends the pass so the shortened window is indexed afresh, and STOP
// ends all work on the window. RAN is set on every run of a rule list, and the callers here test
// only the other bits.
constexpr uint32_t RESULT_RAN = 1;
constexpr uint32_t RESULT_RERUN = 2;
constexpr uint32_t RESULT_SPLIT = 4;
// A guard stopped the rules on this window: nothing more runs on it.
constexpr uint32_t RESULT_STOP = 8;

// Passes count down from -2, so the pass number written into hitBy as unsigned becomes a very
// large value, far from ordinary rule numbers. The limit is -1002, so passes -2 to -1001, 1000 in
// all, may run before the loop is broken.
constexpr int32_t FIRST_PASS = -2;
constexpr int32_t PASS_LIMIT = FIRST_PASS - 1000;
constexpr uint32_t ADDED_CHAIN_LIMIT = 1000;

// Set types whose matching depends on more than the reading's tags.
constexpr uint8_t SET_NOT_SHAREABLE = SetType::Special | SetType::ChildUnify;

bool isMappingType(uint32_t type) {
	return type == K_ADD || type == K_MAP || type == K_REPLACE;
}

// The first number of the list that is not below v, so the walk over a rule list survives the list
// changing under it.
RuleSet::const_iterator firstAtOrAfter(const RuleSet& rules, uint64_t v) {
	// The value is 64 bits wide so that the caller can ask for n + 1 without wrapping. After rule
	// 4294967295 it asks for 4294967296, which ends the walk instead of starting it again at 0.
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
	// With ranges 2-5 and 9-12, asking for 4 lands inside the first range and gives 4, while 6
	// falls in the gap and gives 9. The larger of the range start and x covers both cases.
	return RuleSet::const_iterator(&ranges, static_cast<size_t>(p - ranges.begin()), std::max(p->lo, x));
}

// The first candidate after the cohort with global number `after`; candidates are in global-number order,
// so this finds the place again when the list has shrunk or grown meanwhile.
CohortSet::const_iterator candidateAfter(const CohortSet& cohorts, uint32_t after) {
	return std::upper_bound(cohorts.begin(), cohorts.end(), after,
	                        [](uint32_t number, const Cohort* c) { return number < c->globalNumber; });
}

}  // namespace

// Prepares the current window, then runs the grammar in passes. A new pass follows a split or the
// unpacking of one enclosure. When no enclosure is left, one more pass runs with didFinalEnclosure
// set, and the window is then finished. Without enclosures the first pass that does not split is
// the last.
void GrammarApplicator::runGrammarOnWindow() {
	SingleWindow* sw = window->current;
	if (!sw) {
		return;
	}
	didFinalEnclosure = false;

	// Sets come before removals, so a name found in both lists ends up erased.
	for (const auto& kv : sw->variablesSet) {
		variables[kv.first] = kv.second;
	}
	for (uint32_t name : sw->variablesRemoved) {
		variables.erase(name);
	}

	if (hasDependencies) {
		reflowDependencyWindow(0);
		window->depMap.clear();
		window->depWindow.clear();
		// A following window with a single cohort contributes nothing; otherwise its cohorts are
		// entered by global number, after the maps were emptied, so no entry of an earlier window
		// survives.
		if (!inputEnded && !window->next.empty() && window->next.front()->cohorts.size() > 1) {
			for (Cohort* c : window->next.front()->cohorts) {
				window->depWindow[c->globalNumber] = c;
			}
		}
	}
	if (hasRelations) {
		reflowRelationWindow(0);
	}
	if (!grammar->parentheses.empty()) {
		cutEnclosures(*sw);
	}

	parLeftTag = 0;
	parRightTag = 0;
	parLeftPos = 0;
	parRightPos = 0;
	for (int32_t pass = FIRST_PASS;; --pass) {
		// Everything derived from the cohort list is rebuilt for each pass, because a split or an
		// unpacked enclosure has changed which cohorts stand in the window and at which positions.
		triedRuleCohort.clear();
		indexSingleWindow(*sw);
		sw->onceRulesRun.clear();
		window->rebuildCohortLinks();
		if (pass == PASS_LIMIT) {
			printFlushedTo(errorOutput, "Warning: Endless loop detected before input line %u - will try to break it.\n",
			               lineCount);
			// Cohorts still hidden in enclosures would never be written or freed.
			unpackAllEnclosures(*sw);
			return;
		}
		if (traceEnclosures) {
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
		if (grammar->parentheses.empty() || !sw->hasEnclosures) {
			return;
		}
		// Only one enclosure is opened per pass, so the rules see the window with each newly
		// opened span once, with the parenthesis positions set to that span.
		if (unpackFirstEnclosure(*sw)) {
			continue;
		}
		if (didFinalEnclosure) {
			return;
		}
		// The final pass has no current span. Zero positions make cohortMayBeTried treat every
		// cohort as outside, so rules flagged EnclInner do not apply in it.
		parLeftTag = 0;
		parRightTag = 0;
		parLeftPos = 0;
		parRightPos = 0;
		didFinalEnclosure = true;
	}
}

// Moves each parenthesised span out of the window into the enclosed list of the cohort before it.
// In a ( b ( c ) ) d the inner span goes to b first, then ( b ) goes to a with b still holding its
// own span. The window is left with a d, and unpacking later opens the outer span before the inner
// one.
void GrammarApplicator::cutEnclosures(SingleWindow& sw) {
	auto& cohorts = sw.cohorts;
	for (bool cut = true; cut;) {
		cut = false;
		// Going from the end finds the last left parenthesis that has a partner, hence the
		// innermost of nested pairs. Index 0 is left out because a span needs a cohort in front of
		// it to hold it.
		for (size_t i = cohorts.size(); i-- > 1;) {
			auto pair = grammar->parentheses.find(cohorts[i]->leftParen);
			if (!cohorts[i]->leftParen || pair == grammar->parentheses.end()) {
				continue;
			}
			// The search starts at the left cohort itself, so one cohort can carry both
			// parentheses. A left parenthesis without a partner stays in the window as an ordinary
			// cohort.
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
			// The erase has shifted the indexes, so the scan starts over from the new end until a
			// full scan cuts nothing.
			break;
		}
	}
}

// Puts the span held by the first host back right behind it and returns false once no cohort in
// the window holds one. Hosts inside the span keep their own lists, so nested spans come out in
// later calls.
bool GrammarApplicator::unpackFirstEnclosure(SingleWindow& sw) {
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
			// cohortMayBeTried refuses a cohort that is still flagged as enclosed or whose parent
			// is another window, so both must be set before the next pass.
			c->parent = &sw;
		}
		sw.renumberCohorts(k + 1);
		parLeftTag = inner.front()->leftParen;
		parRightTag = inner.back()->rightParen;
		// With the host at index 1 and three cohorts in the span, the positions become 2 and 4,
		// both inclusive. The left position is at least 1, which leaves 0 free to mean that no
		// span is current.
		parLeftPos = static_cast<uint32_t>(k + 1);
		parRightPos = static_cast<uint32_t>(k + inner.size());
		return true;
	}
	return false;
}

void GrammarApplicator::unpackAllEnclosures(SingleWindow& sw) {
	while (unpackFirstEnclosure(sw)) {
	}
	// Unpacking inserts cohorts without touching the links between them, so these are rebuilt once
	// at the end.
	window->rebuildCohortLinks();
}

// One pass over the window: the before-rules once, each numbered section until a run asks for no
// rerun, then the after-rules once. A split or stop returns at once, skipping all later sections.
// A result of 0 tells runGrammarOnWindow that the pass ran to its end.
uint32_t GrammarApplicator::runGrammarOnSingleWindow(SingleWindow& sw) {
	// The lambda returns a reference, so the empty set used for an absent section must outlive the
	// call.
	static const RuleSet none;
	auto section = [this](int32_t key) -> const RuleSet& {
		auto it = runSections.find(key);
		return it == runSections.end() ? none : it->second;
	};

	if (!grammar->beforeSections.empty() && !noBeforeSections) {
		const uint32_t r = runRulesOnSingleWindow(sw, section(SECTION_BEFORE));
		if (r & (RESULT_SPLIT | RESULT_STOP)) {
			return r;
		}
	}

	if (!grammar->rules.empty() && !noSections) {
		std::map<int32_t, uint32_t> runs;
		// The iterator moves on only when a section asks for no rerun or has used up its runs. The
		// counts live for one call, so the next pass starts them from zero.
		for (auto it = runSections.lower_bound(0); it != runSections.end();) {
			uint32_t& count = runs[it->first];
			// Zero means no configured limit, and then the fixed limit below applies. With a limit
			// of 2, a section that keeps asking for reruns runs twice and is left at the third
			// visit.
			if (sectionMaxCount && count >= sectionMaxCount) {
				++it;
				continue;
			}
			// Rules that undo each other (APPEND and SELECT, ADDCOHORT and REMOVE …) would re-run a
			// section for ever; no sound grammar needs this many runs of one section on one window in one pass.
			if (!sectionMaxCount && count >= SECTION_RERUN_LIMIT) {
				printFlushedTo(errorOutput,
				               "Warning: Section %d ran %u times on window %u before input line %u - stopping it; "
				               "some of its rules undo each other.\n",
				               it->first, count, sw.number, lineCount);
				++it;
				continue;
			}
			if (debugLevel && !it->second.empty()) {
				std::fprintf(stderr, "Running section %d (rules %u through %u) on window %u\n", it->first,
				             it->second.intervals().front().lo, it->second.intervals().back().hi, sw.number);
				std::fflush(stderr);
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

	if (!grammar->afterSections.empty() && !noAfterSections) {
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
void GrammarApplicator::indexSingleWindow(SingleWindow& sw) {
	sw.validRules.clear();
	indexedRules.clear();
	indexPairs.clear();
	// The counts are all zero between calls, since each rule counted is also put in indexedRules
	// and reset below. The resize therefore only has to fill new elements. ruleMayIndex rejects
	// numbers beyond the table before they are used as an index.
	ruleCandidateCounts.resize(grammar->ruleByNumber.size(), 0);
	for (Cohort* c : sw.cohorts) {
		for (uint32_t set : c->possibleSets) {
			auto rules = grammar->rulesBySet.find(set);
			if (rules == grammar->rulesBySet.end()) {
				continue;
			}
			for (uint32_t rule : rules->second) {
				// A cohort that belongs to another window is indexed there directly, and must not
				// enter the pairs, which all go into this window's map.
				if (c->parent != &sw) {
					updateRuleToCohorts(*c, rule);
					continue;
				}
				if (!ruleMayIndex(*c, rule)) {
					continue;
				}
				if (ruleCandidateCounts[rule]++ == 0) {
					indexedRules.push_back(rule);
				}
				indexPairs.emplace_back(rule, c);
			}
		}
	}

	sw.ruleToCohorts.clear(2 * indexedRules.size() + 4);
	for (uint32_t rule : indexedRules) {
		sw.ruleToCohorts[rule].elements.reserve(ruleCandidateCounts[rule]);
		ruleCandidateCounts[rule] = 0;
	}
	for (const auto& [rule, c] : indexPairs) {
		CohortSet& candidates = sw.ruleToCohorts[rule];
		// Appending is right only while global numbers strictly rise. A rule reached through two
		// sets of the same cohort meets its own number again and takes the insert instead.
		if (candidates.empty() || candidates.elements.back()->globalNumber < c->globalNumber) {
			candidates.elements.push_back(c);
			continue;
		}
		candidates.insert(c);
	}
	std::sort(indexedRules.begin(), indexedRules.end());
	for (uint32_t rule : indexedRules) {
		sw.validRules.insert(rule);
	}
}

// Decides whether a cohort may become a candidate of a rule at all. An empty validRules means no
// restriction. The wordform comparison runs last, and only for rules that name a wordform.
bool GrammarApplicator::ruleMayIndex(const Cohort& cohort, uint32_t rule) {
	if (!validRules.empty() && !validRules.contains(rule)) {
		return false;
	}
	ensureRuleKinds();
	if (rule >= ruleKinds.size() || ruleKinds[rule] == RULE_ABSENT || !cohort.parent) {
		return false;
	}
	return ruleKinds[rule] == RULE_ANY_WORDFORM ||
	       matching->doesWordformsMatch(cohort.wordform, grammar->ruleByNumber[rule]->wordform);
}

void GrammarApplicator::ensureRuleKinds() {
	// The tables are filled once per grammar and kept while the grammar pointer and the number of
	// rules stay the same. They copy the wordform kind and target type, so a change of either in a
	// rule in place needs noteRuleKinds called again.
	if (ruleKindsOf != grammar || ruleKinds.size() != grammar->ruleByNumber.size()) {
		noteRuleKinds();
	}
}

void GrammarApplicator::noteRuleKinds() {
	ruleKindsOf = grammar;
	ruleKinds.assign(grammar->ruleByNumber.size(), RULE_ABSENT);
	// Type 0 stays for a rule without a target or with a target set that is not found, and counts
	// as a set with no special properties.
	ruleTargetTypes.assign(grammar->ruleByNumber.size(), 0);
	for (size_t i = 0; i < ruleKinds.size(); ++i) {
		const Rule* rule = grammar->ruleByNumber[i];
		if (!rule) {
			continue;
		}
		ruleKinds[i] = rule->wordform ? RULE_WORDFORM : RULE_ANY_WORDFORM;
		if (rule->target) {
			auto set = grammar->setsByContents.find(rule->target);
			if (set != grammar->setsByContents.end() && set->second) {
				ruleTargetTypes[i] = set->second->type;
			}
		}
	}
}

// Adds the cohort to the rule's candidates in the cohort's own window. The return value is that of
// inserting the rule into validRules, so it says nothing about whether the cohort was already a
// candidate.
bool GrammarApplicator::updateRuleToCohorts(Cohort& cohort, uint32_t rule) {
	if (!ruleMayIndex(cohort, rule)) {
		return false;
	}
	SingleWindow* sw = cohort.parent;
	sw->ruleToCohorts[rule].insert(&cohort);
	return sw->validRules.insert(rule);
}

// Called when a reading gains a tag: the rules listed for that tag get the cohort as a candidate.
// Rules that become valid in this way also join the list being walked, but only if they belong to
// the current section. Returns whether that list grew.
bool GrammarApplicator::updateValidRules(const RuleSet& rules, RuleSet& intersects, uint32_t hash,
                                         Reading& reading) {
	auto byTag = grammar->rulesByTag.find(hash);
	if (byTag == grammar->rulesByTag.end() || !reading.parent) {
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

// Walks the rules of one section that are valid in the window, in rising order, and tries each on
// its candidates in global-number order. Actions may change the rule list, the candidate map and
// the window meanwhile, so both walks remember numbers, not iterators. The window must hold at
// least one cohort.
uint32_t GrammarApplicator::runRulesOnSingleWindow(SingleWindow& sw, const RuleSet& rules) {
	RuleSet intersects = sw.validRules.intersect(rules);
	if (debugLevel > 1) {
		std::fprintf(stderr, "DEBUG: Trying window %u\n", sw.number);
		std::fflush(stderr);
	}
	window->cohortMap[0] = sw.cohorts.front();

	uint32_t result = RESULT_RAN;
	for (auto it = intersects.begin(); it != intersects.end();) {
		const uint32_t n = *it;
		// Most rules of a large grammar have no candidate left here; skipping them before the rule itself is
		// read saves a cache miss per rule. Nothing changed, so the walk simply moves on.
		if (debugLevel <= 1) {
			auto candidates = sw.ruleToCohorts.find(n);
			if (candidates == sw.ruleToCohorts.end() || candidates->second.empty()) {
				++it;
				continue;
			}
		}
		Rule* rule = n < grammar->ruleByNumber.size() ? grammar->ruleByNumber[n] : nullptr;
		const bool runnable = rule && (validRules.empty() || validRules.contains(n));
		if (runnable && debugLevel > 1) {
			std::fprintf(stderr, "DEBUG: Trying rule %u\n", rule->line);
			std::fflush(stderr);
		}
		// In a window with enclosures, rules flagged EnclFinal wait for the final pass and all
		// others run only before it. In a window without enclosures the flag has no effect.
		const bool skipped = !runnable || (isMappingType(rule->type) && !applyMappings) ||
		                     ((rule->type == K_APPEND || rule->type == K_SUBSTITUTE) && !applyCorrections) ||
		                     (sw.hasEnclosures && ((rule->flags & RuleFlag::EnclFinal) != 0) != didFinalEnclosure);
		auto found = skipped ? sw.ruleToCohorts.end() : sw.ruleToCohorts.find(n);
		if (found == sw.ruleToCohorts.end() || found->second.empty()) {
			++it;
			continue;
		}

		const uint64_t ticks = statistics ? getTicks() : 0;
		grammar->lines = rule->line;
		if (debugLevel > 1) {
			std::fprintf(stderr, "DEBUG: %zu/%zu = %f\n", found->second.size(), sw.cohorts.size(),
			             static_cast<double>(found->second.size()) / static_cast<double>(sw.cohorts.size()));
			std::fflush(stderr);
		}
		// Reset for each rule, since the value is read after the candidate loop and an earlier
		// jump would otherwise be taken again.
		actionJumpTo = NO_JUMP;
		bool first = true;
		uint32_t lastGlobal = 0;
		bool split = false;
		bool stopped = false;
		// Cohorts numbered from here on are the ones this rule adds during this run.
		const uint32_t firstAdded = window->cohortCounter;
		uint32_t addedToAdded = 0;
		for (;;) {
			// The list is looked up afresh on each turn, because running the rule may erase this
			// cohort from it or add entries to the map. With candidates 12, 15 and 18, the turn
			// after 12 finds 15 whether or not 12 is still there.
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
			const uint32_t counterBefore = window->cohortCounter;
			const uint32_t r = runRuleOnCohort(n, sw, *cohort, rules, intersects);
			result |= r & RESULT_RERUN;
			if (r & RESULT_SPLIT) {
				split = true;
				break;
			}
			// An added cohort comes after every other candidate, so a rule that adds a cohort next to each one it
			// added would go on for ever; no sound grammar makes a chain this long in one run. Every later run
			// would start the chain again from all the cohorts added so far, so the whole window stops.
			if (lastGlobal >= firstAdded && window->cohortCounter != counterBefore &&
			    ++addedToAdded >= ADDED_CHAIN_LIMIT) {
				printFlushedTo(errorOutput,
				               "Warning: Rule on line %u added %u cohorts next to cohorts it had added on window %u "
				               "before input line %u - stopping the window.\n",
				               rule->line, addedToAdded, sw.number, lineCount);
				stopped = true;
				break;
			}
		}
		if (statistics) {
			rule->totalTime += static_cast<double>(getTicks() - ticks);
		}
		if (split) {
			return result | RESULT_SPLIT;
		}
		if (stopped) {
			return result | RESULT_STOP;
		}
		if (actionJumpTo != NO_JUMP) {
			// A jump may go backwards. Pairs of rule and cohort already tried stay refused on the
			// way until triedRuleCohort is cleared.
			it = firstAtOrAfter(intersects, actionJumpTo);
			if (it == intersects.end()) {
				break;
			}
			continue;
		}
		// Rules that joined the list meanwhile run now only if their number is higher. If rule 7
		// brings in 3 and 9, then 9 is reached in this run and 3 has to wait for a rerun of the
		// section.
		it = firstAtOrAfter(intersects, static_cast<uint64_t>(n) + 1);
	}
	return result;
}

// The rule's own flags come before the global setting: Unsafe permits it even if Safe is set too,
// and Safe forbids it even when the global unsafe is on.
bool GrammarApplicator::removeMayTakeLast(uint32_t ruleFlags) const {
	return (ruleFlags & RuleFlag::Unsafe) || (unsafe && !(ruleFlags & RuleFlag::Safe));
}

// Filters out cohorts on which the rule cannot act, before any set matching or context test. The
// pair is recorded as tried only after all other checks pass, so a cohort refused for its present
// state can be tried later in another state.
bool GrammarApplicator::cohortMayBeTried(uint32_t ruleNumber, const Cohort& cohort, const SingleWindow& sw) {
	const Rule& rule = *grammar->ruleByNumber[ruleNumber];
	if (cohort.localNumber == 0 || (cohort.flags & (CohortFlag::Enclosed | CohortFlag::Removed)) ||
	    cohort.parent != &sw || cohort.readings.empty()) {
		return false;
	}
	// possibleSets is consulted only for rules on the main reading; a rule on a sub-reading goes
	// on to the full match.
	if (rule.subReading == 0 && !cohort.possibleSets.contains(rule.target)) {
		return false;
	}
	// With one reading there is nothing to select from, and removal is possible only if the last
	// reading may go and is not a made-up one. In the other branch a Safe UNMAP is refused, so it
	// acts only on cohorts with exactly one reading.
	if (cohort.readings.size() == 1) {
		if (rule.type == K_SELECT) {
			return false;
		}
		if ((rule.type == K_REMOVE || rule.type == K_IFF) &&
		    (cohort.readings.front()->madeUp || !removeMayTakeLast(rule.flags))) {
			return false;
		}
	}
	else if (rule.type == K_UNMAP && (rule.flags & RuleFlag::Safe)) {
		return false;
	}
	if (rule.type == K_DELIMIT && &cohort == sw.cohorts.back()) {
		return false;
	}
	const bool inside = parLeftPos != 0 && cohort.localNumber >= parLeftPos && cohort.localNumber <= parRightPos;
	if ((rule.flags & RuleFlag::EnclInner) && !inside) {
		return false;
	}
	// EnclInner takes precedence: a rule with both flags is treated as an inner rule.
	if (!(rule.flags & RuleFlag::EnclInner) && (rule.flags & RuleFlag::EnclOuter) && inside) {
		return false;
	}
	const uint32_t key = hash_uint(ruleNumber, cohort.globalNumber);
	if (triedRuleCohort.contains(key)) {
		return false;
	}
	triedRuleCohort.insert(key);
	return true;
}

bool GrammarApplicator::runRuleTests(uint32_t ruleNumber, SingleWindow& sw, Cohort& cohort) {
	Rule& rule = *grammar->ruleByNumber[ruleNumber];
	// With RememberX and no ResetX, a mark set by one test is still there for the next. Otherwise
	// each test starts with the mark on the target cohort.
	const bool keepMark = (rule.flags & RuleFlag::RememberX) && !(rule.flags & RuleFlag::ResetX);
	bool passed = true;
	for (auto it = rule.tests.begin(); it != rule.tests.end(); ++it) {
		ContextualTest* test = *it;
		if (!keepMark) {
			matching->mark = &cohort;
		}
		contexts->startTest();
		contexts->barrierHit = false;
		Cohort* origin = nullptr;
		// PassOrigin on the test overrides both the global setting and NoPassOrigin. A null origin
		// leaves the test free to pass the target cohort.
		if (!(test->pos & TestPos::PassOrigin) && (noPassOrigin || (test->pos & TestPos::NoPassOrigin))) {
			origin = &cohort;
		}
		if (contexts->runContextualTest(&sw, cohort.localNumber, test, nullptr, origin)) {
			continue;
		}
		passed = false;
		// With statistics every test runs, so that each one's counts are complete.
		if (statistics) {
			continue;
		}
		// A test that fails is likely to fail again: trying it first ends the next attempt sooner.
		if (it != rule.tests.begin() && !(rule.flags & (RuleFlag::RememberX | RuleFlag::KeepOrder))) {
			// Tests A, B, C with C failing become C, A, B. Rules that remember a mark are excluded
			// because their later tests depend on what earlier ones marked. The loop must end
			// here, as the iterator now points at the front.
			rule.tests.splice(rule.tests.begin(), rule.tests, it);
		}
		break;
	}
	return passed;
}

// Tries one rule on one cohort in two passes: the first only marks readings, the second acts on
// the marks. Matching is thus complete before any action changes the cohort. The result holds only
// RERUN and SPLIT.
uint32_t GrammarApplicator::runRuleOnCohort(uint32_t n, SingleWindow& sw, Cohort& cohort, const RuleSet& rules,
                                            RuleSet& intersects) {
	Rule& rule = *grammar->ruleByNumber[n];
	if (debugLevel > 1) {
		std::fprintf(stderr, "DEBUG: Trying cohort %u\n", cohort.localNumber);
		std::fflush(stderr);
	}
	if (!cohortMayBeTried(n, cohort, sw)) {
		return 0;
	}
	// IFF starts as REMOVE and turns into SELECT once a reading passes. If the target matches
	// readings A and B out of A, B and C, passing tests keep A and B and drop C, while failing
	// tests remove A and B.
	uint32_t type = rule.type == K_IFF ? K_REMOVE : rule.type;
	matching->regexpMatches.clear();
	readingResultCache.clear();
	matching->forgetUnification();

	ensureRuleKinds();
	const uint8_t targetType = ruleTargetTypes[n];
	const bool bypass = (targetType & SET_NOT_SHAREABLE) != 0;
	// Readings with the same hashPlain may share one result only if the target set looks at
	// nothing beyond those tags, so sets that depend on mapping tags are excluded as well.
	const bool shareResults = !(targetType & (SET_NOT_SHAREABLE | SetType::Mapping));

	// Pass 1: which readings match the target, and which of those pass the tests.
	size_t targets = 0;
	size_t passes = 0;
	bool testsReusable = false;
	bool reusedResult = false;
	for (Reading* top : cohort.readings) {
		// A reading without the sub-reading acts as itself in pass 2, so no earlier rule's flags may stay.
		top->matchedTarget = false;
		top->matchedTests = false;
		Reading* r = get_sub_reading(top, rule.subReading);
		if (!r) {
			continue;
		}
		r->matchedTarget = false;
		r->matchedTests = false;
		if ((r->mapped && isMappingType(type)) || (r->madeUp && !allowMadeUpReadings)) {
			continue;
		}
		if (shareResults) {
			auto earlier = readingResultCache.find(r->hashPlain);
			if (earlier != readingResultCache.end()) {
				r->matchedTarget = earlier->second->matchedTarget;
				r->matchedTests = earlier->second->matchedTests;
				targets += r->matchedTarget;
				passes += r->matchedTests;
				rule.numFail += !r->matchedTarget;
				rule.numMatch += r->matchedTests;
				continue;
			}
		}

		matching->beginUnification(*r);
		matching->currentTarget = nullptr;
		matching->mark = &cohort;
		if (!rule.target || !matching->doesSetMatchReading(*r, rule.target, bypass, false)) {
			++rule.numFail;
		}
		else {
			matching->currentTarget = &cohort;
			r->matchedTarget = true;
			++targets;
			bool passed = reusedResult;
			if (!testsReusable) {
				passed = runRuleTests(n, sw, cohort);
				// The tests start from the cohort, not from a reading, so one outcome serves all
				// its matching readings. It does not once unification has bound something, or with
				// a target set that depends on more than tags.
				if (!rule.tests.empty() && !bypass && !matching->unificationBound()) {
					testsReusable = true;
					reusedResult = passed;
				}
			}
			if (passed) {
				if (rule.type == K_IFF) {
					type = K_SELECT;
				}
				r->matchedTests = true;
				++passes;
				++rule.numMatch;
			}
		}
		if (readingResultCache.find(r->hashPlain) == readingResultCache.end()) {
			readingResultCache[r->hashPlain] = r;
		}
	}

	// An IFF whose target matched but whose tests all failed must go on, since that is its
	// removing case.
	if (passes == 0 && !(rule.type == K_IFF && targets > 0)) {
		// Without a matching reading the cohort leaves the rule's candidates and is not looked at
		// again until it is indexed anew. Failed tests alone keep it, because the context may
		// still change.
		if (targets == 0) {
			auto found = sw.ruleToCohorts.find(n);
			if (found != sw.ruleToCohorts.end()) {
				found->second.erase(&cohort);
			}
		}
		return 0;
	}
	if (passes == cohort.readings.size()) {
		if (type == K_SELECT) {
			return 0;
		}
		if (type == K_REMOVE && !removeMayTakeLast(rule.flags)) {
			return 0;
		}
	}

	// Pass 2: act on the readings that passed.
	const size_t liveBefore = cohort.readings.size();
	const size_t deletedBefore = cohort.deleted.size();
	const size_t delayedBefore = cohort.delayed.size();
	const bool iffRemoving = rule.type == K_IFF && type == K_REMOVE;
	toRemove.clear();
	toSelect.clear();
	actionDelimited = false;
	bool changed = false;
	// The size is read again on each turn because an action may add readings to the cohort.
	for (size_t i = 0; i < cohort.readings.size(); ++i) {
		Reading* top = cohort.readings[i];
		Reading* r = get_sub_reading(top, rule.subReading);
		if (!r) {
			// A reading without the sub-reading had both flags cleared in pass 1, so it never
			// counts as matched. Under SELECT it is therefore among the readings removed.
			r = top;
			r->matchedTarget = false;
		}
		bool matched = r->matchedTests;
		if (iffRemoving && r->matchedTarget) {
			matched = true;
			++rule.numMatch;
		}
		if (matched && debugLevel > 1) {
			std::fprintf(stderr, "DEBUG: Rule %u fired on reading %zu\n", rule.line, i);
			std::fflush(stderr);
		}
		if (dryRun) {
			if (matched) {
				r->hitBy.push_back(n);
			}
			continue;
		}
		// Brings back what this reading bound in pass 1, since matching the readings after it has
		// moved the unification state on.
		matching->resumeUnification(*r);
		if (type == K_SELECT) {
			(matched ? toSelect : toRemove).push_back(top);
			if (matched && debugLevel) {
				std::fprintf(stderr, "DEBUG: Rule %u hit cohort %u\n", rule.line, cohort.localNumber);
				std::fflush(stderr);
			}
			// The cohort is changing, so rules that failed on any cohort earlier may now succeed
			// and must be allowed another try.
			triedRuleCohort.clear();
			r->hitBy.push_back(n);
			continue;
		}
		if (!matched) {
			continue;
		}
		if (type == K_REMOVE) {
			// With UnmapLast and three matching readings, the first two are queued for removal, as
			// 0 + 1 and 1 + 1 are below 3. The third is unmapped instead, so the cohort keeps it.
			if (!(rule.flags & RuleFlag::UnmapLast) || toRemove.size() + 1 < cohort.readings.size()) {
				toRemove.push_back(top);
				r->hitBy.push_back(n);
			}
			else if (unmapReading(*r, n)) {
				changed = true;
			}
			triedRuleCohort.clear();
			if (debugLevel) {
				std::fprintf(stderr, "DEBUG: Rule %u hit cohort %u\n", rule.line, cohort.localNumber);
				std::fflush(stderr);
			}
			continue;
		}
		// The call stands to the left of the operator so that it runs for every matched reading,
		// even after an earlier one has reported a change.
		changed = performRuleAction(n, sw, cohort, *r, rules, intersects) || changed;
		if (actionDelimited || actsOnWholeCohort(type)) {
			break;
		}
	}

	// The earlier check counted only readings that passed the tests. An IFF whose tests failed can
	// still queue every reading here, and then none is removed.
	if (type == K_REMOVE && toRemove.size() == cohort.readings.size() && !removeMayTakeLast(rule.flags)) {
		toRemove.clear();
	}
	applyDisambiguation(n, cohort, type == K_REMOVE || type == K_SELECT);
	if (cohort.readings.empty()) {
		initEmptyCohort(cohort);
	}

	uint32_t result = 0;
	if (changed || cohort.readings.size() != liveBefore || cohort.deleted.size() != deletedBefore ||
	    cohort.delayed.size() != delayedBefore) {
		cohort.flags &= static_cast<uint8_t>(~CohortFlag::NumCacheValid);
		// Rules flagged NoIterate change the cohort without asking for a rerun, and with a maximum
		// of one run per section a request would be pointless.
		if (!(rule.flags & RuleFlag::NoIterate) && sectionMaxCount != 1) {
			result |= RESULT_RERUN;
		}
	}
	if (actionDelimited) {
		result |= RESULT_SPLIT;
	}
	return result;
}

void GrammarApplicator::applyDisambiguation(uint32_t ruleNumber, Cohort& cohort, bool disambiguating) {
	if (!disambiguating) {
		return;
	}
	const Rule& rule = *grammar->ruleByNumber[ruleNumber];
	if (!toRemove.empty()) {
		ReadingList& into = (rule.flags & RuleFlag::Delayed) ? cohort.delayed : cohort.deleted;
		into.insert(into.end(), toRemove.begin(), toRemove.end());
		// Each reading is swapped with the last one and popped, which may reorder the rest:
		// removing A from A, B, C leaves C, B. The readings stay owned through the deleted or
		// delayed list they were added to first.
		for (auto it = toRemove.rbegin(); it != toRemove.rend(); ++it) {
			Reading* gone = *it;
			gone->deleted = true;
			auto at = std::find(cohort.readings.begin(), cohort.readings.end(), gone);
			if (at == cohort.readings.end()) {
				continue;
			}
			std::iter_swap(at, cohort.readings.end() - 1);
			cohort.readings.pop_back();
		}
		if (debugLevel) {
			std::fprintf(stderr, "DEBUG: Rule %u hit cohort %u\n", rule.line, cohort.localNumber);
			std::fflush(stderr);
		}
	}
	if (!toSelect.empty()) {
		// toSelect was filled in the cohort's order, so this also undoes any reordering by the
		// removals above.
		cohort.readings = toSelect;
	}
}

// These actions are done once for the first matching reading, and the loop in runRuleOnCohort then
// stops. Types not listed, such as ADD, SUBSTITUTE or COPY, act on each matching reading.
bool GrammarApplicator::actsOnWholeCohort(uint32_t type) {
	switch (type) {
	case K_JUMP:
	case K_REMVARIABLE:
	case K_SETVARIABLE:
	case K_DELIMIT:
	case K_EXTERNAL_ONCE:
	case K_EXTERNAL_ALWAYS:
	case K_REMCOHORT:
	case K_ADDCOHORT_AFTER:
	case K_ADDCOHORT_BEFORE:
	case K_APPEND:
	case K_SETPARENT:
	case K_SETCHILD:
	case K_MOVE_AFTER:
	case K_MOVE_BEFORE:
	case K_SWITCH:
	case K_ADDRELATION:
	case K_SETRELATION:
	case K_REMRELATION:
	case K_ADDRELATIONS:
	case K_SETRELATIONS:
	case K_REMRELATIONS:
		return true;
	default:
		return false;
	}
}

// Every rule type other than SELECT, REMOVE and IFF acts here. An action returns whether it changed
// something; it sets actionDelimited after splitting the window and actionJumpTo to go on from another
// rule. MATCH and EXECUTE only match, and the plain ADDCOHORT, MOVE and EXTERNAL, which the grammar
// reader always turns into a directed form, do nothing.
bool GrammarApplicator::performRuleAction(uint32_t n, SingleWindow& sw, Cohort& cohort, Reading& reading,
                                          const RuleSet& rules, RuleSet& intersects) {
	switch (grammar->ruleByNumber[n]->type) {
	case K_ADD:
	case K_MAP:
	case K_REPLACE:
		return actionMapping(n, cohort, reading, rules, intersects);
	case K_UNMAP:
		if (!unmapReading(reading, n)) {
			return false;
		}
		// Cleared only when something was really unmapped; otherwise the failed tries still hold.
		triedRuleCohort.clear();
		return true;
	case K_SUBSTITUTE:
		return actionSubstitute(n, sw, cohort, reading, rules, intersects);
	case K_COPY:
		return actionCopy(n, cohort, reading, rules, intersects);
	case K_JUMP:
		return actionJump(n, reading);
	case K_REMVARIABLE:
	case K_SETVARIABLE:
		return actionVariable(n, sw, reading);
	case K_DELIMIT:
		delimitAt(sw, &cohort);
		// Makes runRuleOnCohort stop at this reading and report SPLIT, which ends the pass, since
		// positions and candidates no longer fit the shortened window.
		actionDelimited = true;
		return true;
	case K_EXTERNAL_ONCE:
	case K_EXTERNAL_ALWAYS:
		return actionExternal(n, sw, rules, intersects);
	case K_REMCOHORT:
		return actionRemCohort(n, sw, cohort, rules, intersects);
	case K_ADDCOHORT_AFTER:
	case K_ADDCOHORT_BEFORE:
		return actionAddCohort(n, sw, cohort, reading, rules, intersects);
	case K_APPEND:
		return actionAppend(n, cohort, rules, intersects);
	case K_SETPARENT:
	case K_SETCHILD:
		return actionAttach(n, cohort, reading);
	case K_MOVE_AFTER:
	case K_MOVE_BEFORE:
	case K_SWITCH:
		return actionMove(n, sw, cohort);
	case K_ADDRELATION:
	case K_SETRELATION:
	case K_REMRELATION:
	case K_ADDRELATIONS:
	case K_SETRELATIONS:
	case K_REMRELATIONS:
		return actionRelation(n, cohort, reading);
	default:
		return false;
	}
}

}  // namespace TRX
