// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "apply/apply_fixture.hpp"

namespace TRX {
namespace {

using test::ApplyFixture;
using test::PLAIN_GRAMMAR;

std::string repeated(const std::string& line, int times) {
	std::string out;
	for (int i = 0; i < times; ++i) {
		out += line;
	}
	return out;
}

size_t occurrences(const std::string& text, const std::string& part) {
	size_t count = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
		++count;
	}
	return count;
}

// A stream whose every line draws the same warning: the first hundred are written, then one summary
// names how many more there were, with the last one written as the example.
TEST(RepeatedWarnings, EachKindIsWrittenAHundredTimesThenSummarisedOnce) {
	struct Case {
		int strays;
		size_t written;
		const char* summary;
	};
	const Case cases[] = {
	    {100, 100, nullptr},
	    {101, 100, "Warning: 1 more warnings like this one were not shown: Warning: \"<x on line 99 looked like a "
	               "cohort but wasn't - treated as text.\n"},
	    {2500, 100, "Warning: 2400 more warnings like this one were not shown: Warning: \"<x on line 99 looked like "
	                "a cohort but wasn't - treated as text.\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.strays);
		ApplyFixture h(PLAIN_GRAMMAR);
		const std::string out = h.run(repeated("\"<x\n", c.strays) + "\"<a>\"\n\t\"a\" N\n");
		const std::string messages = h.messages();
		EXPECT_EQ(occurrences(messages, "looked like a cohort but wasn't"),
		          c.written + (c.summary ? 1 : 0));
		const size_t at = messages.find("more warnings like this one");
		if (c.summary) {
			ASSERT_NE(at, std::string::npos) << messages;
			EXPECT_EQ(messages.substr(messages.rfind('\n', at) + 1), c.summary);
		}
		else {
			EXPECT_EQ(at, std::string::npos) << messages;
		}
		// Nothing of the stream is lost by holding the warnings back.
		EXPECT_EQ(occurrences(out, "\"<x\n"), static_cast<size_t>(c.strays));
	}
}

// Kinds are counted apart, and a second run of the same applicator counts afresh.
TEST(RepeatedWarnings, KindsAndRunsAreCountedApart) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string stray = "\"<x\n";
	const std::string badReading = "\"<a>\"\n\t\"a\n";
	h.run(repeated(stray, 150) + repeated(badReading, 120));
	std::string messages = h.messages();
	EXPECT_NE(messages.find("Warning: 50 more warnings like this one were not shown: Warning: \"<x on line 99 "),
	          std::string::npos)
	    << messages;
	const size_t second = messages.find("Warning: 20 more warnings like this one were not shown: Warning: ");
	ASSERT_NE(second, std::string::npos) << messages;
	EXPECT_NE(messages.find("looked like a reading but wasn't", second), std::string::npos) << messages;
	EXPECT_LT(messages.find("Warning: 50 more"), messages.find("Warning: 20 more"));

	ApplyFixture again(PLAIN_GRAMMAR);
	again.run(repeated(stray, 60));
	again.run(repeated(stray, 60));
	EXPECT_EQ(again.messages().find("more warnings like this one"), std::string::npos) << again.messages();
}

}  // namespace
}  // namespace TRX
