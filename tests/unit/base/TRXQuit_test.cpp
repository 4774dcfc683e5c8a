// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include "base/TRXQuit.hpp"

namespace TRX {
namespace {

// Runs TRXQuit in child processes and checks the exit status and exactly what is written to
// stderr.
TEST(TRXQuitDeathTest, ExitsWithStatusAndNamesTheCaller) {
	EXPECT_EXIT(TRXQuit(1, "Grammar.cpp", 42), ::testing::ExitedWithCode(1),
	            "^TRXQuit triggered from Grammar\\.cpp line 42\\.\n$");
}

TEST(TRXQuitDeathTest, SilentWithoutFileOrLine) {
	const struct {
		int status;
		const char* file;
		unsigned line;
	} cases[] = {
		{1, nullptr, 0},
		{3, nullptr, 7},
		{2, "x.cpp", 0},
	};
	for (const auto& c : cases) {
		EXPECT_EXIT(TRXQuit(c.status, c.file, c.line), ::testing::ExitedWithCode(c.status), "^$");
	}
}

TEST(TRXQuitDeathTest, DefaultStatusIsOne) {
	EXPECT_EXIT(TRXQuit(), ::testing::ExitedWithCode(1), "^$");
}

}
}
