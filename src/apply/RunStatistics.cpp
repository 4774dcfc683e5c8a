// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/RunStatistics.hpp"

#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"

namespace TRX {

namespace {

// Sums match counts and times into the grammar or into another run's statistics, through one
// template that needs only the same three field names. Merging empties these statistics, so a
// repeated merge counts nothing twice. Entries with no counterpart in the grammar are dropped by
// that reset.
template<typename Counted>
void addTo(Counted& into, const RunStatistics::Counts& counts) {
	into.numMatch += counts.numMatch;
	into.numFail += counts.numFail;
	into.totalTime += counts.totalTime;
}

}  // namespace

RunStatistics::Counts& RunStatistics::set(const Set& set) {
	return sets[set.hash];
}

void RunStatistics::mergeInto(Grammar& grammar) {
	for (size_t i = 0; i < rules.size() && i < grammar.ruleByNumber.size(); ++i) {
		if (Rule* rule = grammar.ruleByNumber[i]) {
			addTo(*rule, rules[i]);
		}
	}
	// Test numbers start at 1 but contextsList at 0, so test 3 is contextsList[2]; slot 0 is not
	// merged.
	for (size_t number = 1; number < tests.size() && number <= grammar.contextsList.size(); ++number) {
		if (ContextualTest* test = grammar.contextsList[number - 1]) {
			addTo(*test, tests[number]);
		}
	}
	for (const auto& [hash, counts] : sets) {
		if (Set* set = grammar.findSetByContents(hash)) {
			addTo(*set, counts);
		}
	}
	grammar.totalTime += totalTime;
	*this = RunStatistics();
}

void RunStatistics::add(const RunStatistics& other) {
	for (size_t i = 0; i < other.rules.size(); ++i) {
		// Going through rule() grows this table when the other one is longer.
		addTo(rule(static_cast<uint32_t>(i)), other.rules[i]);
	}
	for (size_t i = 0; i < other.tests.size(); ++i) {
		addTo(test(static_cast<uint32_t>(i)), other.tests[i]);
	}
	for (const auto& [hash, counts] : other.sets) {
		addTo(sets[hash], counts);
	}
	totalTime += other.totalTime;
}

}  // namespace TRX
