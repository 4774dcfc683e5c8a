// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "apply/MatchCache.hpp"
#include "base/hash.hpp"

namespace TRX {
namespace {

// The inputs of an entry, as MatchCache's debug check compares them.
auto inputsOf(std::vector<uint32_t> inputs) {
	return [inputs] { return inputs; };
}

// `of` such that (of, against) combines by hash_uint to the same value as (base, baseAgainst).
uint32_t twinOf(uint32_t base, uint32_t baseAgainst, uint32_t against) {
	return base + (hash_seed(baseAgainst) - hash_seed(against)) * 65599u;
}

// Pairs whose combined 32-bit hashes are equal are still different entries: the failure of one is
// never the answer for the other.
TEST(MatchCache, PairsSharingACombinedHashKeepTheirOwnOutcomes) {
	struct Case {
		uint32_t of;
		uint32_t against;
		uint32_t twinAgainst;
	};
	const Case cases[] = {
	  {100, 7, 9},
	  {0x9B893FB9u, 0x12345678u, 0x9ABCDEF0u},
	  {5, 0, 0xFFFFFFF0u},
	};
	for (const Case& c : cases) {
		const uint32_t twin = twinOf(c.of, c.against, c.twinAgainst);
		ASSERT_EQ(hash_uint(c.of, c.against), hash_uint(twin, c.twinAgainst)) << c.of;
		MatchCache cache;
		cache.remember(c.of, c.against, false, inputsOf({1}));
		EXPECT_EQ(cache.find(twin, c.twinAgainst, inputsOf({2})), MatchCache::UNKNOWN) << c.of;
		cache.remember(twin, c.twinAgainst, true, inputsOf({2}));
		EXPECT_EQ(cache.find(c.of, c.against, inputsOf({1})), MatchCache::FAILED) << c.of;
		EXPECT_EQ(cache.find(twin, c.twinAgainst, inputsOf({2})), MatchCache::MATCHED) << c.of;
		cache.clear();
		EXPECT_EQ(cache.find(c.of, c.against, inputsOf({1})), MatchCache::UNKNOWN) << c.of;
	}
}

// A key equal to one of the table's reserved values cannot be stored, so it is not counted either.
TEST(MatchCache, ReservedKeysStayUncached) {
	for (uint64_t reserved : {flat_unordered_set<uint64_t>::res_empty, flat_unordered_set<uint64_t>::res_del}) {
		const uint32_t against = static_cast<uint32_t>(reserved >> 32);
		const uint32_t of = static_cast<uint32_t>(reserved) - hash_seed(against) * 65599u;
		ASSERT_EQ(MatchCache::key(of, against), reserved);
		MatchCache cache;
		cache.matched.clear(16);
		const size_t capacity = cache.matched.capacity();
		for (int i = 0; i < 100; ++i) {
			cache.remember(of, against, true, inputsOf({1}));
			EXPECT_EQ(cache.find(of, against, inputsOf({1})), MatchCache::UNKNOWN);
		}
		EXPECT_EQ(cache.matched.size(), 0u);
		EXPECT_EQ(cache.matched.capacity(), capacity);
	}
}

// Two different inputs under one key would be a hash shared by different readings or tags; a debug
// build stops there rather than serve one's outcome for the other.
TEST(MatchCacheDeathTest, DifferentInputsUnderOneKeyStopADebugBuild) {
#ifdef NDEBUG
	GTEST_SKIP() << "the inputs are only kept and compared in debug builds";
#else
	::testing::FLAGS_gtest_death_test_style = "threadsafe";
	const auto sameKeyOtherInputs = [](bool viaFind) {
		MatchCache cache;
		cache.remember(3, 4, true, inputsOf({10, 11}));
		cache.remember(3, 4, true, inputsOf({10, 11}));
		EXPECT_EQ(cache.find(3, 4, inputsOf({10, 11})), MatchCache::MATCHED);
		if (viaFind) {
			cache.find(3, 4, inputsOf({10, 12}));
		}
		else {
			cache.remember(3, 4, false, inputsOf({12}));
		}
	};
	EXPECT_DEATH(sameKeyOtherInputs(true), "two different inputs share one match cache entry");
	EXPECT_DEATH(sameKeyOtherInputs(false), "two different inputs share one match cache entry");
#endif
}

}  // namespace
}  // namespace TRX
