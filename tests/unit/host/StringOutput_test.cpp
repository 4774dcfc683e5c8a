// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/StringOutput.hpp"

#include <string>

#include <gtest/gtest.h>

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
