// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/RuleExamples.hpp"

namespace TRX {

// Grows the table to the highest rule number recorded and drops examples past perRule; lookups
// beyond the table return one shared empty list.
void RuleExamples::record(uint32_t rule, RuleExample example) {
	if (rule >= byRule.size()) {
		byRule.resize(rule + 1);
	}
	if (byRule[rule].size() < perRule) {
		byRule[rule].push_back(std::move(example));
	}
}

const std::vector<RuleExample>& RuleExamples::of(uint32_t rule) const {
	static const std::vector<RuleExample> none;
	return rule < byRule.size() ? byRule[rule] : none;
}

}  // namespace TRX
