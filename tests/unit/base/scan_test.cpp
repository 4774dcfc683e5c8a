// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include "base/scan.hpp"
#include "base/types.hpp"

namespace TRX {
namespace {

// The scanners look one unit back for backslashes and may step one past the end,
// so the text sits between a leading NUL and trailing NUL padding, as in the grammar reader.
struct Buffer {
	// units[0] is the leading NUL, the text starts at units[1] and four NULs follow. For "abc"
	// that makes 8 units, and offset 3 is the first NUL after the text.
	U16String units;
	explicit Buffer(const U16String& text) {
		units.push_back(0);
		units += text;
		units.append(4, 0);
	}
	// Offsets count from the first unit of the text, so at(0)[-1] is still inside the buffer. The
	// pointer holds only as long as units is not changed.
	UChar* at(size_t offset) {
		return units.data() + 1 + offset;
	}
	// The inverse of at(): offset(at(n)) is n. The pointer must not lie before the text, since the
	// cast would turn -1 into a huge number.
	size_t offset(const UChar* p) const {
		return static_cast<size_t>(p - (units.data() + 1));
	}
};

TEST(scan, ISSPACE) {
	const struct {
		UChar c;
		bool space;
	} cases[] = {
		{0x09, true}, {0x0A, true}, {0x0D, true}, {0x20, true}, {0xA0, true},
		{0x0B, false}, {0x0C, false}, {0x85, false}, {0x00, false}, {u'a', false}, {u'#', false},
		{0x2003, true}, {0x3000, true}, {0x2028, true}, {0x2229, false},
	};
	// Vertical tab, form feed and 0x85 are not space here although ISNL accepts them, while line
	// feed, carriage return and 0x2028 satisfy both.
	for (const auto& c : cases) {
		EXPECT_EQ(ISSPACE(c.c), c.space) << std::hex << unsigned(c.c);
	}
}

TEST(scan, ISNL) {
	const struct {
		UChar c;
		bool nl;
	} cases[] = {
		{0x0A, true}, {0x0B, true}, {0x0C, true}, {0x0D, true}, {0x85, true}, {0x2028, true}, {0x2029, true},
		{0x20, false}, {0x09, false}, {0x00, false}, {0xA0, false}, {u'n', false},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(ISNL(c.c), c.nl) << std::hex << unsigned(c.c);
	}
}

TEST(scan, ISESCAPED) {
	const struct {
		const char16_t* text;
		size_t at;
		bool escaped;
	} cases[] = {
		{u"x", 0, false},
		{u"\\x", 1, true},
		{u"\\\\x", 2, false},
		{u"\\\\\\x", 3, true},
		{u"a\\\\x", 3, false},
	};
	for (const auto& c : cases) {
		Buffer b(c.text);
		// An odd run of backslashes right before the unit escapes it: one does, two cancel out,
		// three do again. The case at offset 0 looks back at the leading NUL.
		EXPECT_EQ(ISESCAPED(b.at(c.at)), c.escaped) << "case " << &c - cases;
	}
}

TEST(scan, ISSTRING) {
	const struct {
		const char16_t* text;
		bool quoted;
	} cases[] = {
		{u"<SECTION>", true},
		{u"\"SECTION\"", true},
		{u" SECTION ", false},
		{u"<SECTION\"", false},
		{u"\"SECTION>", false},
		{u"<SECTIONS>", false},
	};
	for (const auto& c : cases) {
		Buffer b(c.text);
		// The pointer is to the S after the opening mark, and 6 is the distance from it to the
		// final N, the length less one. The closing mark is therefore looked for at distance 7,
		// where "<SECTIONS>" has an S.
		EXPECT_EQ(ISSTRING(b.at(1), 6), c.quoted) << "case " << &c - cases;
	}
}

struct SkipwsCase {
	const char16_t* text;
	size_t start;
	// a and b are units at which the scan stops without passing them; 0 stands for none.
	UChar a;
	UChar b;
	// When set, a '#' ends the scan instead of starting a comment: " #x" stops at 1 and counts no
	// line.
	bool allowhash;
	uint32_t lines;
	size_t stop;
};

TEST(scan, SKIPWS) {
	const SkipwsCase cases[] = {
		{u"  #c\n  X", 0, 0, 0, false, 1, 7},
		{u"\\#x", 1, 0, 0, false, 0, 1},
		{u"\\\\#c\nX", 2, 0, 0, false, 1, 5},
		{u"  ;", 0, u';', 0, false, 0, 2},
		{u";", 0, u';', 0, false, 0, 0},
		{u" )", 0, u';', u')', false, 0, 1},
		{u"", 0, 0, 0, false, 0, 0},
		{u"X", 0, 0, 0, false, 0, 0},
		{u"  # runs to the end", 0, 0, 0, false, 1, 19},
		{u" #x", 0, 0, 0, true, 0, 1},
		{u"\n\n X", 0, 0, 0, false, 2, 3},
		{u"\r\n X", 0, 0, 0, false, 2, 3},
		{u" \vX", 0, 0, 0, false, 1, 1},
		{u" \u2003\u00A0X", 0, 0, 0, false, 0, 3},
		{u"#a\n#b\nX", 0, 0, 0, false, 2, 6},
	};
	for (const auto& c : cases) {
		Buffer buf(c.text);
		const UChar* p = buf.at(c.start);
		// SKIPWS moves p itself and returns the line breaks it met. In "  #c\n  X" the comment
		// runs to the break at 4, which counts 1, and the blanks after it lead to X at 7. CR and
		// LF count separately, so "\r\n X" gives 2. A comment that runs to the end of the text
		// still counts a line. A vertical tab is counted but not passed, as it is no space.
		EXPECT_EQ(SKIPWS(p, c.a, c.b, c.allowhash), c.lines) << "case " << &c - cases;
		EXPECT_EQ(buf.offset(p), c.stop) << "case " << &c - cases;
	}
}

TEST(scan, SKIPWSOnMutablePointer) {
	Buffer buf(u" \t x");
	// The pointer is passed by reference, so the scanner must accept a UChar* as well as a const
	// UChar*. The stop units and allowhash are left to their defaults.
	UChar* p = buf.at(0);
	EXPECT_EQ(SKIPWS(p), 0u);
	EXPECT_EQ(*p, u'x');
}

struct SkiptowsCase {
	const char16_t* text;
	UChar a;
	bool allowhash;
	// When unset, a ';' ends the token: "abc;def" stops at 3, and at 7 when it is set.
	bool allowscol;
	uint32_t lines;
	size_t stop;
};

TEST(scan, SKIPTOWS) {
	const SkiptowsCase cases[] = {
		{u"abc;def", 0, false, false, 0, 3},
		{u"abc;def", 0, false, true, 0, 7},
		{u"ab\\;cd e", 0, false, false, 0, 6},
		{u"ab#c\nd e", 0, false, false, 1, 6},
		{u"ab#c\u2028d e", 0, false, false, 1, 6},
		{u"ab#c", 0, false, false, 1, 4},
		{u"ab#c d", 0, true, false, 0, 4},
		{u"x\\#y z", 0, false, false, 0, 4},
		{u"ab\vcd e", 0, false, false, 1, 5},
		{u"a\v d", 0, false, false, 1, 4},
		{u"ab\v", 0, false, false, 1, 3},
		{u"ab(cd", u'(', false, false, 0, 2},
		{u"ab\\(cd", u'(', false, false, 0, 6},
		{u"abc\td", 0, false, false, 0, 3},
		{u"", 0, false, false, 0, 0},
	};
	for (const auto& c : cases) {
		Buffer buf(c.text);
		const UChar* p = buf.at(0);
		// A comment in the middle does not end the token: in "ab#c\nd e" it is skipped together
		// with its break, counting 1, and the scan goes on through d to the blank at 6. An escaped
		// '#', ';' or stop unit is taken as plain text.
		EXPECT_EQ(SKIPTOWS(p, c.a, c.allowhash, c.allowscol), c.lines) << "case " << &c - cases;
		EXPECT_EQ(buf.offset(p), c.stop) << "case " << &c - cases;
	}
}

TEST(scan, SKIPTOWSEscapedBlanks) {
	const struct {
		const char16_t* text;
		bool escapedBlanks;
		size_t stop;
	} cases[] = {
		{u"a\\ b c", true, 4},
		{u"a\\ b c", false, 2},
		{u"a\\\tb c", true, 4},
		// An even number of backslashes escapes each other, not the blank.
		{u"a\\\\ b", true, 3},
		{u"a\\\\\\ b c", true, 6},
		// A line break ends the token however it is escaped.
		{u"a\\\nb", true, 2},
	};
	for (const auto& c : cases) {
		Buffer buf(c.text);
		const UChar* p = buf.at(0);
		SKIPTOWS(p, 0, false, false, c.escapedBlanks);
		EXPECT_EQ(buf.offset(p), c.stop) << "case " << &c - cases;
	}
}

TEST(scan, SKIPLN) {
	const struct {
		const char16_t* text;
		size_t stop;
	} cases[] = {
		{u"abc\ndef", 4},
		{u"\nx", 1},
		{u"abc", 4},
		{u"", 1},
		{u"ab\u2029c", 3},
	};
	for (const auto& c : cases) {
		Buffer buf(c.text);
		const UChar* p = buf.at(0);
		// The result is 1 even when the text has no line break. In "abc" the scan then steps over
		// the NUL at 3 and ends at 4, which is why the buffer needs padding after the text.
		EXPECT_EQ(SKIPLN(p), 1u) << "case " << &c - cases;
		EXPECT_EQ(buf.offset(p), c.stop) << "case " << &c - cases;
	}
}

TEST(scan, SKIPTO_NOSPAN) {
	const struct {
		const char16_t* text;
		size_t stop;
	} cases[] = {
		{u"abc\ndef\"", 3},
		{u"ab\"c", 2},
		{u"a\\\"b\"", 4},
		{u"a\\\\\"b", 3},
		{u"abc", 3},
		{u"ab\rc\"", 2},
	};
	for (const auto& c : cases) {
		Buffer buf(c.text);
		const UChar* p = buf.at(0);
		// The scan stops on an unescaped quote, a line break or the closing NUL without passing
		// it, so no line is ever crossed and the result is 0. In a\"b" the quote at 2 is escaped
		// and the one at 4 ends the scan.
		EXPECT_EQ(SKIPTO_NOSPAN(p, u'"'), 0u) << "case " << &c - cases;
		EXPECT_EQ(buf.offset(p), c.stop) << "case " << &c - cases;
	}
}

}
}
