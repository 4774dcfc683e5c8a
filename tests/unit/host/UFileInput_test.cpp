// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/UFileInput.hpp"

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

// Works through the istream base, so it sees what any reader of the interface sees. A line of more
// than 63 units would come back as several entries; the texts used here are shorter.
std::vector<std::string> lines(istream& input) {
	std::vector<std::string> out;
	UChar buffer[64];
	while (!input.isEnd()) {
		UChar* got = input.readLine(buffer, 64);
		if (got == nullptr) {
			break;
		}
		out.push_back(toUtf8(got));
	}
	return out;
}

TEST(UFileInput, ReadsAFileInTheCodePageItIsTold) {
	ParseHarness files;
	// The byte E9 is é in ISO-8859-1 but is not valid UTF-8 before a 't', so the expected text can
	// only come out if the code page argument is honoured.
	const std::string path = files.writeFile("latin1.txt", "\"<\xE9t\xE9>\"\n\t\"\xE9t\xE9\" N\n");
	UFileInput input = UFileInput::open(path, "ISO-8859-1");
	ASSERT_TRUE(input.isOpen());
	EXPECT_EQ(lines(input), (std::vector<std::string>{"\"<été>\"\n", "\t\"été\" N\n"}));
	EXPECT_TRUE(input.isEnd());
}

// isEnd peeks one character; the line read next must still begin with it.
TEST(UFileInput, AskingForTheEndLosesNothing) {
	ParseHarness files;
	UFileInput input = UFileInput::open(files.writeFile("in.txt", "ab\nc"));
	EXPECT_FALSE(input.isEnd());
	// The second call checks that a character already peeked is neither dropped nor read again.
	EXPECT_FALSE(input.isEnd());
	EXPECT_EQ(lines(input), (std::vector<std::string>{"ab\n", "c"}));
}

TEST(UFileInput, AnInputThatCouldNotBeOpenedSaysSo) {
	UFileInput missing = UFileInput::open("/nonexistent/input.txt");
	UFileInput badDescriptor = UFileInput::fromDescriptor(-1);
	// Both ways of failing must behave like an input already at its end, so a loop on isEnd stops
	// at once.
	for (UFileInput* input : {&missing, &badDescriptor}) {
		UChar buffer[8];
		EXPECT_FALSE(input->isOpen());
		EXPECT_TRUE(input->isEnd());
		EXPECT_EQ(input->readLine(buffer, 8), nullptr);
	}
}

TEST(UFileInput, ReadsADescriptorAndLeavesItOpen) {
	int ends[2];
	ASSERT_EQ(pipe(ends), 0);
	const std::string text = "\"<a>\"\n\t\"a\" N\n";
	ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
	// Closing the write end is what lets the reader reach end of file; with it open, the read
	// after the last line would block. The text is short enough to sit in the pipe until then.
	close(ends[1]);
	{
		UFileInput input = UFileInput::fromDescriptor(ends[0]);
		ASSERT_TRUE(input.isOpen());
		EXPECT_EQ(lines(input), (std::vector<std::string>{"\"<a>\"\n", "\t\"a\" N\n"}));
	}
	// The block above has destroyed the input by now, so a descriptor that is still valid shows
	// that the destructor left it alone.
	EXPECT_NE(fcntl(ends[0], F_GETFD), -1) << "the host's descriptor was closed";
	close(ends[0]);
}

TEST(UFileInput, MovingHandsOverTheFile) {
	ParseHarness files;
	UFileInput first = UFileInput::open(files.writeFile("in.txt", "x\n"));
	UFileInput second(std::move(first));
	// Asking the moved-from object is deliberate: it must report that it holds no file any more.
	EXPECT_FALSE(first.isOpen());
	ASSERT_TRUE(second.isOpen());
	EXPECT_EQ(lines(second), std::vector<std::string>{"x\n"});
}

}  // namespace
}  // namespace TRX::test
