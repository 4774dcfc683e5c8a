// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include <cstdint>
#include <functional>
#include <vector>
#include "base/sorted_vector.hpp"

namespace TRX {
namespace {

// Pins a vector that keeps its elements sorted and unique under a comparator, through single and
// range insertion, search, erasure and copying. contents() copies the elements in iteration order,
// so one comparison checks order, uniqueness and completeness together. The comparator alone
// decides what counts as equal, which the later tests use to tell apart elements that compare
// equal but are different objects.
std::vector<uint32_t> contents(const sorted_vector<uint32_t>& v) {
	return std::vector<uint32_t>(v.begin(), v.end());
}

TEST(sorted_vector, InsertKeepsOrderAndRejectsDuplicates) {
	sorted_vector<uint32_t> v;
	const struct {
		uint32_t value;
		bool inserted;
		size_t position;
	} steps[] = {
		{50, true, 0}, {10, true, 0}, {30, true, 1}, {30, false, 1}, {60, true, 3}, {10, false, 0}, {0, true, 0},
	};
	// The steps share v, so their order matters: 30 goes to position 1 because 10 and 50 are there
	// by then. A refused value reports the position of the equal element already present.
	for (const auto& s : steps) {
		auto [it, inserted] = v.insert(s.value);
		EXPECT_EQ(inserted, s.inserted) << s.value;
		EXPECT_EQ(static_cast<size_t>(it - v.begin()), s.position) << s.value;
		EXPECT_EQ(*it, s.value);
	}
	EXPECT_EQ(contents(v), (std::vector<uint32_t>{0, 10, 30, 50, 60}));
	EXPECT_EQ(v.front(), 0u);
	EXPECT_EQ(v.back(), 60u);
	EXPECT_EQ(v[2], 30u);
}

TEST(sorted_vector, Find) {
	sorted_vector<uint32_t> v;
	EXPECT_EQ(v.find(1), v.end());
	for (uint32_t x : {10u, 20u, 30u}) {
		v.insert(x);
	}
	const struct {
		uint32_t value;
		bool found;
	} cases[] = {{5, false}, {10, true}, {15, false}, {20, true}, {30, true}, {31, false}, {0xFFFFFFFF, false}};
	for (const auto& c : cases) {
		auto it = v.find(c.value);
		EXPECT_EQ(it != v.end(), c.found) << c.value;
		// A miss returns end(), which must not be dereferenced.
		if (c.found) {
			EXPECT_EQ(*it, c.value);
		}
		EXPECT_EQ(v.count(c.value), c.found ? 1u : 0u);
	}
}

TEST(sorted_vector, EraseAndClear) {
	sorted_vector<uint32_t> v;
	std::vector<uint32_t> src{3, 1, 2, 1};
	// assign() takes unsorted input with repeats: 3, 1, 2, 1 becomes 1, 2, 3.
	v.assign(src.begin(), src.end());
	EXPECT_EQ(contents(v), (std::vector<uint32_t>{1, 2, 3}));
	v.erase(v.find(2));
	EXPECT_EQ(contents(v), (std::vector<uint32_t>{1, 3}));
	EXPECT_EQ(v.find(2), v.end());
	// Copied before the clear to show that the copy owns its elements.
	sorted_vector<uint32_t> copy = v;
	v.clear();
	EXPECT_TRUE(v.empty());
	EXPECT_EQ(contents(copy), (std::vector<uint32_t>{1, 3}));
}

// Short ranges go in one by one and long ones in a single merge; both give the same set.
TEST(sorted_vector, RangeInsertMergesIntoTheSet) {
	const struct {
		std::vector<uint32_t> before;
		std::vector<uint32_t> range;
		std::vector<uint32_t> after;
	} cases[] = {
		{{}, {}, {}},
		{{20, 40}, {}, {20, 40}},
		{{}, {5, 3, 5, 1}, {1, 3, 5}},
		{{20, 40}, {40, 10, 30}, {10, 20, 30, 40}},
		{{}, {9, 2, 7, 2, 5, 11, 3, 9, 1, 8, 0}, {0, 1, 2, 3, 5, 7, 8, 9, 11}},
		{{4, 6, 100}, {99, 6, 1, 50, 4, 4, 3, 101, 2, 70, 0}, {0, 1, 2, 3, 4, 6, 50, 70, 99, 100, 101}},
		{{1, 2, 3}, {3, 2, 1, 3, 2, 1, 3, 2, 1, 3}, {1, 2, 3}},
	};
	for (const auto& c : cases) {
		sorted_vector<uint32_t> v(c.before.begin(), c.before.end());
		// Elements already in the set and repeats within the range are both dropped: {40, 10, 30}
		// into {20, 40} adds only 10 and 30, and ten values drawn from 1, 2, 3 leave {1, 2, 3} as
		// it was.
		v.insert(c.range.begin(), c.range.end());
		EXPECT_EQ(contents(v), c.after) << c.range.size() << " elements into " << c.before.size();
	}
}

struct Item {
	uint32_t key;
};

// Compares the keys and not the addresses, so two Items with the same key are equal to the set.
// The comparison must stay strict, as with <= an element would sort before itself.
struct compare_Item {
	bool operator()(const Item* a, const Item* b) const {
		return a->key < b->key;
	}
};

TEST(sorted_vector, ComparatorDecidesEquality) {
	Item a{5}, b{1}, c{5}, d{9};
	sorted_vector<Item*, compare_Item> v;
	EXPECT_TRUE(v.insert(&a).second);
	EXPECT_TRUE(v.insert(&b).second);
	// c has the key of a, so it is refused and a stays. Searching with &c below therefore returns
	// &a.
	EXPECT_FALSE(v.insert(&c).second);
	EXPECT_EQ(v.size(), 2u);
	EXPECT_EQ(v[0], &b);
	EXPECT_EQ(v[1], &a);
	EXPECT_EQ(*v.find(&c), &a);
	EXPECT_EQ(v.find(&d), v.end());

	// Of equal elements the one already there stays, then the first of the range, for long ranges too.
	std::vector<Item> many{{7}, {3}, {5}, {7}, {3}, {8}, {2}, {6}, {4}, {1}};
	// Holds pointers into many, which must not grow from here on, since a reallocation would leave
	// them dangling.
	std::vector<Item*> range;
	for (Item& item : many) {
		range.push_back(&item);
	}
	v.insert(range.begin(), range.end());
	// The ten items have the keys 1 to 8 with 3 and 7 twice; 1 and 5 are already held by b and a,
	// which leaves eight elements.
	ASSERT_EQ(v.size(), 8u);
	EXPECT_EQ(*v.find(&c), &a);
	EXPECT_EQ(v[0], &b);
	EXPECT_EQ(*v.find(&many[0]), &many[0]);
	// many[3] and many[0] both have key 7, and the earlier one was kept.
	EXPECT_EQ(*v.find(&many[3]), &many[0]);
	EXPECT_EQ(*v.find(&many[4]), &many[1]);

	// With std::greater the order is descending, and find() has to search by that same order: 8
	// would belong before the first element.
	sorted_vector<uint32_t, std::greater<uint32_t>> down;
	for (uint32_t x : {2u, 7u, 4u}) {
		down.insert(x);
	}
	EXPECT_EQ(std::vector<uint32_t>(down.begin(), down.end()), (std::vector<uint32_t>{7, 4, 2}));
	EXPECT_NE(down.find(4), down.end());
	EXPECT_EQ(down.find(8), down.end());
}

}
}
