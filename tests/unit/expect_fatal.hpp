// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// Checks that a statement gives up the way the library does: with TRX::Error and status 1, and a
// message that matches an extended regular expression (searched, as in gtest's death tests) or
// that equals a text.

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/Error.hpp"

#define TRX_EXPECT_FATAL_(statement, check, expected)                                                    \
	do {                                                                                             \
		bool trxThrown_ = false;                                                                 \
		try {                                                                                    \
			statement;                                                                       \
		}                                                                                        \
		catch (const ::TRX::Error& trxError_) {                                                  \
			trxThrown_ = true;                                                               \
			const std::string trxMessage_ = trxError_.what();                                \
			EXPECT_EQ(trxError_.status(), 1);                                                \
			EXPECT_TRUE(check(trxMessage_, expected)) << "message: " << trxMessage_          \
			                                          << "\nexpected: " << (expected);        \
		}                                                                                        \
		EXPECT_TRUE(trxThrown_) << "did not fail: " #statement;                                 \
	} while (0)

namespace TRX::test {
inline bool fatalMatches(const std::string& message, const std::string& pattern) {
	return std::regex_search(message, std::regex(pattern, std::regex::extended));
}
inline bool fatalEquals(const std::string& message, const std::string& text) {
	return message == text;
}
}  // namespace TRX::test

#define EXPECT_FATAL(statement, pattern) TRX_EXPECT_FATAL_(statement, ::TRX::test::fatalMatches, pattern)
#define EXPECT_FATAL_TEXT(statement, text) TRX_EXPECT_FATAL_(statement, ::TRX::test::fatalEquals, text)
