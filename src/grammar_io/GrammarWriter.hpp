// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <unicode/ustdio.h>

#include "base/flat_unordered_set.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar/TagTrie.hpp"

namespace TRX {

// Writes a loaded grammar back out in the textual rule language, optionally with the match
// counts and times of a grammar run as comment lines. The text reads back into a grammar that
// applies the same way, and writing that grammar gives the same text again.
class GrammarWriter {
public:
	bool statistics = false;
	UFILE* uxStderr = nullptr;
	Grammar* grammar = nullptr;
	// Content hashes of the sets written since the last writeGrammar began.
	flat_unordered_set<uint32_t> printedSets;

	GrammarWriter(Grammar& grammar, UFILE* uxStderr);

	// Writes the whole grammar; returns 0. Ends the process on a null output or a binary grammar.
	int writeGrammar(UFILE* output);
	// Writes the set once, after the sets it refers to.
	void printSet(UFILE* output, const Set& set);
	void printRule(UFILE* output, const Rule& rule);
	// WITH: its rules in braces after its tests.
	void printRuleBlock(UFILE* output, const Rule& rule);
	void printContextualTest(UFILE* output, const ContextualTest& test);
	void printTag(UFILE* output, const Tag& tag);

	// The steps of writeGrammar, in the order it runs them.
	void printHeader(UFILE* output);
	void renameGeneratedSets();
	void printUsedSets(UFILE* output);
	void printTemplates(UFILE* output);
	void printRules(UFILE* output);

	// Lookups by the identities stored in rules, tests and sets; null when nothing is found.
	const Set* findSet(uint32_t hash) const;
	const Tag* findTag(uint32_t hash) const;

private:
	// The anchors to write, by the number of the rule they stand before.
	using WrittenAnchors = std::set<std::pair<uint32_t, U16String>>;

	// The used sets of one tag combination, by content hash: a combination written inside another set is
	// written as such a set's name, else reading the text back would give that set a generated name.
	std::map<uint32_t, const Set*> setsOfOneCombination;
	// The first combination written in parentheses, by its content hash as a set of its own.
	std::map<uint32_t, TagVector> writtenOrders;

	// Pieces of printHeader.
	void printParentheses(UFILE* output);
	void printPreferredTargets(UFILE* output);

	// Pieces of printSet (GrammarWriter_sets.cpp).
	void collectSetsOfOneCombination();
	// The used set that this combination reads back as, other than `inside`; null when none.
	const Set* setOfOneCombination(const TagVector& entry, const Set& inside) const;
	std::vector<const Set*> setsReferredTo(const Set& set) const;
	void printList(UFILE* output, const Set& set);
	void printCombinations(UFILE* output, const Set& set);
	const TagVector& writtenOrder(const TagVector& entry);
	void printSetExpression(UFILE* output, const Set& set);
	void printSetName(UFILE* output, uint32_t hash);
	U16String writtenName(const Set& set) const;

	// Pieces of printRules and printRule (GrammarWriter_rules.cpp).
	void enterSection(UFILE* output, int32_t section, int32_t& current, int32_t& sectionsWritten);
	void printAnchors(UFILE* output, const WrittenAnchors& anchors, uint32_t ruleNumber);
	WrittenAnchors writtenAnchors() const;
	void printOptions(UFILE* output, const Rule& rule, uint32_t leftOut);
	void printRuleSets(UFILE* output, const Rule& rule, const RuleKind& kind);
	void printDependencyPart(UFILE* output, const Rule& rule, const RuleKind& kind);
	void printCommand(UFILE* output, const Rule& rule);

	// Pieces of printContextualTest (GrammarWriter_tests.cpp).
	void printTestBody(UFILE* output, const ContextualTest& test);
	void printAlternatives(UFILE* output, const ContextualTest& test);
	void printTemplateReference(UFILE* output, const ContextualTest& test);
	void printBarriers(UFILE* output, const ContextualTest& test);
	void printPosition(UFILE* output, const ContextualTest& test);
	void printTemplateName(UFILE* output, const ContextualTest& tmpl);

	// A comment line of counts, "#<label> Matched: ..."; only with statistics.
	void printCounts(UFILE* output, const char* label, uint32_t numMatch, uint32_t numFail, double totalTime);
};

}  // namespace TRX
