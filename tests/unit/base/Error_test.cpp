// SPDX-License-Identifier: LGPL-3.0-or-later
#include "base/Error.hpp"

#include <string>

#include <gtest/gtest.h>
#include <unicode/uloc.h>

namespace {

// Messages name line numbers and counts that users and scripts read back, so they must come out
// the same under any default locale, also one that groups digits or writes other digits.
class ErrorUnderLocale : public testing::TestWithParam<const char*> {
protected:
	void SetUp() override {
		saved = uloc_getDefault();
		UErrorCode status = U_ZERO_ERROR;
		uloc_setDefault(GetParam(), &status);
		ASSERT_TRUE(U_SUCCESS(status));
	}
	void TearDown() override {
		UErrorCode status = U_ZERO_ERROR;
		uloc_setDefault(saved.c_str(), &status);
	}
	std::string saved;
};

TEST_P(ErrorUnderLocale, NumbersAreAsciiDigitsWithoutGrouping) {
	const UChar name[] = u"NOUN";
	EXPECT_EQ(TRX::formatMessage("Error: Set %S on line %u, %d rules, %.1f%%\n", name, 1100u, -1234567, 12.5),
	          "Error: Set NOUN on line 1100, -1234567 rules, 12.5%\n");
}

TEST_P(ErrorUnderLocale, FailThrowsTheFormattedMessageWithStatusOne) {
	try {
		TRX::fail("Error: line %u\n", 123456u);
		FAIL() << "fail() returned";
	}
	catch (const TRX::Error& error) {
		EXPECT_STREQ(error.what(), "Error: line 123456\n");
		EXPECT_EQ(error.status(), 1);
	}
}

INSTANTIATE_TEST_SUITE_P(Locales, ErrorUnderLocale, testing::Values("en_US", "ar_EG", "de_DE", "hi_IN", "fa_IR"));

TEST(Error, LongMessagesAreNotCut) {
	const std::string longName(5000, 'x');
	const std::u16string wide(longName.begin(), longName.end());
	EXPECT_EQ(TRX::formatMessage("%S.", reinterpret_cast<const UChar*>(wide.c_str())), longName + ".");
}

}  // namespace
