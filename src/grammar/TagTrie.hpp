// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "grammar/Tag.hpp"

namespace TRX {

class Grammar;
struct trie_node_t;

// Tags one entry of a trie may combine: the trie walks recurse once per tag, and binary grammars
// with deeper tries are refused.
constexpr size_t TRIE_MAX_DEPTH = 1024;

// One level of a tag trie, sorted by tag hash.
using trie_t = boost::container::flat_map<Tag*, trie_node_t, compare_Tag>;
using TagVector = std::vector<Tag*>;
using TagVectorSet = std::set<TagVector>;

// Plain data: levels move nodes around freely, so the child level is freed by trie_delete, not here.
struct trie_node_t {
	bool terminal = false;
	trie_t* trie = nullptr;
};

bool trie_insert(trie_t& trie, const TagVector& tags, size_t i = 0);

// Appends every tag, pre-order (entry, then its child level).
template<typename Out>
void trie_getTagList(const trie_t& trie, Out& out) {
	for (const auto& kv : trie) {
		out.push_back(kv.first);
		if (kv.second.trie) {
			trie_getTagList(*kv.second.trie, out);
		}
	}
}

void trie_getTags(const trie_t& trie, TagVectorSet& out, TagVector& path);
void trie_getTagsOrdered(const trie_t& trie, TagVectorSet& out, TagVector& path);
TagVectorSet trie_getTagsOrdered(const trie_t& trie);
void trie_indexToSet(const trie_t& trie, Grammar& grammar, uint32_t setHash);
void trie_indexToRule(const trie_t& trie, Grammar& grammar, uint32_t ruleNumber);
void trie_markused(trie_t& trie);
uint8_t trie_reindex(const trie_t& trie);
uint32_t trie_rehash(const trie_t& trie);
void trie_delete(trie_t& trie);

}  // namespace TRX
