// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>

#include "base/interval_vector.hpp"

namespace TRX {

class Cohort;
class Reading;
class Rule;
class SingleWindow;
struct RuleKind;

// One rule being applied to one cohort of one window: what the rule engine hands every action.
struct RuleRun {
	const Rule& rule;
	// The row of the rule's type: what the rule does.
	const RuleKind& kind;
	// The rule's number, an index of Grammar.ruleByNumber.
	uint32_t number;
	SingleWindow& window;
	Cohort& cohort;
	// The reading acted on; null before the engine's second pass reaches one.
	Reading* reading;
	// The rules of the running section, and its work list, which actions that make new candidates extend.
	const interval_vector<uint32_t>& rules;
	interval_vector<uint32_t>& intersects;
};

}  // namespace TRX
