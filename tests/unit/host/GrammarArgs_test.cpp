// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/GrammarArgs.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expect_fatal.hpp"

namespace TRX::test {
namespace {

// Gives the grammar these CMDARGS words, all on line 7.
void giveArgs(Grammar& grammar, const std::vector<std::u16string>& words) {
	for (const std::u16string& word : words) {
		grammar.commandArgs.push_back({U16String(word.begin(), word.end()), 7});
	}
}

TEST(GrammarArgs, FlagsAndNumbersInTheCommandsSyntax) {
	Grammar grammar;
	// A number may be the next word or follow an equals sign; both forms are given here.
	giveArgs(grammar, {u"--unsafe", u"--num-windows", u"4", u"--hard-limit=90", u"--show-end-tags"});
	ApplicatorSettings settings;
	takeGrammarArgs(grammar, settings);
	EXPECT_TRUE(settings.unsafe);
	EXPECT_TRUE(settings.showEndTags);
	EXPECT_FALSE(settings.noMappings);
	EXPECT_EQ(settings.numWindows, 4u);
	EXPECT_EQ(settings.hardLimit, 90u);
	// An option the grammar leaves out stays without a value, so configure can keep the
	// applicator's default.
	EXPECT_FALSE(settings.softLimit.has_value());
}

TEST(GrammarArgs, TheHostsNumbersWin) {
	Grammar grammar;
	giveArgs(grammar, {u"--num-windows", u"4", u"--soft-limit=3"});
	ApplicatorSettings settings;
	// Set before the grammar's words are taken, as a host would. The grammar's 4 must then be
	// dropped, yet still be consumed as the value of --num-windows, because a bare word is refused
	// as an option. The soft limit, which the host left open, does come from the grammar.
	settings.numWindows = 9;
	takeGrammarArgs(grammar, settings);
	EXPECT_EQ(settings.numWindows, 9u);
	EXPECT_EQ(settings.softLimit, 3u);
}

TEST(GrammarArgs, RefusedWords) {
	struct Case {
		std::vector<std::u16string> words;
		std::string message;
	};
	// An unknown option is quoted whole, value included, while a bad value is reported under the
	// bare option name. "-1" is read as the value of --num-windows, and "4x" fails because the
	// whole word must be a number.
	const std::vector<Case> cases = {
		{{u"--output", u"x"}, "Error: CMDARGS on line 7: --output is not an option a grammar may give!\n"},
		{{u"--grammar=g.trx"}, "Error: CMDARGS on line 7: --grammar=g.trx is not an option a grammar may give!\n"},
		{{u"--trace"}, "Error: CMDARGS on line 7: --trace is not an option a grammar may give!\n"},
		{{u"-u"}, "Error: CMDARGS on line 7: -u is not an option a grammar may give!\n"},
		{{u"unsafe"}, "Error: CMDARGS on line 7: unsafe is not an option a grammar may give!\n"},
		{{u"--unsafe=1"}, "Error: CMDARGS on line 7: --unsafe takes no value!\n"},
		{{u"--num-windows"}, "Error: CMDARGS on line 7: --num-windows needs a whole non-negative number, not ''!\n"},
		{{u"--num-windows", u"-1"},
		 "Error: CMDARGS on line 7: --num-windows needs a whole non-negative number, not '-1'!\n"},
		{{u"--hard-limit=4x"}, "Error: CMDARGS on line 7: --hard-limit needs a whole non-negative number, not '4x'!\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.message);
		Grammar grammar;
		giveArgs(grammar, c.words);
		ApplicatorSettings settings;
		EXPECT_FATAL_TEXT(takeGrammarArgs(grammar, settings), c.message);
	}
}

TEST(GrammarArgs, EverySettingHasItsNameOnce) {
	for (const GrammarSetting& setting : grammarSettings()) {
		SCOPED_TRACE(setting.name);
		// Both sides are booleans, so this demands that exactly one of the two is set.
		EXPECT_NE(setting.flag == nullptr, setting.number == nullptr);
		// Looks the name up again from the member. Two entries with different names for one member
		// would fail here, as the lookup can give back only one of them.
		EXPECT_STREQ(setting.flag ? settingName(setting.flag) : settingName(setting.number), setting.name);
	}
}

}  // namespace
}  // namespace TRX::test
