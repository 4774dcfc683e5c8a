// SPDX-License-Identifier: LGPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include "apply/apply_fixture.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX::test {
namespace {

// Counts matches that do not overlap, as the search resumes after the whole match: "\n\n\n" holds
// "\n\n" once. The searched text must not be empty, or the position would never advance.
size_t count(const std::string& text, const std::string& what) {
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
		++n;
	}
	return n;
}

// One test runs through all the cases, so the name is what tells a failing one apart.
struct PassCase {
	const char* name;
	std::string input;
	std::string output;
};

// What a grammar without rules makes of a stream: the layout of the cohort format is normalised,
// everything else comes out byte for byte where it went in.
TEST(RunGrammar, PassesStreamsThrough) {
	// A window is closed by an added blank line, and text after a cohort is printed before it, as
	// with </p>. A stream of text alone gets no such line. On cohort and reading lines a run of
	// blanks shrinks to one space, even inside quotes, where "x  y" becomes "x y". A blank line
	// already in the input is kept besides the added one.
	const std::vector<PassCase> cases = {
	  {"only text", "hello\n\nworld  \n", "hello\n\nworld  \n"},
	  {"one cohort", "\"<a>\"\n\t\"a\" N\n", "\"<a>\"\n\t\"a\" N\n\n"},
	  {"text around cohorts", "<p>\n\"<a>\"\n\t\"a\" N\n</p>\n", "<p>\n\"<a>\"\n\t\"a\" N\n</p>\n\n"},
	  {"blank runs and indentation", "\"<a>\"   x\n    \"a\"\tN  V \n", "\"<a>\" x\n\t\"a\" N V\n\n"},
	  {"last line without a break", "\"<a>\"\n\t\"a\" N", "\"<a>\"\n\t\"a\" N\n\n"},
	  {"carriage returns", "\"<a>\"\r\n\t\"a\" N\r\n", "\"<a>\"\n\t\"a\" N\n\n"},
	  {"quoted tags keep their spaces", "\"<a b>\"\n\t\"a b\" \"x  y\" N\n", "\"<a b>\"\n\t\"a b\" \"x y\" N\n\n"},
	  {"windows at delimiters", "\"<a>\"\n\t\"a\" N\n\"<.>\"\n\t\".\" CLB\n\"<b>\"\n\t\"b\" V\n",
	   "\"<a>\"\n\t\"a\" N\n\"<.>\"\n\t\".\" CLB\n\n\"<b>\"\n\t\"b\" V\n\n"},
	  {"blank line after a window", "\"<.>\"\n\t\".\" CLB\n\n\"<b>\"\n\t\"b\" V\n",
	   "\"<.>\"\n\t\".\" CLB\n\n\n\"<b>\"\n\t\"b\" V\n\n"},
	  {"cohort without readings", "\"<a>\"\n\"<b>\"\n\t\"b\" N\n", "\"<a>\"\n\"<b>\"\n\t\"b\" N\n\n"},
	  {"blank-only text is dropped", "\"<a>\"\n\t\"a\" N\n \t", "\"<a>\"\n\t\"a\" N\n\n"},
	  {"text gets its line break", "\"<a>\"\n\t\"a\" N\nfoo", "\"<a>\"\n\t\"a\" N\nfoo\n\n"},
	  {"word form tags", "\"<a>\" <W> x\n\t\"a\" N\n", "\"<a>\" <W> x\n\t\"a\" N\n\n"},
	  {"unquoted word form is text", "<a>\n\t\"a\" N\n", "<a>\n\t\"a\" N\n"},
	  {"repeated tags stay", "\"<a>\"\n\t\"a\" N N\n", "\"<a>\"\n\t\"a\" N N\n\n"},
	  {"several readings", "\"<a>\"\n\t\"a\" N\n\t\"a\" V\n", "\"<a>\"\n\t\"a\" N\n\t\"a\" V\n\n"},
	  {"mapping tags split and merge back", "\"<a>\"\n\t\"a\" N @x @y\n", "\"<a>\"\n\t\"a\" N @x @y\n\n"},
	  {"sub-readings by depth", "\"<a>\"\n\t\"a\" N\n\t\t\"b\" V\n\t\t\t\"c\" X\n \"e\" Z\n",
	   "\"<a>\"\n\t\"a\" N\n\t\t\"b\" V\n\t\t\t\"c\" X\n\t\"e\" Z\n\n"},
	  {"stray reading line", "\t\"a\" N\n\"<a>\"\n", "\t\"a\" N\n\"<a>\"\n\n"},
	  {"commands need the line start", " <STREAMCMD:EXIT>\n\"<a>\"\n", " <STREAMCMD:EXIT>\n\"<a>\"\n\n"},
	};
	for (const PassCase& c : cases) {
		// A fresh applicator for each case keeps counters, variables and queued windows of one
		// stream out of the next.
		ApplyFixture h(PLAIN_GRAMMAR);
		EXPECT_EQ(h.run(c.input), c.output) << c.name;
		EXPECT_EQ(h.messages(), "") << c.name;
	}
}

