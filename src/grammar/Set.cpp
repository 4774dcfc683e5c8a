// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/Set.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/hash.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/set_walk.hpp"

namespace TRX {

// Derives a set's content hash, type bits, use marks and name from its contents. Hashing reads the
// two tag tries when sets is empty, and otherwise the member hashes and operators. Members are
// held as hashes and looked up in the grammar, so type bits and use marks spread through walks
// over it.
UFILE* Set::dump_hashes_out = nullptr;

namespace {

constexpr uint8_t UnifyBits = SetType::TagUnify | SetType::SetUnify | SetType::ChildUnify;

}  // namespace

Set::~Set() {
	trie_delete(trie);
	trie_delete(trieSpecial);
}

// An empty trie adds nothing, so the same tags hash alike whichever of the two tries alone holds
// them.
uint32_t Set::tagsHash(const trie_t& trie, const trie_t& trieSpecial) {
	uint32_t h = hash_uint(3499, 0);
	if (!trie.empty()) {
		h = hash_uint(trie_rehash(trie), h);
	}
	if (!trieSpecial.empty()) {
		h = hash_uint(trie_rehash(trieSpecial), h);
	}
	return h;
}

uint32_t Set::combinationHash(const TagVector& tags) {
	const bool special =
		std::any_of(tags.begin(), tags.end(), [](const Tag* tag) { return (tag->type & TagType::Special) != 0; });
	trie_t path;
	const trie_t none;
	trie_insert(path, tags);
	const uint32_t h = special ? tagsHash(none, path) : tagsHash(path, none);
	trie_delete(path);
	return h;
}

uint32_t Set::rehash() {
	uint32_t h = 0;
	if (sets.empty()) {
		h = tagsHash(trie, trieSpecial);
	}
	else {
		h = hash_uint(2683, 0);
		// Members are hashed in stored order, and before the operators.
		for (uint32_t x : sets) {
			h = hash_uint(x, h);
		}
		for (uint32_t o : setOps) {
			h = hash_uint(o, h);
		}
		// $$X and &&X wrap the same set; only the kind of unification tells them apart.
		if (type & SetType::SetUnify) {
			h = hash_uint(SetType::SetUnify, h);
		}
	}
	hash = h;
	if (dump_hashes_out) {
		u_fprintf(dump_hashes_out, sets.empty() ? "DEBUG: Hash %u for set %S (LIST)\n" : "DEBUG: Hash %u for set %S (SET)\n",
		          hash, name.c_str());
	}
	return hash;
}

void Set::reindex(Grammar& grammar) {
	// Members come first because a set's bits are built from its members' finished bits.
	walkSetsMembersFirst(
	  grammar, this, [](Set*) { return true; }, [&grammar](Set* set) { set->reindexFromMembers(grammar); });
}

void Set::reindexFromMembers(const Grammar& grammar) {
	// Mapping is not cleared here, so once set it stays.
	type &= static_cast<uint8_t>(~(SetType::Special | SetType::ChildUnify));
	type |= trie_reindex(trie);
	type |= trie_reindex(trieSpecial);

	for (uint32_t x : sets) {
		const Set* sub = grammar.findSetByContents(x);
		if (sub == nullptr) {
			continue;
		}
		if (sub->type & SetType::Special) {
			type |= SetType::Special;
		}
		if (sub->type & UnifyBits) {
			type |= SetType::ChildUnify;
		}
		if (sub->type & SetType::Mapping) {
			type |= SetType::Mapping;
		}
	}

	if (type & UnifyBits) {
		// A member with TagUnify (0x04) has just given its owner ChildUnify (0x10); Special (0x02)
		// joins it here, so an owner that started at 0 ends at 0x12.
		type |= SetType::Special | SetType::ChildUnify;
	}
}

void Set::markUsed(Grammar& grammar) {
	// A member marked already had its own members marked with it.
	walkSets(grammar, this, [this](Set* set) {
		if (set != this && (set->type & SetType::Used)) {
			return false;
		}
		set->type |= SetType::Used;
		trie_markused(set->trie);
		trie_markused(set->trieSpecial);
		return true;
	});
}

void Set::setName(uint32_t seed) {
	if (seed == 0) {
		seed = static_cast<uint32_t>(rand());
	}
	// The longest result has two ten-digit numbers and takes 25 characters plus the terminator.
	char text[32];
	snprintf(text, sizeof(text), "_G_%u_%u_", line, seed);
	name.clear();
	for (const char* c = text; *c; ++c) {
		name.push_back(static_cast<UChar>(*c));
	}
}

void Set::setName(const U16String& text) {
	if (text.empty()) {
		setName(0u);
		return;
	}
	name = text;
}

void Set::setName(const UChar* text) {
	if (text == nullptr || text[0] == 0) {
		setName(0u);
		return;
	}
	name = text;
}

TagVector Set::onlyEntry() const {
	// Both tries filled means at least two entries, both empty means none; the comparison is true
	// either way.
	if (!sets.empty() || trie.empty() == trieSpecial.empty()) {
		return {};
	}
	const trie_t* level = trie.empty() ? &trieSpecial : &trie;
	TagVector path;
	// A level with two tags already leads to several entries, so only single-tag levels are
	// followed.
	while (level != nullptr && level->size() == 1) {
		const auto& entry = *level->begin();
		path.push_back(entry.first);
		if (entry.second.terminal) {
			return path;
		}
		level = entry.second.trie;
	}
	return {};
}

bool Set::empty() const {
	return ffTags.empty() && trie.empty() && trieSpecial.empty() && sets.empty();
}

void Set::resetStatistics() {
	numFail = 0;
	numMatch = 0;
	totalTime = 0;
}

}  // namespace TRX
