// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include "base/utf8io.hpp"

namespace TRX {
namespace {

// Pins the stored form of a string, a two-byte length followed by the UTF-8 bytes, and that
// reading undoes writing. The length counts bytes and not UTF-16 units.
std::string bytesOf(const U16String& s) {
	std::ostringstream out;
	writeUTF8String(out, s);
	return out.str();
}

TEST(utf8io, WritesNativeLengthThenBytes) {
	// One unit becomes two bytes, so the length is 2. The explicit 4 keeps the NUL from ending the
	// expected string early.
	EXPECT_EQ(bytesOf(u"\u00E4"), std::string("\x02\x00\xC3\xA4", 4));
	EXPECT_EQ(bytesOf(u""), std::string("\x00\x00", 2));
	EXPECT_EQ(bytesOf(u"ab"), std::string("\x02\x00" "ab", 4));
	EXPECT_EQ(bytesOf(u"\U0001F600"), std::string("\x04\x00\xF0\x9F\x98\x80", 6));
}

TEST(utf8io, LengthAbove255UsesBothBytes) {
	std::string b = bytesOf(U16String(300, u'x'));
	ASSERT_EQ(b.size(), 302u);
	// 300 is 0x012C, so 0x2C comes first and 0x01 second.
	EXPECT_EQ(static_cast<unsigned char>(b[0]), 300u & 0xFF);
	EXPECT_EQ(static_cast<unsigned char>(b[1]), 300u >> 8);
}

TEST(utf8io, RoundTripsConsecutiveStrings) {
	const U16String texts[] = {
		u"", u"word", u"\"<w\u00F6rd>\"", u"\u2229\u2206", u"\U0001F600x", U16String(2000, u'\u00E4'),
	};
	std::stringstream io;
	for (const auto& t : texts) {
		writeUTF8String(io, t);
	}
	// All strings share one stream, so a read that takes a byte too many or too few spoils those
	// after it.
	for (const auto& t : texts) {
		EXPECT_EQ(readUTF8String(io), t);
	}
}

TEST(utf8io, ReadAtEndGivesEmpty) {
	std::istringstream in(std::string("\x05", 1));
	EXPECT_TRUE(readUTF8String(in).empty());
}

}
}
