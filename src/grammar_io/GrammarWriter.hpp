// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>

#include <unicode/ustdio.h>

#include "base/flat_unordered_set.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"

namespace TRX {

// Writes a loaded grammar back out in the textual rule language, optionally with the match
// counts and times of a grammar run as comment lines.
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
	void printSet(UFILE* output, const Set& set);
	void printRule(UFILE* output, const Rule& rule);
	// WITH: its rules in braces after its tests.
	void printRuleBlock(UFILE* output, const Rule& rule);
	void printCopyCohortSets(UFILE* output, const Rule& rule);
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

	// Pieces of printSet and printContextualTest.
	void printList(UFILE* output, const Set& set);
	void printSetExpression(UFILE* output, const Set& set);
	void printPosition(UFILE* output, const ContextualTest& test);
	void printTestBody(UFILE* output, const ContextualTest& test);
	void printRuleGroup(UFILE* output, const char* header, int32_t section);
};

}  // namespace TRX
