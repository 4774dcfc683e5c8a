// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>
#include "base/interval_vector.hpp"

namespace TRX {
namespace {

using IV = interval_vector<uint32_t>;
using Ranges = std::vector<IV::interval>;

// Pins how a set of uint32_t, kept as closed runs of first and last value, grows by insertion, is
// searched and walked value by value, and is intersected. make() feeds the values one at a time in
// the order given, so the order within a case decides which merges take place. Results are checked
// both as runs and as a number of values, because the set stores its size apart from its runs.
IV make(const std::vector<uint32_t>& values) {
	IV v;
	for (uint32_t x : values) {
		v.insert(x);
	}
	return v;
}

TEST(interval_vector, InsertMergesRuns) {
	const struct {
		std::vector<uint32_t> inserts;
		Ranges ranges;
		size_t count;
	} cases[] = {
		{{1, 3, 2}, {{1, 3}}, 3},
		{{5}, {{5, 5}}, 1},
		{{5, 6}, {{5, 6}}, 2},
		{{6, 5}, {{5, 6}}, 2},
		{{1, 10, 5}, {{1, 1}, {5, 5}, {10, 10}}, 3},
		{{1, 2, 3, 7, 8, 5, 4}, {{1, 5}, {7, 8}}, 7},
		{{1, 2, 3, 7, 8, 5, 6, 4}, {{1, 8}}, 8},
		{{0, 0xFFFFFFFF, 0xFFFFFFFE, 1}, {{0, 1}, {0xFFFFFFFE, 0xFFFFFFFF}}, 4},
		{{4, 4, 4}, {{4, 4}}, 1},
	};
	// In {1, 2, 3, 7, 8, 5, 4} the last 4 joins 1..3 with the lone 5 to give 1..5. With 6 put in
	// before it, 5 already belongs to 5..8, and the same 4 closes everything to 1..8. The case
	// with 0 and 0xFFFFFFFF requires that looking for a neighbour does not wrap round.
	for (const auto& c : cases) {
		IV v = make(c.inserts);
		EXPECT_EQ(v.intervals(), c.ranges) << "case " << &c - cases;
		EXPECT_EQ(v.size(), c.count) << "case " << &c - cases;
	}
}

TEST(interval_vector, InsertReportsPresence) {
	IV v;
	EXPECT_TRUE(v.insert(1));
	EXPECT_TRUE(v.insert(3));
	EXPECT_TRUE(v.insert(2));
	// A value already covered is refused both inside a run (2) and at its edge (1), and the size
	// stays 3.
	EXPECT_FALSE(v.insert(2));
	EXPECT_FALSE(v.insert(1));
	EXPECT_EQ(v.size(), 3u);
	EXPECT_EQ(v.intervals(), (Ranges{{1, 3}}));
}

TEST(interval_vector, FindAndIterate) {
	IV v = make({10, 11, 12, 20, 30, 31});
	EXPECT_EQ(std::vector<uint32_t>(v.begin(), v.end()), (std::vector<uint32_t>{10, 11, 12, 20, 30, 31}));
	for (uint32_t x : {10u, 11u, 12u, 20u, 31u}) {
		auto it = v.find(x);
		ASSERT_NE(it, v.end()) << x;
		EXPECT_EQ(*it, x);
	}
	// Most misses lie right beside a run: 9 and 13 around 10..12, 19 and 21 around 20, 32 after
	// 31.
	for (uint32_t x : {0u, 9u, 13u, 19u, 21u, 32u}) {
		EXPECT_EQ(v.find(x), v.end()) << x;
	}
	// 12 ends its run, so the step has to move to the start of the next run, 20, and not to 13.
	auto it = v.find(12);
	++it;
	EXPECT_EQ(*it, 20u);
	IV empty;
	EXPECT_TRUE(empty.empty());
	EXPECT_EQ(empty.begin(), empty.end());
	EXPECT_EQ(empty.find(0), empty.end());
}

TEST(interval_vector, Intersect) {
	const struct {
		std::vector<uint32_t> a;
		std::vector<uint32_t> b;
		Ranges ranges;
		size_t count;
	} cases[] = {
		{{1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {4, 5, 6, 7, 8, 9, 10, 11, 12},
		 {{4, 5}, {10, 12}}, 5},
		{{1, 2, 3}, {}, {}, 0},
		{{}, {1, 2, 3}, {}, 0},
		{{1, 2, 3}, {5, 6}, {}, 0},
		{{1, 3, 5, 7}, {1, 2, 3, 4, 5, 6, 7}, {{1, 1}, {3, 3}, {5, 5}, {7, 7}}, 4},
		{{5, 6, 7, 8, 9}, {1, 2, 3, 6, 7, 9, 10}, {{6, 7}, {9, 9}}, 3},
	};
	for (const auto& c : cases) {
		IV a = make(c.a);
		IV b = make(c.b);
		// Both orders are run because the result must not depend on which operand is walked first.
		for (const IV& r : {a.intersect(b), b.intersect(a)}) {
			EXPECT_EQ(r.intervals(), c.ranges) << "case " << &c - cases;
			EXPECT_EQ(r.size(), c.count) << "case " << &c - cases;
		}
	}
}

TEST(interval_vector, IntersectOfRunsWithTheFullSpan) {
	IV a;
	// Inserting the full span would take 2^32 calls, so the fields are written directly, and _size
	// has to be set by hand to agree with the run.
	a.elements = {{0, 0xFFFFFFFF}};
	a._size = size_t(1) << 32;
	IV b = make({7, 8, 0xFFFFFFFF});
	IV r = a.intersect(b);
	EXPECT_EQ(r.intervals(), (Ranges{{7, 8}, {0xFFFFFFFF, 0xFFFFFFFF}}));
	EXPECT_EQ(r.size(), 3u);
	// The run 0..0xFFFFFFFF holds one value more than uint32_t can count, so last - first + 1 in
	// 32 bits would give 0.
	EXPECT_EQ(a.intersect(a).size(), size_t(1) << 32);
}

TEST(interval_vector, Clear) {
	IV v = make({1, 2, 9});
	v.clear();
	EXPECT_TRUE(v.empty());
	EXPECT_TRUE(v.intervals().empty());
	EXPECT_TRUE(v.insert(2));
	EXPECT_EQ(v.size(), 1u);
}

}
}
