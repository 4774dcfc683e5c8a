// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include <unicode/ustdio.h>

#include "base/sorted_vector.hpp"
#include "base/types.hpp"
#include "grammar/Tag.hpp"
#include "grammar/TagTrie.hpp"

namespace TRX {

class Grammar;

namespace SetType {
constexpr uint8_t Any = 0x01;
constexpr uint8_t Special = 0x02;
constexpr uint8_t TagUnify = 0x04;
constexpr uint8_t SetUnify = 0x08;
constexpr uint8_t ChildUnify = 0x10;
constexpr uint8_t Mapping = 0x20;
constexpr uint8_t Used = 0x40;
constexpr uint8_t Static = 0x80;
}  // namespace SetType

class Set {
public:
	// Levels of member sets a set may have below it: matching walks them recursively, and binary
	// grammars with deeper ones are refused.
	static constexpr uint32_t MAX_NESTING = 999;

	uint8_t type = 0;
	uint32_t line = 0;
	uint32_t hash = 0;
	uint32_t number = 0;
	uint32_t numFail = 0;
	uint32_t numMatch = 0;
	// Levels of member sets below this one (0 for a set of tags), counted when the grammar added it.
	uint32_t nesting = 0;
	// The mark of the last walk over member sets that reached this set (see set_walk.hpp).
	uint32_t walkMark = 0;
	double totalTime = 0;
	U16String name;
	trie_t trie;
	trie_t trieSpecial;
	sorted_vector<Tag*, compare_Tag> ffTags;
	std::vector<uint32_t> setOps;
	std::vector<uint32_t> sets;

	static UFILE* dump_hashes_out;

	Set() = default;
	Set(const Set&) = delete;
	Set& operator=(const Set&) = delete;
	~Set();

	uint32_t rehash();
	// The content hash of a set of tags with these tries, as rehash gives it.
	static uint32_t tagsHash(const trie_t& trie, const trie_t& trieSpecial);
	// The content hash of a set of just this combination of tags, in this order.
	static uint32_t combinationHash(const TagVector& tags);
	// Type bits of this set and of every set under it, from their tags.
	void reindex(Grammar& grammar);
	// Type bits of this set alone, from its tags and its members' type bits as they stand.
	void reindexFromMembers(const Grammar& grammar);
	void markUsed(Grammar& grammar);
	void setName(uint32_t seed = 0);
	// Keeps setName(0) unambiguous between the seed and the text overloads.
	void setName(int seed) {
		setName(static_cast<uint32_t>(seed));
	}
	void setName(const U16String& text);
	void setName(const UChar* text);
	// The tags of the one entry of a set of tags that holds exactly one, in trie order; empty when it holds
	// none or several, or is made of other sets.
	TagVector onlyEntry() const;
	bool empty() const;
	void resetStatistics();
};

}  // namespace TRX
