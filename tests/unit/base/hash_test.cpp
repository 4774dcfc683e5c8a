// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <utility>

#include "base/hash.hpp"

namespace TRX {
namespace {

// Fixes the results of the hash functions as literal numbers, so that a change in the arithmetic
// shows up at once. The tests go from single characters and integers through pair keys to UTF-16
// text and bytes. The seed runs through all of them: for characters, integers and text, 0 stands
// for TRX_HASH_SEED, and hash_bytes uses that seed when none is given.
TEST(hash, CharKnownAnswers) {
	const struct {
		uint32_t c;
		uint32_t hash;
	} cases[] = {
		{u'!', 0x857420E0}, {u'^', 0x856935E0}, {u'i', 0x51291F07}, {u'r', 0xBAC439FC}, {u'v', 0x875587DD},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(hash_char(c.c, 0), c.hash) << char(c.c);
		EXPECT_EQ(hash_char(c.c, TRX_HASH_SEED), c.hash) << char(c.c);
	}
	EXPECT_NE(hash_char(u'!', 1234), hash_char(u'!', 0));
}

TEST(hash, UintIsMultiplicativeCombination) {
	EXPECT_EQ(hash_uint(5, 0), 0x9B893FBEu);
	for (uint32_t v : {0u, 2u, 1000u, 0x12345678u}) {
		// The constant is TRX_HASH_SEED * 65599 modulo 2^32, so 5 gives 0x9B893FB9 + 5 =
		// 0x9B893FBE.
		EXPECT_EQ(hash_uint(v, 0), v + 0x9B893FB9u) << v;
		EXPECT_EQ(hash_uint(v, TRX_HASH_SEED), hash_uint(v, 0)) << v;
	}
	EXPECT_EQ(hash_uint(7, 3), 7u + 3u * 65599u);
}

TEST(hash, ResultsZeroAndOneAreReplaced) {
	// v + seed * 65599 wraps to exactly 0 and 1 for these values.
	EXPECT_EQ(hash_uint(0x6476C047u, 0), TRX_HASH_SEED);
	EXPECT_EQ(hash_uint(0x6476C048u, 0), TRX_HASH_SEED);
	// Zero as the value is not special: the product wraps to 0xFFFEFFC1, which is neither 0 nor 1
	// and is returned unchanged.
	EXPECT_EQ(hash_uint(0, 0xFFFFFFFFu), 65599u * 0xFFFFFFFFu);
}

// A pair key is exact: both values come back from it, also where hash_uint gives two pairs one value.
TEST(hash, PairKeepsBothValues) {
	// The last pair is built to collide with {7, 3} in hash_uint: its value wraps to 7 - 65599,
	// and adding 4 * 65599 gives 196804, the same as 7 + 3 * 65599.
	const std::pair<uint32_t, uint32_t> pairs[] = {
	  {0, 0}, {7, 3}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x6476C047u, 0}, {7u + 3u * 65599u - 4u * 65599u, 4},
	};
	for (const auto& [v, seed] : pairs) {
		const uint64_t key = hash_pair(v, seed);
		// The upper half holds the seed as passed, so a seed of 0 comes back as 0. The lower half
		// holds the sum, from which the value is found by subtracting the product of the effective
		// seed.
		EXPECT_EQ(static_cast<uint32_t>(key >> 32), seed) << v;
		EXPECT_EQ(static_cast<uint32_t>(key) - hash_seed(seed) * 65599u, v) << v;
	}
	EXPECT_EQ(hash_uint(7, 3), hash_uint(7u + 3u * 65599u - 4u * 65599u, 4));
	EXPECT_NE(hash_pair(7, 3), hash_pair(7u + 3u * 65599u - 4u * 65599u, 4));
}

// Each text goes through four ways of calling hash_value, which must agree. "ab" and "ba" differ,
// so the order of the units counts.
TEST(hash, ValueKnownAnswers) {
	const struct {
		U16String text;
		uint32_t seed;
		uint32_t hash;
	} cases[] = {
		{u"*", 0, 0x121A913B},
		{u"*", 12345, 0x12BE4C67},
		{u"ab", 0, 0x80C0FE5B},
		{u"ba", 0, 0x9B4BE43C},
		{u"ab", 12345, 0x0CCA4CBF},
		{u"SELECT", 0, 0x8FD57B51},
		{u"<STREAMCMD:FLUSH>", 0, 0x42665084},
		{u"<STREAMCMD:FLUSH>", 12345, 0xBC254C03},
		{u"\u00E4\u2229x", 0, 0x48AC2779},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(hash_value(c.text.c_str(), c.seed), c.hash) << "case " << &c - cases;
		EXPECT_EQ(hash_value(c.text, c.seed), c.hash) << "case " << &c - cases;
		EXPECT_EQ(hash_value(U16StringView(c.text), c.seed), c.hash) << "case " << &c - cases;
		EXPECT_EQ(hash_value(c.text.c_str(), c.seed, c.text.size()), c.hash) << "case " << &c - cases;
	}
}

TEST(hash, ValueEmptyAndNull) {
	EXPECT_EQ(hash_value(u""), 0u);
	EXPECT_EQ(hash_value(U16String()), 0u);
	EXPECT_EQ(hash_value(U16StringView()), 0u);
	EXPECT_EQ(hash_value(static_cast<const UChar*>(nullptr)), 0u);
	// Empty text gives 0 whatever the seed.
	EXPECT_EQ(hash_value(u"", 99), 0u);
}

TEST(hash, ValueSeedZeroMeansDefault) {
	for (const char16_t* s : {u"*", u"ab", u"SELECT", u"\"<word>\""}) {
		EXPECT_EQ(hash_value(s, 0), hash_value(s, TRX_HASH_SEED));
	}
}

TEST(hash, ValueLengthLimitsTheText) {
	// An explicit length need not stop at a NUL, and a shorter one ignores the rest.
	const UChar withNul[] = {u'a', 0, u'b', 0};
	// With length 3 the hash covers a, NUL and b; without a length the text would end at the NUL
	// and hash like "a".
	EXPECT_NE(hash_value(withNul, 0, 3), hash_value(u"a"));
	EXPECT_EQ(hash_value(u"abcdef", 0, 2), hash_value(u"ab"));
	EXPECT_EQ(hash_value(U16StringView(u"abcdef", 3)), hash_value(u"abc"));
}

TEST(hash, BytesKnownAnswers) {
	EXPECT_EQ(hash_bytes("META:"), 0x241A3634u);
	EXPECT_EQ(hash_bytes("VAR:"), 0xD24BFB74u);
	EXPECT_EQ(hash_bytes("SET:"), 0xEDAA84D1u);
	EXPECT_EQ(hash_bytes("SET:", TRX_HASH_SEED), hash_bytes("SET:"));
	EXPECT_NE(hash_bytes("SET:", 77), hash_bytes("SET:"));
}

}
}