TEST(RunGrammar, MalformedLinesWarnAndTravelAsText) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("\"<a>\"\n\t\"a\" N\n\"<b\n\t\"bad\n\t\"x\"y N\n");
	EXPECT_EQ(out, "\"<a>\"\n\t\"a\" N\n\"<b\n\t\"bad\n\t\"x\"y N\n\n");
	EXPECT_EQ(h.messages(),
	          "Warning: \"<b on line 2 looked like a cohort but wasn't - treated as text.\n"
	          "Warning:  \"bad on line 3 looked like a reading but wasn't - treated as text.\n"
	          "Warning:  \"x\"y N on line 4 looked like a reading but wasn't - treated as text.\n");
}

// The line goes out as text at either level. Verbosity 1 adds the warning and the closing summary,
// in which the stray reading is counted as a line but not as a reading.
TEST(RunGrammar, ReadingWithoutCohortWarnsOnlyWhenVerbose) {
	ApplyFixture quiet(PLAIN_GRAMMAR);
	EXPECT_EQ(quiet.run("\t\"a\" N\n"), "\t\"a\" N\n");
	EXPECT_EQ(quiet.messages(), "");

	ApplyFixture verbose(PLAIN_GRAMMAR);
	verbose.app->verbosityLevel = 1;
	EXPECT_EQ(verbose.run("\t\"a\" N\n"), "\t\"a\" N\n");
	EXPECT_EQ(verbose.messages(),
	          "Warning:  \"a\" N on line 0 looked like a reading but there was no containing cohort - treated as "
	          "plain text.\n"
	          "Did 1 lines, 0 windows, 0 cohorts, 0 readings.\n");
}

// "b" and "d" are both one level below "a". The first takes the place and the second is dropped
// with a warning, even without verbosity. The next reading at the upper level, "e", is not
// affected.
TEST(RunGrammar, SecondSubReadingAtOneLevelIsDropped) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("\"<a>\"\n\t\"a\" N\n\t\t\"b\" V\n\t\t\"d\" Y\n\t\"e\" Z\n");
	EXPECT_EQ(out, "\"<a>\"\n\t\"a\" N\n\t\t\"b\" V\n\t\"e\" Z\n\n");
	EXPECT_EQ(h.messages(),
	          "Warning: Sub-reading  \"d\" Y on line 3 will be ignored and lost as each reading currently only can "
	          "have one sub-reading.\n");
}

// A top-level reading with @x @y is printed with both tags, as the pass-through cases show. A
// sub-reading holds one mapping, so the later @y displaces @x.
TEST(RunGrammar, SubReadingKeepsOnlyItsLastMapping) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("\"<a>\"\n\t\"a\" N\n\t\t\"b\" V @x @y\n");
	EXPECT_EQ(out, "\"<a>\"\n\t\"a\" N\n\t\t\"b\" V @y\n\n");
	EXPECT_EQ(h.messages(), "Warning: Sub-reading mapping @x on line 2 will be discarded.\n");
}

