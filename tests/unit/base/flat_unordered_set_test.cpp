// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <vector>
#include "base/flat_unordered_set.hpp"

namespace TRX {
namespace {

using Set = flat_unordered_set<uint32_t>;

// Copies the live values in slot order, so tests can check where values landed; those that only
// care about membership sort the result.
std::vector<uint32_t> contents(const Set& s) {
	return std::vector<uint32_t>(s.begin(), s.end());
}

TEST(flat_unordered_set, GrowsWhenHalfFull) {
	Set s;
	// A new set has no slots at all, and find must cope with that.
	EXPECT_EQ(s.capacity(), 0u);
	EXPECT_EQ(s.find(1), s.end());
	for (uint32_t v = 1; v <= 7; ++v) {
		s.insert(v);
	}
	EXPECT_EQ(s.capacity(), 16u);
	EXPECT_EQ(s.size(), 7u);
	s.insert(8);
	EXPECT_EQ(s.capacity(), 32u);
	EXPECT_EQ(s.size(), 8u);
	for (uint32_t v = 1; v <= 8; ++v) {
		EXPECT_NE(s.find(v), s.end()) << v;
	}
	for (uint32_t v = 9; v <= 15; ++v) {
		s.insert(v);
	}
	EXPECT_EQ(s.capacity(), 32u);
	// Fifteen values fit in 32 slots; the sixteenth would reach half, so the array doubles again.
	s.insert(16);
	EXPECT_EQ(s.capacity(), 64u);
}

TEST(flat_unordered_set, ProbesInStepsOfFive) {
	// 17, 1 and 33 all start at slot 1 of 16 and 6 holds slot 6: 1 goes on to slot 11,
	// and 33 passes 1, 6 and 11 and wraps round to slot 0.
	Set s;
	s.insert(6);
	s.insert(17);
	s.insert(1);
	s.insert(33);
	EXPECT_EQ(contents(s), (std::vector<uint32_t>{33, 17, 6, 1}));
}

TEST(flat_unordered_set, EraseLeavesTombstone) {
	Set s;
	for (uint32_t v : {17u, 1u, 2u, 3u}) {
		s.insert(v);
	}
	s.erase(17);
	// The tombstone still counts, so the size stays 4 with three live values.
	EXPECT_EQ(s.size(), 4u);
	EXPECT_EQ(s.find(17), s.end());
	EXPECT_EQ(s.count(17), 0u);
	// 1 sits behind the tombstone on its probe sequence and must still be found.
	EXPECT_NE(s.find(1), s.end());
	// Slot 1 held 17 and is skipped; 2 and 3 are in their own slots and 1 is in slot 6.
	EXPECT_EQ(contents(s), (std::vector<uint32_t>{2, 3, 1}));
	// The tombstone in slot 1 is not reused: 33 goes on to slot 11, after 1 in slot 6.
	s.insert(33);
	EXPECT_EQ(contents(s), (std::vector<uint32_t>{2, 3, 1, 33}));
	s.erase(999);
	// Four live values and one tombstone; erasing the absent 999 adds nothing.
	EXPECT_EQ(s.size(), 5u);
}

TEST(flat_unordered_set, GrowthDropsTombstonesAndRecounts) {
	Set s;
	for (uint32_t v = 1; v <= 7; ++v) {
		s.insert(v);
	}
	s.erase(3);
	s.erase(5);
	EXPECT_EQ(s.size(), 7u);
	s.insert(8);
	EXPECT_EQ(s.capacity(), 32u);
	// The seven used slots held five live values. Growth moves only those, and 8 makes six.
	EXPECT_EQ(s.size(), 6u);
	std::vector<uint32_t> got = contents(s);
	std::sort(got.begin(), got.end());
	EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 4, 6, 7, 8}));
}

