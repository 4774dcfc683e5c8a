// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/StringInput.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

// Every piece readLine hands out with buffers of `count` units, until isEnd says there is no more.
std::vector<std::string> pieces(StringInput& input, int32_t count) {
	std::vector<std::string> out;
	// The buffer is eight units longer than the count readLine is told, and it starts full of '#',
	// so no leftover zero can pass for the terminator that readLine has to write.
	std::vector<UChar> buffer(static_cast<size_t>(count) + 8, u'#');
	while (!input.isEnd()) {
		UChar* got = input.readLine(buffer.data(), count);
		// A null while isEnd still says false would keep this loop going forever. The marker ends
		// it and makes the comparison with the expected pieces fail visibly.
		if (got == nullptr) {
			out.push_back("<null>");
			break;
		}
		out.push_back(toUtf8(got));
	}
	return out;
}

struct LineCase {
	const char* name;
	std::string utf8;
	// The count includes the terminator, so 4 leaves three units of text per call: "abcdefg\n"
	// arrives as "abc", "def" and "g\n".
	int32_t count;
	std::vector<std::string> pieces;
};

TEST(StringInput, HandsOutOneLineAtATimeWithinTheBuffer) {
	const LineCase cases[] = {
		{"empty", "", 16, {}},
		{"lines keep their breaks", "a\nbc\n\n", 16, {"a\n", "bc\n", "\n"}},
		{"last line without a break", "a\nbc", 16, {"a\n", "bc"}},
		{"CRLF stays as it is", "a\r\nb\r\n", 16, {"a\r\n", "b\r\n"}},
		{"a long line comes in pieces", "abcdefg\nh\n", 4, {"abc", "def", "g\n", "h\n"}},
		{"the break alone in the last piece", "abc\n", 4, {"abc", "\n"}},
		{"one unit per call", "ab\n", 2, {"a", "b", "\n"}},
		{"multi-byte text", "\"<été>\"\n\t\"𝄞\" N\n", 64, {"\"<été>\"\n", "\t\"𝄞\" N\n"}},
		{"invalid UTF-8 becomes U+FFFD", "a\xFF" "b\n", 16, {"a\xEF\xBF\xBD" "b\n"}},
	};
	for (const LineCase& c : cases) {
		StringInput input(c.utf8);
		EXPECT_TRUE(input.isOpen()) << c.name;
		EXPECT_EQ(pieces(input, c.count), c.pieces) << c.name;
	}
}

TEST(StringInput, RefusesBuffersWithNoRoomForText) {
	StringInput input(std::string("abc\n"));
	UChar buffer[4] = {u'#', u'#', u'#', u'#'};
	// A count of 1 has room for the terminator alone. The refused calls must not consume anything,
	// which is why the whole "abc\n" still arrives below.
	EXPECT_EQ(input.readLine(buffer, 1), nullptr);
	EXPECT_EQ(input.readLine(buffer, 0), nullptr);
	EXPECT_FALSE(input.isEnd());
	EXPECT_EQ(pieces(input, 8), std::vector<std::string>{"abc\n"});
	// Here the buffer is large enough, and the null comes from the input being used up.
	EXPECT_EQ(input.readLine(buffer, 4), nullptr);
}

TEST(StringInput, TakesUtf16AsItIs) {
	StringInput input(U16String(u"x\ny\n"));
	EXPECT_EQ(pieces(input, 8), (std::vector<std::string>{"x\n", "y\n"}));
}

}  // namespace
}  // namespace TRX::test
