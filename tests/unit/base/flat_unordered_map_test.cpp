// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>
#include "base/flat_unordered_map.hpp"

namespace TRX {
namespace {

using Map = flat_unordered_map<uint32_t, uint32_t>;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Copies the pairs in slot order, leaving out erased ones. A test may compare the result directly
// when slot order matters; after growth the pairs have moved, so sort first.
Pairs contents(const Map& m) {
	Pairs out;
	for (const auto& kv : m) {
		out.emplace_back(kv.first, kv.second);
	}
	return out;
}

TEST(flat_unordered_map, IndexInsertsZeroOnce) {
	Map m;
	EXPECT_EQ(m.find(3), m.end());
	// Reading a missing key through the index operator inserts it with value 0, which is why the
	// size is 1 afterwards; find leaves the map as it is.
	EXPECT_EQ(m[3], 0u);
	EXPECT_EQ(m.size(), 1u);
	m[3] = 30;
	EXPECT_EQ(m[3], 30u);
	EXPECT_EQ(m.size(), 1u);
	auto it = m.find(3);
	ASSERT_NE(it, m.end());
	EXPECT_EQ(it->first, 3u);
	EXPECT_EQ(it->second, 30u);
	EXPECT_EQ(m.count(3), 1u);
	EXPECT_EQ(m.count(4), 0u);
}

TEST(flat_unordered_map, PointerValuesStartNull) {
	int x = 0;
	flat_unordered_map<uint32_t, int*> m;
	EXPECT_EQ(m[77], nullptr);
	m[78] = &x;
	EXPECT_EQ(m.find(78)->second, &x);
}

TEST(flat_unordered_map, GrowsWhenHalfFullAndKeepsValues) {
	Map m;
	for (uint32_t k = 1; k <= 7; ++k) {
		m[k] = k * 10;
	}
	EXPECT_EQ(m.capacity(), 16u);
	// The eighth key would fill half of the 16 slots, so the array doubles first.
	m[8] = 80;
	EXPECT_EQ(m.capacity(), 32u);
	EXPECT_EQ(m.size(), 8u);
	for (uint32_t k = 1; k <= 8; ++k) {
		ASSERT_NE(m.find(k), m.end()) << k;
		EXPECT_EQ(m.find(k)->second, k * 10);
	}
}

TEST(flat_unordered_map, SlotOrderFollowsProbeSequence) {
	Map m;
	m[33] = 3;
	m[1] = 1;
	m[17] = 2;
	m[2] = 4;
	// In 16 slots 33, 1 and 17 all start at slot 1 and probe in steps of 5: 33 takes slot 1, 1
	// takes 6 and 17 takes 11. Key 2 has slot 2 to itself, which puts it second.
	EXPECT_EQ(contents(m), (Pairs{{33, 3}, {2, 4}, {1, 1}, {17, 2}}));
}

TEST(flat_unordered_map, EraseLeavesTombstoneUntilGrowth) {
	Map m;
	for (uint32_t k = 1; k <= 7; ++k) {
		m[k] = k;
	}
	m.erase(1);
	m.erase(50);
	// size() still counts the erased slot, while iteration gives the 6 live pairs. Erasing the
	// absent key 50 changes nothing.
	EXPECT_EQ(m.size(), 7u);
	EXPECT_EQ(m.find(1), m.end());
	EXPECT_EQ(contents(m).size(), 6u);
	EXPECT_EQ(m.capacity(), 16u);
	// Seven used slots and this one make 8, so the map grows; the move drops the tombstone,
	// leaving 6 pairs plus the new one.
	m[1] = 11;
	EXPECT_EQ(m.capacity(), 32u);
	EXPECT_EQ(m.size(), 7u);
	Pairs got = contents(m);
	std::sort(got.begin(), got.end());
	EXPECT_EQ(got, (Pairs{{1, 11}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}));
}

TEST(flat_unordered_map, InsertKeepsExistingValue) {
	Map m;
	auto [it, inserted] = m.insert({5, 50});
	EXPECT_TRUE(inserted);
	EXPECT_EQ(it->second, 50u);
	auto [again, second] = m.insert({5, 99});
	EXPECT_FALSE(second);
	EXPECT_EQ(again->second, 50u);
	EXPECT_EQ(m.size(), 1u);
}

TEST(flat_unordered_map, IterationCanChangeValues) {
	Map m;
	m[1] = 1;
	m[2] = 2;
	for (auto& kv : m) {
		kv.second *= 100;
	}
	EXPECT_EQ(m[1], 100u);
	EXPECT_EQ(m[2], 200u);
	const Map& cm = m;
	Map::const_iterator cit = m.begin();
	EXPECT_EQ(cit, cm.begin());
	EXPECT_EQ(cm.find(2)->second, 200u);
}

TEST(flat_unordered_map, ClearNeverShrinks) {
	Map m;
	for (uint32_t k = 1; k <= 8; ++k) {
		m[k] = k;
	}
	m.clear();
	EXPECT_TRUE(m.empty());
	EXPECT_EQ(m.capacity(), 32u);
	EXPECT_EQ(m.find(1), m.end());
	EXPECT_EQ(m.begin(), m.end());
	// An argument above the present capacity enlarges the array.
	m.clear(64);
	EXPECT_EQ(m.capacity(), 64u);
	EXPECT_EQ(m[9], 0u);
	EXPECT_EQ(m.size(), 1u);
}

}
}
