// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/types.hpp"

namespace TRX {

// A cohort where a rule acted: its window, its word form and its live readings just before and just
// after, each as the stream writes a reading (without dependency, relation and trace tags).
struct RuleExample {
	uint32_t window = 0;
	U16String form;
	std::vector<U16String> before;
	std::vector<U16String> after;
};

// The first few places where each rule acted, for the profile page; kept only when a host asks.
class RuleExamples {
public:
	explicit RuleExamples(size_t perRule)
	  : perRule(perRule) {
	}

	bool wants(uint32_t rule) const {
		return rule >= byRule.size() || byRule[rule].size() < perRule;
	}
	void record(uint32_t rule, RuleExample example);
	// The examples of the rule, in the order the run found them; empty when it never acted.
	const std::vector<RuleExample>& of(uint32_t rule) const;

private:
	size_t perRule;
	std::vector<std::vector<RuleExample>> byRule;
};

}  // namespace TRX
