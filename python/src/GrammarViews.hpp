// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "grammar/Grammar.hpp"

namespace trxpy {

// A section as a user names it: its 1-based number (what `sections=` counts), or the keyword of
// the rules outside the numbered sections ("BEFORE-SECTIONS", "AFTER-SECTIONS", "NULL-SECTION").
using SectionName = std::variant<uint32_t, std::string>;

// What tools see of a rule: the rules of a grammar, and the rules that acted on a reading.
struct RuleInfo {
	uint32_t number = 0;  // the engine's index, the order of the grammar text
	std::optional<std::string> name;
	std::string keyword;
	uint32_t line = 0;
	SectionName section;
};

// What tools see of a set the grammar names.
struct SetInfo {
	std::string name;
	uint32_t line = 0;
	bool used = false;
};

// By rule number; null where the grammar has no rule of that number.
std::vector<std::shared_ptr<RuleInfo>> describeRules(const TRX::Grammar& grammar);

// The sets the grammar text defines, in the order of their lines (a binary grammar keeps no names).
std::vector<SetInfo> describeSets(const TRX::Grammar& grammar);

}  // namespace trxpy
