// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>
#include "base/clearable_set.hpp"

namespace TRX {
namespace {

template<typename T>
class clearable_set_of : public ::testing::Test {};
using Widths = ::testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(clearable_set_of, Widths);

// After clear(), the slot array must be exactly what flat_unordered_set::clear() leaves: every slot
// empty and the capacity kept, whether the few-values path or the full wipe ran.
TYPED_TEST(clearable_set_of, ClearLeavesEverySlotEmpty) {
	using T = TypeParam;
	struct Case {
		const char* name;
		uint32_t grow;                  // values inserted (and cleared) first, to make the array large
		std::vector<uint32_t> values;  // then these, before the clear under test
	};
	const Case cases[] = {
	    // 1, 65, 129 and 193 share a probe sequence in 64 slots, and 6 sits on it; resetting them in the
	    // wrong order would leave one of them behind.
	    {"shared probe sequence, sparse", 30, {1, 6, 65, 129, 193}},
	    {"one value in a large array", 200, {7}},
	    {"dense, full wipe", 0, {1, 2, 3, 4, 5, 6}},
	};
	for (const Case& c : cases) {
		clearable_set<T> s;
		for (uint32_t v = 0; v < c.grow; ++v) {
			s.insert(1000 + v);
		}
		s.clear();
		const size_t capacity = s.set.capacity();
		for (uint32_t v : c.values) {
			s.insert(v);
		}
		for (uint32_t v : c.values) {
			EXPECT_TRUE(s.contains(v)) << c.name << " " << v;
		}
		s.clear();
		EXPECT_TRUE(s.empty()) << c.name;
		EXPECT_GE(s.set.capacity(), capacity) << c.name;
		for (T slot : s.set.elements) {
			ASSERT_EQ(slot, flat_unordered_set<T>::res_empty) << c.name;
		}
		for (uint32_t v : c.values) {
			EXPECT_FALSE(s.contains(v)) << c.name << " " << v;
		}
	}
}

TYPED_TEST(clearable_set_of, RepeatedAndReservedValuesAreNotEntered) {
	using T = TypeParam;
	clearable_set<T> s;
	s.insert(5);
	s.insert(5);
	s.insert(flat_unordered_set<T>::res_empty);
	s.insert(flat_unordered_set<T>::res_del);
	EXPECT_EQ(s.size(), 1u);
	EXPECT_FALSE(s.contains(flat_unordered_set<T>::res_del));
	s.clear();
	s.insert(6);
	EXPECT_TRUE(s.contains(6));
	EXPECT_FALSE(s.contains(5));
}

}  // namespace
}  // namespace TRX
