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
	uint8_t type = 0;
	uint32_t line = 0;
	uint32_t hash = 0;
	uint32_t number = 0;
	uint32_t numFail = 0;
	uint32_t numMatch = 0;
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
	void reindex(Grammar& grammar);
	void markUsed(Grammar& grammar);
	void setName(uint32_t seed = 0);
	// Keeps setName(0) unambiguous between the seed and the text overloads.
	void setName(int seed) {
		setName(static_cast<uint32_t>(seed));
	}
	void setName(const U16String& text);
	void setName(const UChar* text);
	bool empty() const;
	void resetStatistics();
};

}  // namespace TRX