// A cohort without reading lines is given one internally, so readingCount is 1 although the output
// has no reading line.
TEST(RunGrammar, MadeUpReadingIsNotPrintedButCounted) {
	ApplyFixture h(PLAIN_GRAMMAR);
	EXPECT_EQ(h.run("\"<abc>\"\n"), "\"<abc>\"\n\n");
	EXPECT_EQ(h.app->readingCount, 1u);
	EXPECT_EQ(h.app->cohortCount, 1u);
	EXPECT_EQ(h.app->windowCount, 1u);
}

TEST(RunGrammar, ReadingWithoutBaseFormWarns) {
	ApplyFixture h(PLAIN_GRAMMAR);
	// A quoted word form where the base form belongs is a well-formed token but names no base form.
	EXPECT_EQ(h.run("\"<a>\"\n\t\"<b>\" N\n"), "\"<a>\"\n\t \"<b>\" N\n\n");
	EXPECT_EQ(h.messages(), "Warning: Line 1 had no valid baseform.\n");
}

// The end tag <<< sits on the last cohort of a window, whether a delimiter or the end of the input
// closed it.
TEST(RunGrammar, EndTagIsPrintedOnlyOnRequest) {
	ApplyFixture hidden(PLAIN_GRAMMAR);
	EXPECT_EQ(hidden.run("\"<a>\"\n\t\"a\" N\n"), "\"<a>\"\n\t\"a\" N\n\n");

	ApplyFixture shown(PLAIN_GRAMMAR);
	shown.app->showEndTags = true;
	EXPECT_EQ(shown.run("\"<a>\"\n\t\"a\" N\n\"<.>\"\n\t\".\" CLB\n\"<b>\"\n\t\"b\" N\n"),
	          "\"<a>\"\n\t\"a\" N\n\"<.>\"\n\t\".\" CLB <<<\n\n\"<b>\"\n\t\"b\" N <<<\n\n");
}

std::string cohorts(std::initializer_list<const char*> words) {
	std::string out;
	for (const char* w : words) {
		out += std::string("\"<") + w + ">\"\n\t\"" + w + "\" X\n";
	}
	return out;
}

TEST(RunGrammar, SoftLimitEndsWindowAtSoftDelimiter) {
	ApplyFixture h("DELIMITERS = \"<.>\" ;\nSOFT-DELIMITERS = \"<,>\" ;\n");
	h.app->softLimit = 2;
	h.app->showEndTags = true;
	h.app->verbosityLevel = 1;
	const std::string out = h.run(cohorts({"a", ",", "b", "c"}));
	EXPECT_EQ(out, "\"<a>\"\n\t\"a\" X\n\"<,>\"\n\t\",\" X <<<\n\n\"<b>\"\n\t\"b\" X\n\"<c>\"\n\t\"c\" X <<<\n\n");
	EXPECT_NE(h.messages().find(
	            "Warning: Soft limit of 2 cohorts reached at line 4 but found suitable soft delimiter.\n"),
	          std::string::npos)
	  << h.messages();
}

TEST(RunGrammar, SoftLookBackSplitsAtEarlierSoftDelimiter) {
	ApplyFixture h("DELIMITERS = \"<.>\" ;\nSOFT-DELIMITERS = \"<,>\" ;\n");
	h.app->softLimit = 4;
	h.app->showEndTags = true;
	h.app->verbosityLevel = 1;
	// The comma reaches the window while it is still below the soft limit; once the limit is reached,
	// the look-back finds it and splits the window after it.
	const std::string out = h.run(cohorts({"a", ",", "b", "c", "d"}));
	EXPECT_EQ(out,
	          "\"<a>\"\n\t\"a\" X\n\"<,>\"\n\t\",\" X <<<\n\n"
	          "\"<b>\"\n\t\"b\" X\n\"<c>\"\n\t\"c\" X\n\"<d>\"\n\t\"d\" X <<<\n\n");
	EXPECT_NE(h.messages().find("Warning: Soft limit of 4 cohorts reached at line 8 but found suitable soft "
	                            "delimiter in buffer.\n"),
	          std::string::npos)
	  << h.messages();
}

