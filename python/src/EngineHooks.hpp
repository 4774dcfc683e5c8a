// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// The module's only reach past the applicator's public settings and runGrammarOnText: a hook on
// the windows it writes, the text of the tags it knows, and the match statistics of its runs.
// Everything that depends on where the engine keeps these is here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apply/GrammarApplicator.hpp"
#include "apply/RunStatistics.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Tag.hpp"
#include "runtime/SingleWindow.hpp"

namespace trxpy {

// The library's applicator, telling its host about each window it writes: before (anything
// written since the last window is not part of this one) and after it is written (the window is
// still whole then, and freed right after).
class HookedApplicator : public TRX::GrammarApplicator {
public:
	using TRX::GrammarApplicator::GrammarApplicator;

	std::function<void()> beforeWindow;
	std::function<void(const TRX::SingleWindow&)> afterWindow;

	void printSingleWindow(TRX::SingleWindow* window, UFILE* output) override;

	// The tag of a hash in the stream, null for a hash no tag has.
	const TRX::Tag* findTag(uint32_t hash) const;
};

// Match counts and time of one rule or contextual test.
struct Counts {
	uint32_t matched = 0;
	uint32_t failed = 0;
	double time = 0;
};

struct TestFigures {
	uint32_t line = 0;
	Counts counts;
};

struct RuleFigures {
	uint32_t number = 0;
	Counts counts;
	// The rule's contextual tests in the order of the grammar text, LINKed parts and OR
	// alternatives included.
	std::vector<TestFigures> tests;
};

// The figures behind the profile, for every rule of the grammar, in rule number order, as counted
// in `counted` (the runs of one applicator: the grammar itself is never written while applying).
std::vector<RuleFigures> ruleStatistics(const TRX::Grammar& grammar, const TRX::RunStatistics& counted);

}  // namespace trxpy
