// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/TagTrie.hpp"

#include <algorithm>

#include "base/hash.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"

namespace TRX {

namespace {

// Stores tag combinations as paths through nested tries and walks them to list, index, mark,
// classify and hash their tags. Insertion keeps a node either terminal or the parent of a deeper
// level, so no stored combination is a prefix of another and listing can stop at a terminal node.
// Deeper levels are allocated on insertion and released through trie_delete.
void deleteChild(trie_node_t& node) {
	if (node.trie == nullptr) {
		return;
	}
	trie_delete(*node.trie);
	delete node.trie;
	node.trie = nullptr;
}

}  // namespace

// Returns true only when the combination was stored. With A stored, both A and A B are refused;
// when no tags remain from i on, the result is false and nothing changes.
bool trie_insert(trie_t& trie, const TagVector& tags, size_t i) {
	trie_t* level = &trie;
	for (size_t j = i; j < tags.size(); ++j) {
		trie_node_t& node = (*level)[tags[j]];
		if (node.terminal) {
			return false;
		}
		if (j + 1 == tags.size()) {
			node.terminal = true;
			// Storing A drops a stored A B, since the shorter combination ends here.
			deleteChild(node);
			return true;
		}
		if (node.trie == nullptr) {
			node.trie = new trie_t;
		}
		level = node.trie;
	}
	return false;
}

void trie_getTags(const trie_t& trie, TagVectorSet& out, TagVector& path) {
	for (const auto& [tag, node] : trie) {
		path.push_back(tag);
		if (node.terminal) {
			// Sorting a copy keeps path in trie order, which the matching pop_back needs.
			TagVector sorted = path;
			std::sort(sorted.begin(), sorted.end(), compare_TagNumber());
			out.insert(std::move(sorted));
		}
		else if (node.trie) {
			trie_getTags(*node.trie, out, path);
		}
		path.pop_back();
	}
}

void trie_getTagsOrdered(const trie_t& trie, TagVectorSet& out, TagVector& path) {
	for (const auto& [tag, node] : trie) {
		path.push_back(tag);
		if (node.terminal) {
			out.insert(path);
		}
		else if (node.trie) {
			trie_getTagsOrdered(*node.trie, out, path);
		}
		path.pop_back();
	}
}

TagVectorSet trie_getTagsOrdered(const trie_t& trie) {
	TagVectorSet out;
	TagVector path;
	trie_getTagsOrdered(trie, out, path);
	return out;
}

void trie_indexToSet(const trie_t& trie, Grammar& grammar, uint32_t setHash) {
	for (const auto& [tag, node] : trie) {
		grammar.indexTagToSet(tag->hash, setHash);
		if (node.trie) {
			trie_indexToSet(*node.trie, grammar, setHash);
		}
	}
}

void trie_indexToRule(const trie_t& trie, Grammar& grammar, uint32_t ruleNumber) {
	for (const auto& [tag, node] : trie) {
		grammar.indexTagToRule(tag->hash, ruleNumber);
		if (node.trie) {
			trie_indexToRule(*node.trie, grammar, ruleNumber);
		}
	}
}

void trie_markused(trie_t& trie) {
	for (auto& [tag, node] : trie) {
		tag->markUsed();
		if (node.trie) {
			trie_markused(*node.trie);
		}
	}
}

uint8_t trie_reindex(const trie_t& trie) {
	uint8_t type = 0;
	for (const auto& [tag, node] : trie) {
		if (tag->type & TagType::Special) {
			type |= SetType::Special;
		}
		if (tag->type & TagType::Mapping) {
			type |= SetType::Mapping;
		}
		if (node.trie) {
			type |= trie_reindex(*node.trie);
		}
	}
	return type;
}

uint32_t trie_rehash(const trie_t& trie) {
	uint32_t h = 0;
	for (const auto& [tag, node] : trie) {
		// A deeper level's hash follows its tag's; terminal flags are not hashed.
		h = hash_uint(tag->hash, h);
		if (node.trie) {
			h = hash_uint(trie_rehash(*node.trie), h);
		}
	}
	return h;
}

void trie_delete(trie_t& trie) {
	for (auto& kv : trie) {
		// The top level keeps its tags; child pointers become null, so a second call frees nothing
		// twice.
		deleteChild(kv.second);
	}
}

}  // namespace TRX