TEST(RunGrammar, HardLimitBreaksWindowsWithoutDelimiters) {
	ApplyFixture h("LIST X = X ;\n");
	h.app->hardLimit = 3;
	h.app->showEndTags = true;
	const std::string out = h.run(cohorts({"a", "b", "c", "d", "e", "f", "g"}));
	EXPECT_EQ(out,
	          "\"<a>\"\n\t\"a\" X\n\"<b>\"\n\t\"b\" X\n\"<c>\"\n\t\"c\" X <<<\n\n"
	          "\"<d>\"\n\t\"d\" X\n\"<e>\"\n\t\"e\" X\n\"<f>\"\n\t\"f\" X <<<\n\n"
	          "\"<g>\"\n\t\"g\" X <<<\n\n");
	EXPECT_EQ(h.messages(),
	          "Warning: No soft or hard delimiters defined in grammar. Hard limit of 3 cohorts may break windows in "
	          "unintended places.\n"
	          "Warning: Hard limit of 3 cohorts reached at line 6 - forcing break.\n"
	          "Warning: Hard limit of 3 cohorts reached at line 12 - forcing break.\n");
	EXPECT_EQ(h.app->windowCount, 3u);
}

// With soft delimiters alone the warning names the soft limit, here at its default of 300, instead
// of the hard limit named when the grammar has no delimiters at all.
TEST(RunGrammar, WarnsAboutMissingHardDelimiters) {
	ApplyFixture h("SOFT-DELIMITERS = \"<,>\" ;\n");
	h.run("\"<a>\"\n");
	EXPECT_EQ(h.messages(),
	          "Warning: No hard delimiters defined in grammar. Soft limit of 300 cohorts may break windows in "
	          "unintended places.\n");
}

TEST(RunGrammar, WindowsAtTheDefaultHardLimit) {
	ApplyFixture h("LIST X = X ;\n");
	std::string input;
	for (int i = 0; i < 1200; ++i) {
		input += "\"<w>\"\n\t\"w\" X\n";
	}
	const std::string out = h.run(input);
	// No cohort may get lost or doubled at a break, so the full number has to come out again.
	EXPECT_EQ(count(out, "\"<w>\"\n\t\"w\" X\n"), 1200u);
	// 500 cohorts per window: two full windows and the rest.
	EXPECT_EQ(h.app->windowCount, 3u);
	EXPECT_EQ(count(h.messages(), "Warning: Hard limit of 500 cohorts reached"), 2u);
}

// One SETVAR with several parts is echoed as one command per variable. REMVAR stands between two
// windows in the input and comes out between them again, after the blank line that closes the
// first.
TEST(RunGrammar, SetVarAndRemVarAreEchoedBeforeTheNextWindow) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("<STREAMCMD:SETVAR:a=b,c>\n\"<w>\"\n\t\"w\" N\n\"<.>\"\n\t\".\" CLB\n"
	                              "<STREAMCMD:REMVAR:a>\n\"<v>\"\n\t\"v\" N\n");
	GrammarApplicator& app = *h.app;
	const uint32_t a = app.addTag(u"a")->hash;
	const uint32_t c = app.addTag(u"c")->hash;
	// The echo follows the order of the tag hashes and not that of the command, so the expected
	// text has to be built from the hashes.
	std::string echo = a < c ? "<STREAMCMD:SETVAR:a=b>\n<STREAMCMD:SETVAR:c>\n"
	                         : "<STREAMCMD:SETVAR:c>\n<STREAMCMD:SETVAR:a=b>\n";
	EXPECT_EQ(out, echo + "\"<w>\"\n\t\"w\" N\n\"<.>\"\n\t\".\" CLB\n\n<STREAMCMD:REMVAR:a>\n\"<v>\"\n\t\"v\" N\n\n");
	EXPECT_EQ(h.messages(), "");
	EXPECT_FALSE(app.variables.contains(a));
	ASSERT_TRUE(app.variables.contains(c));
	// A variable set without a value holds tagAny, the hash behind the * that the warnings for
	// missing parts mention.
	EXPECT_EQ(app.variables.find(c)->second, h.grammar.tagAny);
}

