// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <unordered_map>

#include "grammar/TagTrie.hpp"

namespace TRX {

class ContextualTest;
class Grammar;
class Rule;
class Tag;

// Finds the rules whose contextual tests may hand state on to each other: unification ($$, &&),
// groups that regular expressions capture (which varstring tags and the rule's action read in capture
// order), the cohort a test marks (X) or attaches to (A), and what reads those. Such a rule's result
// depends on the order its tests run in, so they must keep the written one. What it learnt about a
// set is kept for the next rule.
class TestStateFinder {
public:
	explicit TestStateFinder(const Grammar& grammar)
	  : grammar(grammar) {
	}

	bool testsShareState(const Rule& rule);

private:
	const Grammar& grammar;
	// Sets looked at, and whether they hold state; a set being looked at counts as holding none, so
	// that sets naming each other end the walk.
	std::unordered_map<uint32_t, bool> known;

	bool inTest(const ContextualTest* test);
	bool inSet(uint32_t hash);
	bool setHoldsState(uint32_t hash);
	bool inTrie(const trie_t& trie);
	bool inTag(const Tag& tag);
};

}  // namespace TRX
