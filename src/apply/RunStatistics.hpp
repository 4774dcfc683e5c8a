// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace TRX {

class Grammar;
class Set;

// The match counts and times of an applicator's runs: per rule, per contextual test and, with
// statistics on, per set, and the time spent applying. They are kept here rather than in the
// grammar, so that applicators sharing a grammar never write to it; mergeInto adds them to the
// grammar's own fields (what GrammarWriter writes with statistics) when the host asks.
class RunStatistics {
public:
	struct Counts {
		uint32_t numMatch = 0;
		uint32_t numFail = 0;
		double totalTime = 0;
	};

	// Ticks spent in runGrammarOnText since the last merge.
	double totalTime = 0;

	// By rule number.
	Counts& rule(uint32_t number) {
		return grown(rules, number);
	}

	// By test number (tests a grammar registers are numbered from 1).
	Counts& test(uint32_t number) {
		return grown(tests, number);
	}

	// By set hash.
	Counts& set(const Set& set);

	// What was counted for a rule or a test; zero counts when nothing was.
	Counts ruleCounts(uint32_t number) const {
		return number < rules.size() ? rules[number] : Counts();
	}
	Counts testCounts(uint32_t number) const {
		return number < tests.size() ? tests[number] : Counts();
	}

	// Adds everything counted so far to the grammar's rules, tests and sets, then starts from zero.
	void mergeInto(Grammar& grammar);
	// Adds another applicator's (or run's) counts to these.
	void add(const RunStatistics& other);

private:
	std::vector<Counts> rules;
	std::vector<Counts> tests;
	std::unordered_map<uint32_t, Counts> sets;

	static Counts& grown(std::vector<Counts>& counts, uint32_t index) {
		if (index >= counts.size()) {
			counts.resize(index + 1);
		}
		return counts[index];
	}
};

}  // namespace TRX