// Both the key and the stored value are tag hashes, so the texts x and y are looked up through
// addTag before comparing.
TEST(RunGrammar, SetVarTakesEffectWhenItsWindowIsProcessed) {
	ApplyFixture h(PLAIN_GRAMMAR);
	h.run("<STREAMCMD:SETVAR:x=y>\n\"<w>\"\n");
	const uint32_t x = h.app->addTag(u"x")->hash;
	const uint32_t y = h.app->addTag(u"y")->hash;
	ASSERT_TRUE(h.app->variables.contains(x));
	EXPECT_EQ(h.app->variables.find(x)->second, y);
}

// The list splits at commas into "=v", "n=", an empty part and "k". The first lacks an identifier,
// the second a value and the third everything, which gives the three warnings in that order; "k"
// is complete.
TEST(RunGrammar, SetVarWithMissingPartsWarns) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("<STREAMCMD:SETVAR:=v,n=,,k>\n\"<w>\"\n");
	EXPECT_EQ(h.messages(),
	          "Warning: SETVAR on line 0 had no identifier before the =! Defaulting to identifier *.\n"
	          "Warning: SETVAR on line 0 had no value after the =! Defaulting to value *.\n"
	          "Warning: SETVAR on line 0 had no identifier after the ,! Defaulting to identifier *.\n");
	EXPECT_NE(out.find("<STREAMCMD:SETVAR:k>\n"), std::string::npos);
	// The value * is left out of the echo, so "n=" comes out just like a variable that was given
	// no value. The lines are searched for one by one because their order depends on hashes.
	EXPECT_NE(out.find("<STREAMCMD:SETVAR:n>\n"), std::string::npos);
	EXPECT_NE(out.find("<STREAMCMD:SETVAR:*>\n"), std::string::npos);
}

// Neither line names a variable, so there is nothing to echo, and both are consumed as commands
// instead of passing through as text.
TEST(RunGrammar, BareCommandPrefixesAreHarmless) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("<STREAMCMD:REMVAR:\n<STREAMCMD:REMVAR:,,>\n\"<w>\"\n");
	EXPECT_EQ(out, "\"<w>\"\n\n");
}

// No delimiter stands between a and b, so the count of 2 shows that FLUSH itself closed the first
// window. The window is written before the command is echoed, and text behind the command comes
// after it. Variables are cleared, while the window count runs on.
TEST(RunGrammar, FlushWritesEverythingAndStartsAfresh) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("<STREAMCMD:SETVAR:x=y>\n\"<a>\"\n\t\"a\" N\n<STREAMCMD:FLUSH>\nmid\n"
	                              "\"<b>\"\n\t\"b\" N\n");
	EXPECT_EQ(out, "<STREAMCMD:SETVAR:x=y>\n\"<a>\"\n\t\"a\" N\n\n<STREAMCMD:FLUSH>\nmid\n\"<b>\"\n\t\"b\" N\n\n");
	EXPECT_EQ(h.messages(), "Info: FLUSH encountered on line 3. Flushing...\n");
	EXPECT_TRUE(h.app->variables.empty());
	EXPECT_EQ(h.app->windowCount, 2u);
}

// The text "pre" came before the first cohort and was already written. Cohort a was still waiting
// and is dropped, and nothing behind the command is read. The queue must be left empty in all
// three places.
TEST(RunGrammar, ExitDropsQueuedWindows) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("pre\n\"<a>\"\n\t\"a\" N\n<STREAMCMD:EXIT>\n\"<b>\"\n\t\"b\" N\n");
	EXPECT_EQ(out, "pre\n<STREAMCMD:EXIT>\n");
	EXPECT_EQ(h.messages(), "Info: EXIT encountered on line 3. Exiting...\n");
	EXPECT_TRUE(h.app->window->next.empty());
	EXPECT_TRUE(h.app->window->previous.empty());
	EXPECT_EQ(h.app->window->current, nullptr);
}

