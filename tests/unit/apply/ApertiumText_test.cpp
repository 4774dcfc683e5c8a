// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "apply/formats/ApertiumText.hpp"

namespace TRX::apertium {
namespace {

// Checks the Apertium helpers on literal strings: cutting and searching that pass over escaped
// characters and tags, and escaping that unescape turns back. The splitting and escaping tests
// loop over tables, so a new case is one more row, and a row that fails does not stop those after
// it.
struct SplitCase {
	const char16_t* text;
	UChar at;
	std::vector<U16String> parts;
};

// Escaped separators and separators inside tags do not cut.
TEST(ApertiumText, SplitsAtBareSeparatorsOutsideTags) {
	// In the last row the two backslashes are one escaped backslash, so the slash after them is
	// bare and cuts. Empty text still gives one part, an empty one.
	const SplitCase cases[] = {
	    {u"dog/dog<n>/dog<v>", u'/', {u"dog", u"dog<n>", u"dog<v>"}},
	    {u"a\\/b/a\\/b<n>", u'/', {u"a\\/b", u"a\\/b<n>"}},
	    {u"ver<vblex>+lo<prn>", u'+', {u"ver<vblex>", u"lo<prn>"}},
	    {u"C\\+\\+<n>", u'+', {u"C\\+\\+<n>"}},
	    {u"x<a+b>+y", u'+', {u"x<a+b>", u"y"}},
	    {u"", u'/', {u""}},
	    {u"a\\\\/b", u'/', {u"a\\\\", u"b"}},
	};
	for (const SplitCase& c : cases) {
		std::vector<U16String> got;
		for (U16StringView part : splitBare(c.text, c.at)) {
			got.emplace_back(part);
		}
		EXPECT_EQ(got, c.parts) << "splitting at " << static_cast<char>(c.at);
	}
}

TEST(ApertiumText, FindsTheMultiwordMarkOnlyOutsideTags) {
	EXPECT_EQ(findBareOutsideTags(u"take<vblex># out", u'#'), 11u);
	// The only # is at index 8, inside the second tag, so nothing is found.
	EXPECT_EQ(findBareOutsideTags(u"bark<v><#2\u21920>", u'#'), U16StringView::npos);
	// The # at index 2 is escaped; the one at 7 follows the closed tag.
	EXPECT_EQ(findBareOutsideTags(u"x\\#y<n># z", u'#'), 7u);
}

struct EscapeCase {
	const char16_t* plain;
	U16StringView specials;
	// Escaped only at the start of the text: *x* gets a backslash before its first star, not its
	// last.
	U16StringView leading;
	const char16_t* escaped;
};

// What is escaped where, and that reading back gives the text again.
TEST(ApertiumText, EscapesAndUnescapesEachOther) {
	const EscapeCase cases[] = {
	    {u"a/b\\c", SURFACE_SPECIALS, {}, u"a\\/b\\\\c"},
	    {u"C++", SURFACE_SPECIALS, {}, u"C\\+\\+"},
	    {u"*x*", LEMMA_SPECIALS, LEMMA_LEADING, u"\\*x*"},
	    {u"@home", LEMMA_SPECIALS, LEMMA_LEADING, u"\\@home"},
	    {u"[b]{i}^$", SURFACE_SPECIALS, {}, u"\\[b\\]\\{i\\}\\^\\$"},
	    {u"<x>", TAG_SPECIALS, {}, u"\\<x\\>"},
	    {u"", TAG_SPECIALS, {}, u""},
	};
	for (const EscapeCase& c : cases) {
		EXPECT_EQ(escape(c.plain, c.specials, c.leading), c.escaped);
		EXPECT_EQ(unescape(c.escaped), c.plain);
	}
}

TEST(ApertiumText, UnescapeKeepsWhatItIsAskedToKeep) {
	EXPECT_EQ(unescape(u"x\\#y\\+z", u"#\\"), u"x\\#y+z");
	// With the backslash itself in the keep list, an escaped backslash stays a pair.
	EXPECT_EQ(unescape(u"a\\\\b", u"#\\"), u"a\\\\b");
	// A backslash that ends the text escapes nothing and stays.
	EXPECT_EQ(unescape(u"end\\"), u"end\\");
}

}  // namespace
}  // namespace TRX::apertium
