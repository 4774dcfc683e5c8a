// SPDX-License-Identifier: LGPL-3.0-or-later
#include "GrammarViews.hpp"

#include <algorithm>

#include "Text.hpp"
#include "base/Strings.hpp"

namespace trxpy {

namespace {

SectionName sectionName(int32_t section) {
	switch (section) {
	case TRX::SECTION_BEFORE: return std::string("BEFORE-SECTIONS");
	case TRX::SECTION_AFTER: return std::string("AFTER-SECTIONS");
	case TRX::SECTION_NULL: return std::string("NULL-SECTION");
	default: return static_cast<uint32_t>(section + 1);
	}
}

// Rules the author left unnamed may carry a name the reader made up, as the grammar writer knows.
std::optional<std::string> ruleName(const TRX::Rule& rule) {
	if (!rule.name || !rule.name[0]) {
		return std::nullopt;
	}
	const std::u16string name(rule.name);
	if (name.rfind(u"_R_", 0) == 0) {
		return std::nullopt;
	}
	return toUtf8(name);
}

// Names the reader gives sets itself (for inline sets, and the delimiters) begin with an underscore.
bool authorNamed(const TRX::Set& set) {
	return !set.name.empty() && set.name[0] != u'_';
}

}  // namespace

std::vector<std::shared_ptr<RuleInfo>> describeRules(const TRX::Grammar& grammar) {
	std::vector<std::shared_ptr<RuleInfo>> rules;
	for (const TRX::Rule* rule : grammar.ruleByNumber) {
		if (!rule) {
			rules.emplace_back();
			continue;
		}
		const std::string keyword = rule->type < TRX::KEYWORDS_COUNT ? toUtf8(TRX::keywords[rule->type]) : "";
		rules.push_back(std::make_shared<RuleInfo>(
		    RuleInfo{rule->number, ruleName(*rule), keyword, rule->line, sectionName(rule->section)}));
	}
	return rules;
}

std::vector<SetInfo> describeSets(const TRX::Grammar& grammar) {
	std::vector<SetInfo> sets;
	for (const auto& [hash, set] : grammar.setsByContents) {
		if (authorNamed(*set)) {
			sets.push_back({toUtf8(set->name), set->line,
			                (set->type & TRX::SetType::Used) != 0});
		}
	}
	std::sort(sets.begin(), sets.end(), [](const SetInfo& a, const SetInfo& b) {
		return a.line != b.line ? a.line < b.line : a.name < b.name;
	});
	return sets;
}

}  // namespace trxpy