// With a look-ahead of one window, the first of the six has been written by the time EXIT is read,
// while the last is still queued and is lost.
TEST(RunGrammar, ExitKeepsWhatWasAlreadyWritten) {
	ApplyFixture h(PLAIN_GRAMMAR);
	h.app->numWindows = 1;
	std::string input;
	for (char w = 'a'; w <= 'f'; ++w) {
		input += std::string("\"<") + w + ">\"\n\t\"" + w + "\" N\n\"<.>\"\n\t\".\" CLB\n";
	}
	const std::string out = h.run(input + "<STREAMCMD:EXIT>\n\"<z>\"\n");
	// The command and its line break are 17 characters long, so it must be the very end of the
	// output.
	EXPECT_EQ(out.rfind("<STREAMCMD:EXIT>\n"), out.size() - 17);
	EXPECT_EQ(out.find("\"<a>\"\n\t\"a\" N\n\"<.>\"\n\t\".\" CLB\n\n"), 0u);
	EXPECT_EQ(out.find("\"<f>\""), std::string::npos);
	EXPECT_EQ(out.find("\"<z>\""), std::string::npos);
}

// Between the two commands the lines are plain text: a is printed but not counted, which leaves
// one cohort. The extra line break at the end closes the window of b.
TEST(RunGrammar, IgnorePassesLinesThroughUntilResume) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string input = "<STREAMCMD:IGNORE>\n\"<a>\"\n\t\"a\" N\n<STREAMCMD:RESUME>\n\"<b>\"\n\t\"b\" N\n";
	EXPECT_EQ(h.run(input), input + "\n");
	EXPECT_EQ(h.messages(),
	          "Info: IGNORE encountered on line 0. Passing through all input...\n"
	          "Info: RESUME encountered on line 3. Resuming TRX...\n");
	EXPECT_EQ(h.app->cohortCount, 1u);
}

// The passed-through lines are attached to cohort a as its text, so they appear before the blank
// line that closes its window.
TEST(RunGrammar, IgnoredTextFollowsTheLastCohort) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string input = "\"<a>\"\n\t\"a\" N\n<STREAMCMD:IGNORE>\n\"<b>\"\n<STREAMCMD:RESUME>\n";
	EXPECT_EQ(h.run(input), input + "\n");
}

TEST(RunGrammar, LongLinesAreReadWhole) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string tag(5000, 'x');
	const std::string text(3000, 'y');
	const std::string input = "\"<a>\"\n\t\"a\" " + tag + " N\n" + text + "\n";
	// Compared as booleans: a failure would otherwise print kilobytes of x.
	EXPECT_TRUE(h.run(input) == input + "\n");

	ApplyFixture chunked(PLAIN_GRAMMAR);
	StringIStream in = StringIStream::fromUtf8(input);
	// The input is 8015 characters long, so pieces of 7 take at least 1145 reads. This puts many
	// breaks inside lines and tags, and the result must be the same as from a single large read.
	in.chunk = 7;
	EXPECT_TRUE(chunked.run(in) == input + "\n");
	EXPECT_GT(in.calls, 1000u);
}

// A stray 0xFF, a lead byte without its continuation and a three-byte sequence cut short each turn
// into one U+FFFD, which is EF BF BD in UTF-8. The lines around them are still recognised as
// cohort, reading and text.
TEST(RunGrammar, InvalidUtf8ArrivesReplacedAndPassesThrough) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("\"<a\xff>\"\n\t\"a\" \xc3 N\n\xe2\x82\n");
	EXPECT_EQ(out, "\"<a\xef\xbf\xbd>\"\n\t\"a\" \xef\xbf\xbd N\n\xef\xbf\xbd\n\n");
}

TEST(RunGrammar, ThousandsOfReadingsOnOneCohort) {
	ApplyFixture h(PLAIN_GRAMMAR);
	std::string input = "\"<a>\"\n";
	std::string expected = "\"<a>\"\n";
	// The numbered tags make the readings distinct, so a lost, merged or reordered one would show
	// in the comparison.
	for (int i = 0; i < 3000; ++i) {
		const std::string line = "\t\"a\" T" + std::to_string(i) + "\n";
		input += line;
		expected += line;
	}
	EXPECT_EQ(h.run(input), expected + "\n");
	EXPECT_EQ(h.app->readingCount, 3000u);
}