TEST(flat_unordered_set, TombstonesCountTowardsGrowth) {
	Set s;
	for (uint32_t v = 1; v <= 7; ++v) {
		s.insert(v);
		s.erase(v);
	}
	EXPECT_TRUE(contents(s).empty());
	EXPECT_EQ(s.capacity(), 16u);
	// No value is live, yet seven tombstones fill the array up to its limit, so this insert grows
	// it and the count starts again at 1.
	s.insert(100);
	EXPECT_EQ(s.capacity(), 32u);
	EXPECT_EQ(s.size(), 1u);
	EXPECT_EQ(contents(s), (std::vector<uint32_t>{100}));
}

// insert does not look for an equal value, so a caller who wants each value once must call find
// first. erase removes one copy at a time.
TEST(flat_unordered_set, InsertStoresDuplicates) {
	Set s;
	s.insert(42);
	s.insert(42);
	EXPECT_EQ(s.size(), 2u);
	EXPECT_EQ(contents(s), (std::vector<uint32_t>{42, 42}));
	s.erase(42);
	EXPECT_NE(s.find(42), s.end());
	EXPECT_EQ(contents(s), (std::vector<uint32_t>{42}));
	s.erase(42);
	EXPECT_EQ(s.find(42), s.end());
}

TEST(flat_unordered_set, ClearNeverShrinks) {
	Set s;
	for (uint32_t v = 1; v <= 8; ++v) {
		s.insert(v);
	}
	ASSERT_EQ(s.capacity(), 32u);
	s.clear();
	EXPECT_EQ(s.capacity(), 32u);
	EXPECT_TRUE(s.empty());
	EXPECT_EQ(s.find(1), s.end());
	EXPECT_EQ(s.begin(), s.end());
	// A request below the present capacity is ignored.
	s.clear(16);
	EXPECT_EQ(s.capacity(), 32u);
	s.clear(128);
	EXPECT_EQ(s.capacity(), 128u);
	s.insert(5);
	EXPECT_EQ(s.capacity(), 128u);
	EXPECT_EQ(contents(s), (std::vector<uint32_t>{5}));
}

TEST(flat_unordered_set, ManyValues) {
	Set s;
	std::vector<uint32_t> values;
	uint32_t x = 12345;
	for (int i = 0; i < 2000; ++i) {
		// Unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same sequence
		// on every run.
		x = x * 1664525u + 1013904223u;
		// Values from res_del upwards are left out because the set reserves res_del as a marker
		// and cannot hold it as a value.
		if (x >= Set::res_del) {
			continue;
		}
		// Without this check a repeated x would be stored twice and count would not be 1 below.
		if (s.find(x) == s.end()) {
			s.insert(x);
			values.push_back(x);
		}
	}
	EXPECT_EQ(s.size(), values.size());
	EXPECT_LT(s.size(), s.capacity() / 2);
	for (uint32_t v : values) {
		EXPECT_EQ(s.count(v), 1u) << v;
	}
	std::vector<uint32_t> got = contents(s);
	std::sort(got.begin(), got.end());
	std::sort(values.begin(), values.end());
	EXPECT_EQ(got, values);
}

TEST(flat_unordered_set, RangeInsertAndInsertIfExists) {
	Set src;
	src.insert(1);
	src.insert(2);
	Set dst;
	dst.insert(2);
	// A null pointer is accepted and adds nothing, as does an empty set.
	insert_if_exists(dst, static_cast<const Set*>(nullptr));
	EXPECT_EQ(dst.size(), 1u);
	Set empty;
	insert_if_exists(dst, &empty);
	EXPECT_EQ(dst.size(), 1u);
	insert_if_exists(dst, &src);
	// Despite the name, values already present are added again: {2} plus {1, 2} gives three
	// entries.
	EXPECT_EQ(dst.size(), 3u);
	std::vector<uint32_t> got = contents(dst);
	std::sort(got.begin(), got.end());
	EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 2}));

	Set copy;
	copy.insert(src.begin(), src.end());
	EXPECT_EQ(copy.size(), 2u);
	EXPECT_EQ(copy.count(1), 1u);
	EXPECT_EQ(copy.count(2), 1u);
}

}
}
