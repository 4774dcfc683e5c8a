// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/StringOutput.hpp"

#include <string>

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include "expect_fatal.hpp"

namespace TRX::test {
namespace {

TEST(StringOutput, CollectsEverythingWrittenSoFar) {
	StringOutput output;
	EXPECT_EQ(output.str(), "");
	u_fprintf(output.file(), "%s", "\"<été>\"\n");
	EXPECT_EQ(output.str(), "\"<été>\"\n");
	u_fprintf(output.file(), "\t%S N\n", u"\"𝄞\"");
	EXPECT_EQ(output.str(), "\"<été>\"\n\t\"𝄞\" N\n");
}

// Far more than any buffer on the way holds, so every buffer must have been passed on.
TEST(StringOutput, KeepsLargeOutputWhole) {
	StringOutput output;
	std::string expected;
	for (int i = 0; i < 20000; ++i) {
		u_fprintf(output.file(), "line %d\n", i);
		expected += "line " + std::to_string(i) + "\n";
	}
	EXPECT_EQ(output.str(), expected);
}

TEST(StringOutput, TakeHandsOverWhatCameSinceTheLastTake) {
	StringOutput output;
	u_fprintf(output.file(), "first window\n");
	EXPECT_EQ(output.take(), "first window\n");
	EXPECT_EQ(output.str(), "");
	EXPECT_EQ(output.take(), "");
	// Shorter than what the buffer held before, so stale bytes would show.
	u_fprintf(output.file(), "2nd\n");
	EXPECT_EQ(output.str(), "2nd\n");
	EXPECT_EQ(output.take(), "2nd\n");
	u_fprintf(output.file(), "%S", u"\"<été>\"");
	EXPECT_EQ(output.take(), "\"<été>\"");
}

// Dependency numbers and line numbers must read back as numbers under any locale.
TEST(StringOutput, WritesNumbersInAsciiDigitsUnderAnyLocale) {
	const std::string before = uloc_getDefault();
	UErrorCode status = U_ZERO_ERROR;
	uloc_setDefault("ar_EG", &status);
	StringOutput output;
	u_fprintf(output.file(), "#%u->%u %d", 12u, 3000u, -4);
	uloc_setDefault(before.c_str(), &status);
	EXPECT_EQ(output.str(), "#12->3000 -4");
}

TEST(StringOutput, WritesInTheCodePageItIsTold) {
	StringOutput output("ISO-8859-1");
	u_fprintf(output.file(), "%S", u"été");
	EXPECT_EQ(output.str(), "\xE9t\xE9");
}

TEST(StringOutput, RefusesAnUnknownCodePage) {
	EXPECT_FATAL(StringOutput("no-such-code-page"), "^Error: Cannot write in code page no-such-code-page");
}

}  // namespace
}  // namespace TRX::test
