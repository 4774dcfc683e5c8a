// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "grammar_io/KeywordHint.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

struct NearestCase {
	const char* word;
	const char* nearest;  // null: no hint
};

TEST(KeywordHint, NamesTheKeywordAMisspeltWordStandsFor) {
	const NearestCase cases[] = {
		{"SELECTS", "SELECT"},         // a letter too many
		{"REMOVEV", "REMOVE"},
		{"BARIER", "BARRIER"},         // a letter missing
		{"SELEKT", "SELECT"},          // a letter changed
		{"LNIK", "LINK"},              // two letters swapped count as one edit
		{"TAGRET", "TARGET"},
		{"selekt", "SELECT"},          // keywords are written in any case
		{"soft_delimiter", "SOFT-DELIMITERS"},  // '_' stands for '-'
		{"DELIMITER", "DELIMITERS"},   // the nearest of two keywords it is close to
		{"NOITERATEE", "NOITERATE"},   // rule options are keywords too
		{"REMOVEVV", "REMOVE"},        // eight letters or more may take two edits
		{"REMOVXX", nullptr},          // seven may not
		{"NOUN", nullptr},             // two edits from NONE
		{"ADJ", nullptr},              // too short to tell
		{"SELECT", nullptr},           // a keyword needs no hint
		{"barrier", nullptr},
		{"Verb", nullptr},
	};
	for (const NearestCase& c : cases) {
		SCOPED_TRACE(c.word);
		const U16String* found = keywordHint().nearest(fromUtf8(c.word));
		if (c.nearest == nullptr) {
			EXPECT_EQ(found, nullptr) << toUtf8(*found);
		}
		else {
			ASSERT_NE(found, nullptr);
			EXPECT_EQ(toUtf8(*found), c.nearest);
		}
	}
}

TEST(KeywordHint, TiesGoToTheFirstKeywordGiven) {
	KeywordHint hint({u"ABCD", u"ABCE"});
	ASSERT_NE(hint.nearest(u"ABCF"), nullptr);
	EXPECT_EQ(*hint.nearest(u"ABCF"), u"ABCD");
}

TEST(KeywordHint, AWordIsLettersHyphensAndUnderscores) {
	EXPECT_EQ(KeywordHint::wordLength(u"SOFT_DELIMITERS = x"), 15u);
	EXPECT_EQ(KeywordHint::wordLength(u"SELECT:name"), 6u);
	EXPECT_EQ(KeywordHint::wordLength(u"AFTR(1"), 4u);
	EXPECT_EQ(KeywordHint::wordLength(u"\"<w>\""), 0u);
	EXPECT_EQ(KeywordHint::wordLength(u"x\u00e9"), 1u);
}

}  // namespace
}  // namespace TRX::test
