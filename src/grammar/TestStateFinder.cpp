// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/TestStateFinder.hpp"

#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar/TagTrie.hpp"

namespace TRX {

namespace {

// Decides whether a rule's tests hand state on by descending from the tests into their sets, tries
// and tags, stopping at the first hit. One stateful tag deep in a member set is therefore enough
// to mark the whole rule. Answers are cached by set hash across tests and rules, so a set changed
// after it was looked at still gets its old answer.
constexpr uint64_t STATEFUL_POSITIONS = TestPos::MarkSet | TestPos::MarkJump | TestPos::Attach;
constexpr uint32_t STATEFUL_TAGS = TagType::Varstring | TagType::VarstringTag | TagType::Mark | TagType::AttachTo;
constexpr uint8_t UNIFYING_SETS = SetType::TagUnify | SetType::SetUnify | SetType::ChildUnify;

}  // namespace

bool TestStateFinder::testsShareState(const Rule& rule) {
	for (const ContextualTest* test : rule.tests) {
		if (inTest(test)) {
			return true;
		}
	}
	return false;
}

// A null test holds no state, so templates and links can be passed on unchecked.
bool TestStateFinder::inTest(const ContextualTest* test) {
	if (!test) {
		return false;
	}
	if ((test->pos & STATEFUL_POSITIONS) || inSet(test->target) || inSet(test->barrier) || inSet(test->cbarrier)) {
		return true;
	}
	for (const ContextualTest* alternative : test->ors) {
		if (inTest(alternative)) {
			return true;
		}
	}
	return inTest(test->tmpl) || inTest(test->linked);
}

bool TestStateFinder::inSet(uint32_t hash) {
	if (hash == 0) {
		return false;
	}
	auto [at, fresh] = known.try_emplace(hash, false);
	if (!fresh) {
		return at->second;
	}
	const bool stateful = setHoldsState(hash);
	// Stored through a new lookup, since the walk may have added entries and rehashed the map,
	// which invalidates `at`.
	known[hash] = stateful;
	return stateful;
}

bool TestStateFinder::setHoldsState(uint32_t hash) {
	const Set* set = grammar.findSetByContents(hash);
	if (!set) {
		return false;
	}
	if ((set->type & UNIFYING_SETS) || inTrie(set->trie) || inTrie(set->trieSpecial)) {
		return true;
	}
	for (uint32_t member : set->sets) {
		if (inSet(member)) {
			return true;
		}
	}
	return false;
}

bool TestStateFinder::inTrie(const trie_t& trie) {
	for (const auto& [tag, node] : trie) {
		if (inTag(*tag) || (node.trie && inTrie(*node.trie))) {
			return true;
		}
	}
	return false;
}

// A regular expression captures when it has a group; "(?:" groups are counted too, which only keeps a
// rule's order where it need not.
bool TestStateFinder::inTag(const Tag& tag) {
	if (tag.type & STATEFUL_TAGS) {
		return true;
	}
	if ((tag.type & TagType::Regexp) && tag.tagString.find(u'(') != U16String::npos) {
		return true;
	}
	if (tag.type & TagType::SetRef) {
		// The tag string gives the set's name; going on through inSet with the set's own hash
		// shares the cache and ends loops that run through tags.
		const Set* named = grammar.getSet(hash_value(tag.tagString));
		return named && inSet(named->hash);
	}
	return false;
}

}  // namespace TRX