TEST(RunGrammar, ProgressAndSummaryWhenVerbose) {
	ApplyFixture h(PLAIN_GRAMMAR);
	h.app->verbosityLevel = 1;
	h.app->numWindows = 1;
	h.run(cohorts({"a", ".", "b", ".", "c", "."}));
	const std::string messages = h.messages();
	// The ninth line is the word form of "c", which opens the third window; the four cohorts
	// counted are those of the first two. The line ends in a carriage return so that a terminal
	// overwrites it, and the last check makes sure that no line break is used.
	EXPECT_NE(messages.find("Progress: L:9, W:3, C:4, R:4\r"), std::string::npos) << messages;
	EXPECT_NE(messages.find("Did 12 lines, 3 windows, 6 cohorts, 6 readings.\n"), std::string::npos) << messages;
	EXPECT_EQ(messages.find("Progress: L:9, W:3, C:4, R:4\n"), std::string::npos);
}

TEST(RunGrammar, QueueKeepsBoundedNumberOfWindows) {
	ApplyFixture h(PLAIN_GRAMMAR);
	std::string input;
	for (int i = 0; i < 50; ++i) {
		input += "\"<w>\"\n\t\"w\" N\n\"<.>\"\n\t\".\" CLB\n";
	}
	const std::string out = h.run(input);
	EXPECT_EQ(count(out, "\"<.>\"\n\t\".\" CLB\n\n"), 50u);
	// Windows already processed must be released as the run goes on or at its end, and their
	// cohorts must be gone from the map as well.
	EXPECT_TRUE(h.app->window->previous.empty());
	EXPECT_TRUE(h.app->window->next.empty());
	EXPECT_TRUE(h.app->window->cohortMap.empty());
}

// The first window is ended by a delimiter and the second by the end of the input. With no
// look-ahead, REMOVE must still have run on both before they are printed.
TEST(RunGrammar, ZeroLookAheadStillAppliesRulesToFilledWindows) {
	ApplyFixture h("DELIMITERS = \"<.>\" ;\nREMOVE (V) ;\n");
	h.app->numWindows = 0;
	const std::string out = h.run("\"<a>\"\n\t\"a\" N\n\t\"a\" V\n\"<.>\"\n\t\".\" CLB\n\"<b>\"\n\t\"b\" N\n\t\"b\" V\n");
	EXPECT_EQ(out, "\"<a>\"\n\t\"a\" N\n\"<.>\"\n\t\".\" CLB\n\n\"<b>\"\n\t\"b\" N\n\n");
}

TEST(RunGrammar, DependencyNumberingRestartStartsNewWindow) {
	ApplyFixture h("LIST X = X ;\n");
	// The grammar has no dependency rule, so the flag is set by hand to make the #n->m tags count.
	h.grammar.hasDep = true;
	h.app->depDelimit = 10;
	h.app->showEndTags = true;
	// After #2 the number falls back to 1 at "c", which opens a new window. The second reading of
	// "c" repeats #1 within the same cohort and must not cut again.
	const std::string out = h.run("\"<a>\"\n\t\"a\" X #1->0\n\"<b>\"\n\t\"b\" X #2->1\n"
	                              "\"<c>\"\n\t\"c\" X #1->0\n\t\"c\" Y #1->0\n\"<d>\"\n\t\"d\" X #2->1\n");
	EXPECT_EQ(out,
	          "\"<a>\"\n\t\"a\" X #1->0\n\"<b>\"\n\t\"b\" X <<< #2->1\n\n"
	          "\"<c>\"\n\t\"c\" X #1->0\n\t\"c\" Y #1->0\n\"<d>\"\n\t\"d\" X <<< #2->1\n\n");
	EXPECT_EQ(h.app->windowCount, 2u);
	EXPECT_EQ(h.app->depLastSelf, 2u);
}

