// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/StatementKeyword.hpp"

#include <algorithm>
#include <vector>

#include "grammar/RuleKind.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX {

namespace {

using P = TextualParser;

// The statements that are no rules; the rules come from the rule kinds.
const StatementKeyword otherStatements[] = {
	{K_DELIMITERS, &P::parseDelimiters, false, nullptr},
	{K_SOFT_DELIMITERS, &P::parseDelimiters, true, nullptr},
	{K_MAPPING_PREFIX, &P::parseMappingPrefix, true, nullptr},
	{K_PREFERRED_TARGETS, &P::parsePreferredTargets, true, nullptr},
	{K_STATIC_SETS, &P::parseStaticSets, false, nullptr},
	{K_SETS, &P::parseSetsHeader, false, nullptr},
	{K_LIST, &P::parseListStatement, false, nullptr},
	{K_SET, &P::parseSetStatement, false, nullptr},
	{K_MAPPINGS, &P::parseSectionHeader, false, nullptr},
	{K_CORRECTIONS, &P::parseSectionHeader, false, nullptr},
	{K_BEFORE_SECTIONS, &P::parseSectionHeader, true, nullptr},
	{K_SECTION, &P::parseSectionHeader, false, nullptr},
	{K_CONSTRAINTS, &P::parseSectionHeader, false, nullptr},
	{K_AFTER_SECTIONS, &P::parseSectionHeader, true, nullptr},
	{K_NULL_SECTION, &P::parseSectionHeader, false, nullptr},
	{K_SUBREADINGS, &P::parseSubReadings, false, nullptr},
	{K_ANCHOR, &P::parseAnchor, false, nullptr},
	{K_PLACEHOLDER, &P::parseInclude, false, &P::includeKeyword},
	{K_TEMPLATE, &P::parseTemplate, false, nullptr},
	{K_PLACEHOLDER, &P::parseParentheses, false, &P::parenthesesKeyword},
	{K_PLACEHOLDER, &P::parseOptions, false, &P::optionsKeyword},
	{K_PLACEHOLDER, &P::parseListTags, true, &P::listTagsKeyword},
	{K_PLACEHOLDER, &P::parseCommandArgs, false, &P::commandArgsKeyword},
};

// Joins the fixed table with one row for each rule kind that can be written. Those rows share
// parseRule, which learns from the key which kind it is reading.
std::vector<StatementKeyword> allStatements() {
	std::vector<StatementKeyword> all(std::begin(otherStatements), std::end(otherStatements));
	for (const RuleKind& kind : ruleKinds()) {
		if (kind.isWritten()) {
			all.push_back({kind.type, &P::parseRule, false, nullptr});
		}
	}
	// Keywords are matched as prefixes, so SETPARENT must be tried before SET and ADDRELATIONS before ADDRELATION.
	std::stable_sort(all.begin(), all.end(), [](const StatementKeyword& a, const StatementKeyword& b) {
		// Length alone is enough, since a keyword can begin only a longer one; the stable sort
		// keeps table order among equal lengths.
		return a.text().size() > b.text().size();
	});
	return all;
}

}  // namespace

// Building the list on the first call lets the sort read strings defined in other source files,
// such as includeKeyword, after they are constructed; a call from a static initialiser would lose
// that guarantee. The vector does not change afterwards, so the span and the pointers from
// statementAt stay valid.
std::span<const StatementKeyword> statementKeywords() {
	static const std::vector<StatementKeyword> all = allStatements();
	return all;
}

// The first match wins, which is right only because of the longest-first order. Rows with
// K_PLACEHOLDER are matched by their own text, as the key does not tell them apart.
const StatementKeyword* statementAt(const UChar* p) {
	for (const StatementKeyword& statement : statementKeywords()) {
		if (TextualParser::isKeyword(p, statement.text(), statement.allowUnderscore)) {
			return &statement;
		}
	}
	return nullptr;
}

}  // namespace TRX
