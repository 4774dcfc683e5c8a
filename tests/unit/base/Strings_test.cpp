// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include "base/Strings.hpp"

namespace TRX {
namespace {

// Pins the keyword, flag and string tables to the constants that index them. The tests read the
// same three tables and keep no state between them, so they may run in any order. They check the
// table sizes, then the text at chosen indexes, then the operator codes that must keep their
// numbers, and at last that no entry is empty or repeated and how position 0 is filled.
TEST(Strings, TableSizes) {
	EXPECT_EQ(std::size(keywords), 63u);
	EXPECT_EQ(std::size(flags), 25u);
	EXPECT_EQ(std::size(stringbits), 70u);
}

// The table pointer is the first element of an array, which lets tables of different lengths share
// one list. The length is lost that way, so index must lie inside its table.
struct Entry {
	const U16String* table;
	uint32_t index;
	U16String text;
};

TEST(Strings, SpotIndexes) {
	const Entry cases[] = {
		{keywords, K_SETS, u"SETS"},
		{keywords, K_SOFT_DELIMITERS, u"SOFT-DELIMITERS"},
		{keywords, K_NULL_SECTION, u"NULL-SECTION"},
		{keywords, K_SELECT, u"SELECT"},
		{keywords, K_REMVARIABLE, u"REMVARIABLE"},
		{keywords, K_MOVE_BEFORE, u"MOVE-BEFORE"},
		{keywords, K_STATIC_SETS, u"STATIC-SETS"},
		{keywords, K_ADDCOHORT_AFTER, u"ADDCOHORT-AFTER"},
		{keywords, K_EXTERNAL_ONCE, u"EXTERNAL-ONCE"},
		{keywords, K_SUBREADINGS, u"SUBREADINGS"},
		{keywords, K_WITH, u"WITH"},
		{keywords, K_SPLITCOHORT, u"SPLITCOHORT"},
		{flags, FL_NEAREST, u"NEAREST"},
		{flags, FL_RESETX, u"RESETX"},
		{flags, FL_ENCL_ANY, u"ENCL_ANY"},
		{flags, FL_NOCHILD, u"NOCHILD"},
		{flags, FL_OUTPUT, u"OUTPUT"},
		{stringbits, S_PIPE, u"|"},
		{stringbits, S_OR, u"OR"},
		{stringbits, S_PLUS, u"+"},
		{stringbits, S_MINUS, u"-"},
		{stringbits, S_CARET, u"^"},
		{stringbits, S_BACKSLASH, u"\\"},
		{stringbits, S_CMD_FLUSH, u"<STREAMCMD:FLUSH>"},
		{stringbits, S_SOFT_DELIMITERS_SET, u"_S_SOFT_DELIMITERS_"},
		{stringbits, S_BEGIN_TAG, u">>>"},
		{stringbits, S_LINK_ZERO, u" LINK 0 "},
		{stringbits, S_SPACE, u" "},
		{stringbits, S_RX_ANY_TEXT, u"<.*>"},
		{stringbits, S_RX_ANY_BASE, u"\".*\""},
		{stringbits, S_RX_ANY_WORD, u"\"<.*>\""},
		{stringbits, S_QUESTION, u"?"},
		{stringbits, S_VS1, u"$1"},
		{stringbits, S_VS9, u"$9"},
		{stringbits, S_VS_PCT_l, u"%l"},
		{stringbits, S_GENERATED_PREFIX, u"_G_"},
		{stringbits, S_ISECT, u"\u2229"},
		{stringbits, S_SYMDIFF, u"\u2206"},
		{stringbits, S_MAGIC_ENCL, u"_ENCL_"},
		{stringbits, S_CMD_REMVAR, u"<STREAMCMD:REMVAR:"},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(c.table[c.index], c.text) << "index " << c.index;
	}
}

// The numbers are written out because SpotIndexes still passes when a constant and its table entry
// move together. An entry added before S_OR, for example, would turn 3 into 4 and fail here.
TEST(Strings, StoredOperatorCodes) {
	EXPECT_EQ(S_OR, 3u);
	EXPECT_EQ(S_PLUS, 4u);
	EXPECT_EQ(S_MINUS, 5u);
	EXPECT_EQ(S_CARET, 8u);
	EXPECT_EQ(S_ISECT, 63u);
	EXPECT_EQ(S_SYMDIFF, 64u);
}

// A missing initialiser would leave an empty entry at the end, and a repeated one would
// make keyword lookup ambiguous.
template<size_t N>
void expectFilledAndUnique(const U16String (&table)[N]) {
	// A new set for each call, so a text may stand in two tables but not twice in one.
	std::set<U16String> seen;
	for (size_t i = 0; i < N; ++i) {
		EXPECT_FALSE(table[i].empty()) << "index " << i;
		EXPECT_TRUE(seen.insert(table[i]).second) << "index " << i;
	}
}

TEST(Strings, EntriesFilledAndUnique) {
	expectFilledAndUnique(keywords);
	expectFilledAndUnique(flags);
	expectFilledAndUnique(stringbits);
}

TEST(Strings, PlaceholdersCannotBeGrammarWords) {
	const U16String kw = u" this is a dummy keyword to hold position 0";
	const U16String sb = u" this is a dummy string to hold position 0";
	// These are assertions because substr(32) throws on a shorter string and the loop below reads
	// the first 32 units.
	ASSERT_EQ(keywords[K_PLACEHOLDER].size(), 32 + kw.size());
	ASSERT_EQ(stringbits[S_PLACEHOLDER].size(), 32 + sb.size());
	EXPECT_EQ(keywords[K_PLACEHOLDER].substr(32), kw);
	EXPECT_EQ(stringbits[S_PLACEHOLDER].substr(32), sb);
	for (size_t i = 0; i < 32; ++i) {
		UChar c = keywords[K_PLACEHOLDER][i];
		UChar d = stringbits[S_PLACEHOLDER][i];
		// Only lower-case hex digits pass.
		EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
		EXPECT_TRUE((d >= u'0' && d <= u'9') || (d >= u'a' && d <= u'f'));
	}
}

}
}