TEST(RunGrammar, DependencyJumpBeyondTheGapStartsNewWindow) {
	ApplyFixture h("LIST X = X ;\n");
	h.grammar.hasDep = true;
	h.app->depDelimit = 2;
	// The step from 1 to 2 stays within the allowed gap of 2, but that from 2 to 7 is 5 and starts
	// a new window.
	const std::string out = h.run("\"<a>\"\n\t\"a\" X #1->0\n\"<b>\"\n\t\"b\" X #2->1\n\"<c>\"\n\t\"c\" X #7->0\n");
	EXPECT_EQ(h.app->windowCount, 2u);
	EXPECT_EQ(count(out, "\n\n"), 2u);
}

TEST(RunGrammar, NoDependencyDelimiterByDefault) {
	ApplyFixture h("LIST X = X ;\n");
	h.grammar.hasDep = true;
	// The number 1 repeats here as well, but with depDelimit left at its default that does not cut
	// the window.
	h.run("\"<a>\"\n\t\"a\" X #1->0\n\"<b>\"\n\t\"b\" X #1->0\n");
	EXPECT_EQ(h.app->windowCount, 1u);
}

// With a dependency delimiter the numbering alone cuts windows: hard delimiters no longer do, and
// cohorts without a dependency tag leave the numbering where it was.
TEST(RunGrammar, DependencyDelimiterReplacesHardDelimiters) {
	ApplyFixture h(PLAIN_GRAMMAR);
	h.grammar.hasDep = true;
	h.app->depDelimit = 5;
	// The numbers run 1, 2, none, 3, 1, so the one cut is before "c". A cut at the full stop would
	// have made a third window, and so would a restart of the numbering at "q".
	h.run("\"<a>\"\n\t\"a\" X #1->0\n\"<.>\"\n\t\".\" CLB #2->1\n\"<q>\"\n\t\"q\" X\n\"<b>\"\n\t\"b\" X #3->1\n"
	      "\"<c>\"\n\t\"c\" X #1->0\n");
	EXPECT_EQ(h.app->windowCount, 2u);
}

TEST(RunGrammar, StateDoesNotLeakIntoTheNextRun) {
	ApplyFixture h(PLAIN_GRAMMAR);
	// The input ends while IGNORE is still on. The second run must read "b" as a cohort again,
	// though the cohort count goes on from the first run.
	EXPECT_EQ(h.run("\"<a>\"\n\t\"a\" N\n<STREAMCMD:IGNORE>\n"), "\"<a>\"\n\t\"a\" N\n<STREAMCMD:IGNORE>\n\n");
	EXPECT_EQ(h.run("\"<b>\"\n\t\"b\" N\n"), "\"<b>\"\n\t\"b\" N\n\n");
	EXPECT_EQ(h.app->cohortCount, 2u);
}

using RunGrammarFatal = ::testing::Test;

// The grammar is taken away after the fixture has set it up, so that the check inside
// runGrammarOnText is what notices it.
void runOn(const char* grammarText, StringIStream& input, bool nullOutput, bool noGrammar) {
	ApplyFixture h(grammarText);
	if (noGrammar) {
		h.app->grammar = nullptr;
	}
	Capture output;
	h.app->runGrammarOnText(input, nullOutput ? nullptr : output.ufile);
}

// One thing at a time is made unusable and the rest stays valid, so the message shows which check
// has stopped the run.
TEST(RunGrammarFatal, StartChecksAreFatal) {
	StringIStream closed = StringIStream::fromUtf8("\"<a>\"\n");
	closed.open = false;
	EXPECT_FATAL(runOn(PLAIN_GRAMMAR, closed, false, false),
	            "Error: Input is null - nothing to parse!");
	StringIStream empty = StringIStream::fromUtf8("");
	EXPECT_FATAL(runOn(PLAIN_GRAMMAR, empty, false, false),
	            "Error: Input is empty - nothing to parse!");
	StringIStream some = StringIStream::fromUtf8("\"<a>\"\n");
	EXPECT_FATAL(runOn(PLAIN_GRAMMAR, some, true, false),
	            "Error: Output is null - cannot write to nothing!");
	EXPECT_FATAL(runOn(PLAIN_GRAMMAR, some, false, true),
	            "Error: No grammar provided - cannot continue! Hint: call setGrammar\\(\\) first.");
}

}  // namespace
}  // namespace TRX::test
