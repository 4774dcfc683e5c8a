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

// Drives whole streams through a grammar applicator and compares the text it writes, the messages
// it prints and the counters it leaves behind. A test builds an ApplyFixture from grammar text,
// sets limits or switches on h.app before the run, and then checks the returned output exactly.
// Line numbers in the expected messages start at zero. The end tag <<<, switched on in several
// tests, shows on which cohort a window was closed. Tests that look at the window queue do so
// after the run, when it has been emptied.
size_t count(const std::string& text, const std::string& what) {
	size_t n = 0;
	// The search resumes behind the match, so overlapping hits count once: three line breaks in a
	// row hold one "\n\n". The text searched for must not be empty, or the position would never
	// advance.
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
		++n;
	}
	return n;
}

// All cases share one test body, so the name is what identifies a failing one in the report.
struct PassCase {
	const char* name;
	std::string input;
	std::string output;
};

// What a grammar without rules makes of a stream: the layout of the cohort format is normalised,
// everything else comes out byte for byte where it went in.
TEST(RunGrammar, PassesStreamsThrough) {
	// Where a cohort occurs, the expected output ends with one more line break than the input
	// suggests, because a closed window is followed by an empty line. Text without cohorts gets
	// none. An empty line already in the input is kept as text, which is why "blank line after a
	// window" expects two.
	const std::vector<PassCase> cases = {
	  {"only text", "hello\n\nworld  \n", "hello\n\nworld  \n"},
	  {"one cohort", R"("<a>"
	"a" N
)", R"("<a>"
	"a" N

)"},
	  {"text around cohorts", R"(<p>
"<a>"
	"a" N
</p>
)", R"(<p>
"<a>"
	"a" N
</p>

)"},
	  {"blank runs and indentation", "\"<a>\"   x\n    \"a\"\tN  V \n", R"("<a>" x
	"a" N V

)"},
	  {"last line without a break", R"("<a>"
	"a" N)", R"("<a>"
	"a" N

)"},
	  {"carriage returns", "\"<a>\"\r\n\t\"a\" N\r\n", R"("<a>"
	"a" N

)"},
	  {"quoted tags keep their spaces", R"("<a b>"
	"a b" "x  y" N
)", R"("<a b>"
	"a b" "x y" N

)"},
	  {"windows at delimiters", R"("<a>"
	"a" N
"<.>"
	"." CLB
"<b>"
	"b" V
)",
	   R"("<a>"
	"a" N
"<.>"
	"." CLB

"<b>"
	"b" V

)"},
	  {"blank line after a window", R"("<.>"
	"." CLB

"<b>"
	"b" V
)",
	   R"("<.>"
	"." CLB


"<b>"
	"b" V

)"},
	  {"cohort without readings", R"("<a>"
"<b>"
	"b" N
)", R"("<a>"
"<b>"
	"b" N

)"},
	  {"blank-only text is dropped", "\"<a>\"\n\t\"a\" N\n \t", R"("<a>"
	"a" N

)"},
	  {"text gets its line break", R"("<a>"
	"a" N
foo)", R"("<a>"
	"a" N
foo

)"},
	  {"word form tags", R"("<a>" <W> x
	"a" N
)", R"("<a>" <W> x
	"a" N

)"},
	  {"unquoted word form is text", R"(<a>
	"a" N
)", R"(<a>
	"a" N
)"},
	  {"repeated tags stay", R"("<a>"
	"a" N N
)", R"("<a>"
	"a" N N

)"},
	  {"several readings", R"("<a>"
	"a" N
	"a" V
)", R"("<a>"
	"a" N
	"a" V

)"},
	  {"mapping tags split and merge back", R"("<a>"
	"a" N @x @y
)", R"("<a>"
	"a" N @x @y

)"},
	  {"sub-readings by depth", "\"<a>\"\n\t\"a\" N\n\t\t\"b\" V\n\t\t\t\"c\" X\n \"e\" Z\n",
	   R"("<a>"
	"a" N
		"b" V
			"c" X
	"e" Z

)"},
	  {"stray reading line", R"(	"a" N
"<a>"
)", R"(	"a" N
"<a>"

)"},
	  {"commands need the line start", " <STREAMCMD:EXIT>\n\"<a>\"\n", " <STREAMCMD:EXIT>\n\"<a>\"\n\n"},
	};
	for (const PassCase& c : cases) {
		// A fresh fixture for each case keeps messages and open windows of one case out of the
		// next.
		ApplyFixture h(PLAIN_GRAMMAR);
		EXPECT_EQ(h.run(c.input), c.output) << c.name;
		EXPECT_EQ(h.messages(), "") << c.name;
	}
}

// Three shapes fail here: a word form that is never closed, a base form without its closing quote,
// and a closing quote with a letter directly behind it. None starts a cohort or reading, so they
// stay as text behind the reading of "<a>".
TEST(RunGrammar, MalformedLinesWarnAndTravelAsText) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run(R"("<a>"
	"a" N
"<b
	"bad
	"x"y N
)");
	EXPECT_EQ(out, R"("<a>"
	"a" N
"<b
	"bad
	"x"y N

)");
	EXPECT_EQ(h.messages(),
	          "Warning: \"<b on line 2 looked like a cohort but wasn't - treated as text.\n"
	          "Warning:  \"bad on line 3 looked like a reading but wasn't - treated as text.\n"
	          "Warning:  \"x\"y N on line 4 looked like a reading but wasn't - treated as text.\n");
}

TEST(RunGrammar, ReadingWithoutCohortWarnsOnlyWhenVerbose) {
	ApplyFixture quiet(PLAIN_GRAMMAR);
	EXPECT_EQ(quiet.run(R"(	"a" N
)"), R"(	"a" N
)");
	EXPECT_EQ(quiet.messages(), "");

	ApplyFixture verbose(PLAIN_GRAMMAR);
	// Verbosity adds the summary as well as the warning. The summary counts the line but no
	// window, since text alone opens none.
	verbose.app->verbosityLevel = 1;
	EXPECT_EQ(verbose.run(R"(	"a" N
)"), R"(	"a" N
)");
	EXPECT_EQ(verbose.messages(),
	          "Warning:  \"a\" N on line 0 looked like a reading but there was no containing cohort - treated as "
	          "plain text.\n"
	          "Did 1 lines, 0 windows, 0 cohorts, 0 readings.\n");
}

// "b" already hangs below "a" when "d" arrives at the same depth, so "d" is lost. The following
// top-level reading "e" must still be read normally.
TEST(RunGrammar, SecondSubReadingAtOneLevelIsDropped) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run(R"("<a>"
	"a" N
		"b" V
		"d" Y
	"e" Z
)");
	EXPECT_EQ(out, R"("<a>"
	"a" N
		"b" V
	"e" Z

)");
	EXPECT_EQ(h.messages(),
	          "Warning: Sub-reading  \"d\" Y on line 3 will be ignored and lost as each reading currently only can "
	          "have one sub-reading.\n");
}

// A top-level reading with two mapping tags is split into variants and merged again for output. A
// sub-reading is not split: @y replaces @x, and the loss is reported.
TEST(RunGrammar, SubReadingKeepsOnlyItsLastMapping) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run(R"("<a>"
	"a" N
		"b" V @x @y
)");
	EXPECT_EQ(out, R"("<a>"
	"a" N
		"b" V @y

)");
	EXPECT_EQ(h.messages(), "Warning: Sub-reading mapping @x on line 2 will be discarded.\n");
}

// A cohort without readings is given one internally. It shows up in readingCount although no
// reading line is written.
TEST(RunGrammar, MadeUpReadingIsNotPrintedButCounted) {
	ApplyFixture h(PLAIN_GRAMMAR);
	EXPECT_EQ(h.run(R"("<abc>"
)"), R"("<abc>"

)");
	EXPECT_EQ(h.app->readingCount, 1u);
	EXPECT_EQ(h.app->cohortCount, 1u);
	EXPECT_EQ(h.app->windowCount, 1u);
}

// The quoted word form is kept as an ordinary tag. The expected line has a space between the tab
// and that tag, in the place where the base form is missing.
TEST(RunGrammar, ReadingWithoutBaseFormWarns) {
	ApplyFixture h(PLAIN_GRAMMAR);
	// A quoted word form where the base form belongs is a well-formed token but names no base form.
	EXPECT_EQ(h.run(R"("<a>"
	"<b>" N
)"), "\"<a>\"\n\t \"<b>\" N\n\n");
	EXPECT_EQ(h.messages(), "Warning: Line 1 had no valid baseform.\n");
}

TEST(RunGrammar, EndTagIsPrintedOnlyOnRequest) {
	ApplyFixture hidden(PLAIN_GRAMMAR);
	EXPECT_EQ(hidden.run(R"("<a>"
	"a" N
)"), R"("<a>"
	"a" N

)");

	ApplyFixture shown(PLAIN_GRAMMAR);
	// Both ways of closing a window must leave the tag: the delimiter "<.>" closes the first, the
	// end of the input closes the second.
	shown.app->showEndTags = true;
	EXPECT_EQ(shown.run(R"("<a>"
	"a" N
"<.>"
	"." CLB
"<b>"
	"b" N
)"),
	          R"("<a>"
	"a" N
"<.>"
	"." CLB <<<

"<b>"
	"b" N <<<

)");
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
	EXPECT_EQ(out, R"("<a>"
	"a" X
"<,>"
	"," X <<<

"<b>"
	"b" X
"<c>"
	"c" X <<<

)");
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
	          R"("<a>"
	"a" X
"<,>"
	"," X <<<

"<b>"
	"b" X
"<c>"
	"c" X
"<d>"
	"d" X <<<

)");
	EXPECT_NE(h.messages().find("Warning: Soft limit of 4 cohorts reached at line 8 but found suitable soft "
	                            "delimiter in buffer.\n"),
	          std::string::npos)
	  << h.messages();
}

TEST(RunGrammar, HardLimitBreaksWindowsWithoutDelimiters) {
	// A grammar without any delimiter leaves the hard limit as the only thing that can end a
	// window before the input does. That is announced once, ahead of the breaks themselves.
	ApplyFixture h("LIST X = X ;\n");
	h.app->hardLimit = 3;
	h.app->showEndTags = true;
	const std::string out = h.run(cohorts({"a", "b", "c", "d", "e", "f", "g"}));
	EXPECT_EQ(out,
	          R"("<a>"
	"a" X
"<b>"
	"b" X
"<c>"
	"c" X <<<

"<d>"
	"d" X
"<e>"
	"e" X
"<f>"
	"f" X <<<

"<g>"
	"g" X <<<

)");
	EXPECT_EQ(h.messages(),
	          "Warning: No soft or hard delimiters defined in grammar. Hard limit of 3 cohorts may break windows in "
	          "unintended places.\n"
	          "Warning: Hard limit of 3 cohorts reached at line 6 - forcing break.\n"
	          "Warning: Hard limit of 3 cohorts reached at line 12 - forcing break.\n");
	EXPECT_EQ(h.app->windowCount, 3u);
}

// One cohort is enough to get this warning, so it depends on the grammar and not on a limit being
// reached. The 300 in the text is the soft limit the applicator has when a test sets none.
TEST(RunGrammar, WarnsAboutMissingHardDelimiters) {
	ApplyFixture h("SOFT-DELIMITERS = \"<,>\" ;\n");
	h.run(R"("<a>"
)");
	EXPECT_EQ(h.messages(),
	          "Warning: No hard delimiters defined in grammar. Soft limit of 300 cohorts may break windows in "
	          "unintended places.\n");
}

TEST(RunGrammar, WindowsAtTheDefaultHardLimit) {
	ApplyFixture h("LIST X = X ;\n");
	std::string input;
	for (int i = 0; i < 1200; ++i) {
		input += R"("<w>"
	"w" X
)";
	}
	const std::string out = h.run(input);
	EXPECT_EQ(count(out, R"("<w>"
	"w" X
)"), 1200u);
	// 500 cohorts per window: two full windows and the rest.
	EXPECT_EQ(h.app->windowCount, 3u);
	// Only the fixed start of the message is counted, because the line number behind it differs
	// between the two breaks.
	EXPECT_EQ(count(h.messages(), "Warning: Hard limit of 500 cohorts reached"), 2u);
}

TEST(RunGrammar, SetVarAndRemVarAreEchoedBeforeTheNextWindow) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run(R"(<STREAMCMD:SETVAR:a=b,c>
"<w>"
	"w" N
"<.>"
	"." CLB
<STREAMCMD:REMVAR:a>
"<v>"
	"v" N
)");
	// The run has already used these names as tags. Adding them again yields the hashes under
	// which the variables are stored.
	GrammarApplicator& app = *h.app;
	const uint32_t a = app.addTag(u"a")->hash;
	const uint32_t c = app.addTag(u"c")->hash;
	// One SETVAR with two variables comes back as two commands, in ascending order of the tag
	// hashes. The order of the names says nothing about that, so the expected text is put together
	// from the hashes.
	std::string echo = a < c ? "<STREAMCMD:SETVAR:a=b>\n<STREAMCMD:SETVAR:c>\n"
	                         : "<STREAMCMD:SETVAR:c>\n<STREAMCMD:SETVAR:a=b>\n";
	EXPECT_EQ(out, echo + R"("<w>"
	"w" N
"<.>"
	"." CLB

<STREAMCMD:REMVAR:a>
"<v>"
	"v" N

)");
	EXPECT_EQ(h.messages(), "");
	// REMVAR belongs to the second window and has been applied by the end of the run. "c" was
	// given without a value, so it holds the hash of the any-tag.
	EXPECT_FALSE(app.variables.contains(a));
	ASSERT_TRUE(app.variables.contains(c));
	EXPECT_EQ(app.variables.find(c)->second, h.grammar.tagAny);
}

TEST(RunGrammar, SetVarTakesEffectWhenItsWindowIsProcessed) {
	ApplyFixture h(PLAIN_GRAMMAR);
	h.run(R"(<STREAMCMD:SETVAR:x=y>
"<w>"
)");
	// Variables map the hash of the identifier tag to the hash of the value tag, so both sides are
	// looked up as tags.
	const uint32_t x = h.app->addTag(u"x")->hash;
	const uint32_t y = h.app->addTag(u"y")->hash;
	ASSERT_TRUE(h.app->variables.contains(x));
	EXPECT_EQ(h.app->variables.find(x)->second, y);
}

// The list has four items: "=v" lacks the identifier, "n=" lacks the value, the third is empty,
// and "k" is complete. The first three give one warning each, and the missing part becomes *.
TEST(RunGrammar, SetVarWithMissingPartsWarns) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run(R"(<STREAMCMD:SETVAR:=v,n=,,k>
"<w>"
)");
	EXPECT_EQ(h.messages(),
	          "Warning: SETVAR on line 0 had no identifier before the =! Defaulting to identifier *.\n"
	          "Warning: SETVAR on line 0 had no value after the =! Defaulting to value *.\n"
	          "Warning: SETVAR on line 0 had no identifier after the ,! Defaulting to identifier *.\n");
	// A value of * is echoed without an equals sign. The lines are searched for one by one because
	// their order follows the tag hashes.
	EXPECT_NE(out.find("<STREAMCMD:SETVAR:k>\n"), std::string::npos);
	EXPECT_NE(out.find("<STREAMCMD:SETVAR:n>\n"), std::string::npos);
	EXPECT_NE(out.find("<STREAMCMD:SETVAR:*>\n"), std::string::npos);
}

// One command lacks its closing bracket and the other lists only commas. Neither names a variable,
// so nothing is echoed, and the lines do not come back as text either.
TEST(RunGrammar, BareCommandPrefixesAreHarmless) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run(R"(<STREAMCMD:REMVAR:
<STREAMCMD:REMVAR:,,>
"<w>"
)");
	EXPECT_EQ(out, R"("<w>"

)");
}

TEST(RunGrammar, FlushWritesEverythingAndStartsAfresh) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run(R"(<STREAMCMD:SETVAR:x=y>
"<a>"
	"a" N
<STREAMCMD:FLUSH>
mid
"<b>"
	"b" N
)");
	// The window of "a" has to be written before the command is echoed, although no delimiter
	// closed it. "mid" comes after the flush and so leads the text before "b".
	EXPECT_EQ(out, R"(<STREAMCMD:SETVAR:x=y>
"<a>"
	"a" N

<STREAMCMD:FLUSH>
mid
"<b>"
	"b" N

)");
	EXPECT_EQ(h.messages(), "");
	// The variable set before the flush is gone afterwards, even though it was echoed.
	EXPECT_TRUE(h.app->variables.empty());
	EXPECT_EQ(h.app->windowCount, 2u);
}

TEST(RunGrammar, FlushIsNotedFromVerbosityTwo) {
	for (uint32_t level : {1u, 2u}) {
		ApplyFixture h(PLAIN_GRAMMAR);
		h.app->verbosityLevel = level;
		h.run("\"<a>\"\n<STREAMCMD:FLUSH>\n");
		// The comparison on the right makes one check serve both levels: the note must be absent
		// at 1 and present at 2.
		EXPECT_EQ(h.messages().find("Info: FLUSH encountered") != std::string::npos, level >= 2) << h.messages();
	}
}

TEST(RunGrammar, ExitDropsQueuedWindows) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run(R"(pre
"<a>"
	"a" N
<STREAMCMD:EXIT>
"<b>"
	"b" N
)");
	// "pre" was written before any cohort began. The window of "a" was still waiting when EXIT
	// came, so it is discarded, and "<b>" is never read.
	EXPECT_EQ(out, "pre\n<STREAMCMD:EXIT>\n");
	EXPECT_EQ(h.messages(), "Info: EXIT encountered on line 3. Exiting...\n");
	// Dropping the windows must also clear the queue, on both sides and at its current position.
	EXPECT_TRUE(h.app->window->next.empty());
	EXPECT_TRUE(h.app->window->previous.empty());
	EXPECT_EQ(h.app->window->current, nullptr);
}

TEST(RunGrammar, ExitKeepsWhatWasAlreadyWritten) {
	ApplyFixture h(PLAIN_GRAMMAR);
	// A small look-ahead lets early windows leave the queue while later ones are still being read.
	// Of the six, "a" must be out before EXIT, and "f" must still be waiting.
	h.app->numWindows = 1;
	std::string input;
	for (char w = 'a'; w <= 'f'; ++w) {
		input += std::string("\"<") + w + ">\"\n\t\"" + w + "\" N\n\"<.>\"\n\t\".\" CLB\n";
	}
	const std::string out = h.run(input + R"(<STREAMCMD:EXIT>
"<z>"
)");
	// The command with its line break is 17 characters long, so its last occurrence has to be the
	// very end of the output.
	EXPECT_EQ(out.rfind("<STREAMCMD:EXIT>\n"), out.size() - 17);
	EXPECT_EQ(out.find(R"("<a>"
	"a" N
"<.>"
	"." CLB

)"), 0u);
	EXPECT_EQ(out.find("\"<f>\""), std::string::npos);
	EXPECT_EQ(out.find("\"<z>\""), std::string::npos);
}

TEST(RunGrammar, IgnorePassesLinesThroughUntilResume) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string input = R"(<STREAMCMD:IGNORE>
"<a>"
	"a" N
<STREAMCMD:RESUME>
"<b>"
	"b" N
)";
	// The ignored cohort is copied as it stands, and only "b" is counted as a cohort. The added
	// line break is the empty line that closes the window of "b".
	EXPECT_EQ(h.run(input), input + "\n");
	EXPECT_EQ(h.messages(),
	          "Info: IGNORE encountered on line 0. Passing through all input...\n"
	          "Info: RESUME encountered on line 3. Resuming TRX...\n");
	EXPECT_EQ(h.app->cohortCount, 1u);
}

// IGNORE arrives while the window of "a" is still open. The passed-through lines must wait for
// that cohort and not overtake it in the output.
TEST(RunGrammar, IgnoredTextFollowsTheLastCohort) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string input = R"("<a>"
	"a" N
<STREAMCMD:IGNORE>
"<b>"
<STREAMCMD:RESUME>
)";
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
	// The input is 8015 characters long. In pieces of seven that takes about 1145 calls, so more
	// than 1000 calls show that lines were put together from many small reads.
	in.chunk = 7;
	EXPECT_TRUE(chunked.run(in) == input + "\n");
	EXPECT_GT(in.calls, 1000u);
}

// The bytes are a lone \xff, a two-byte sequence cut off by a space, and a three-byte sequence cut
// off by the line break. Each becomes one U+FFFD, the last one standing for two bytes, and the
// characters that follow them survive.
TEST(RunGrammar, InvalidUtf8ArrivesReplacedAndPassesThrough) {
	ApplyFixture h(PLAIN_GRAMMAR);
	const std::string out = h.run("\"<a\xff>\"\n\t\"a\" \xc3 N\n\xe2\x82\n");
	EXPECT_EQ(out, "\"<a\xef\xbf\xbd>\"\n\t\"a\" \xef\xbf\xbd N\n\xef\xbf\xbd\n\n");
}

TEST(RunGrammar, ThousandsOfReadingsOnOneCohort) {
	ApplyFixture h(PLAIN_GRAMMAR);
	std::string input = R"("<a>"
)";
	std::string expected = R"("<a>"
)";
	for (int i = 0; i < 3000; ++i) {
		// The running number gives each reading a different tag, so the exact comparison also
		// checks that none is merged, lost or moved.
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
	// The progress line appears when the third window has begun with "c": nine lines are read, but
	// only the four cohorts before it are counted.
	EXPECT_NE(messages.find("Progress: L:9, W:3, C:4, R:4\r"), std::string::npos) << messages;
	EXPECT_NE(messages.find("Did 12 lines, 3 windows, 6 cohorts, 6 readings.\n"), std::string::npos) << messages;
	// Progress ends in a carriage return so that a terminal overwrites it. It must not be followed
	// by a line break.
	EXPECT_EQ(messages.find("Progress: L:9, W:3, C:4, R:4\n"), std::string::npos);
}

TEST(RunGrammar, QueueKeepsBoundedNumberOfWindows) {
	ApplyFixture h(PLAIN_GRAMMAR);
	std::string input;
	for (int i = 0; i < 50; ++i) {
		input += R"("<w>"
	"w" N
"<.>"
	"." CLB
)";
	}
	const std::string out = h.run(input);
	// The pattern includes the empty line, so it counts closed windows and not just delimiters.
	EXPECT_EQ(count(out, R"("<.>"
	"." CLB

)"), 50u);
	EXPECT_TRUE(h.app->window->previous.empty());
	EXPECT_TRUE(h.app->window->next.empty());
	// cohortMap has to be emptied along with the queue, or it would keep entries for cohorts of
	// windows that are finished.
	EXPECT_TRUE(h.app->window->cohortMap.empty());
}

TEST(RunGrammar, ZeroLookAheadStillAppliesRulesToFilledWindows) {
	ApplyFixture h("DELIMITERS = \"<.>\" ;\nREMOVE (V) ;\n");
	// Without look-ahead a window must still be complete before rules run on it. The V reading is
	// the last line of its cohort, so running REMOVE when the window is opened would leave it in
	// the output.
	h.app->numWindows = 0;
	const std::string out = h.run(R"("<a>"
	"a" N
	"a" V
"<.>"
	"." CLB
"<b>"
	"b" N
	"b" V
)");
	EXPECT_EQ(out, R"("<a>"
	"a" N
"<.>"
	"." CLB

"<b>"
	"b" N

)");
}

TEST(RunGrammar, DependencyNumberingRestartStartsNewWindow) {
	ApplyFixture h("LIST X = X ;\n");
	// The grammar text has no dependency rules, so the flag is set by hand to have the numbers in
	// the stream taken up.
	h.grammar.hasDep = true;
	h.app->depDelimit = 10;
	h.app->showEndTags = true;
	// "c" starts at #1 after #2, which cuts the stream before it. Its second reading repeats #1
	// within the same cohort and must not cut again.
	const std::string out = h.run(R"("<a>"
	"a" X #1->0
"<b>"
	"b" X #2->1
"<c>"
	"c" X #1->0
	"c" Y #1->0
"<d>"
	"d" X #2->1
)");
	EXPECT_EQ(out,
	          R"("<a>"
	"a" X #1->0
"<b>"
	"b" X <<< #2->1

"<c>"
	"c" X #1->0
	"c" Y #1->0
"<d>"
	"d" X <<< #2->1

)");
	EXPECT_EQ(h.app->windowCount, 2u);
	EXPECT_EQ(h.app->depLastSelf, 2u);
}

TEST(RunGrammar, DependencyJumpBeyondTheGapStartsNewWindow) {
	ApplyFixture h("LIST X = X ;\n");
	h.grammar.hasDep = true;
	// From #1 to #2 the numbering moves by one, within the gap of 2. From #2 to #7 it moves by
	// five and starts a new window, although the numbers still rise.
	h.app->depDelimit = 2;
	const std::string out = h.run(R"("<a>"
	"a" X #1->0
"<b>"
	"b" X #2->1
"<c>"
	"c" X #7->0
)");
	EXPECT_EQ(h.app->windowCount, 2u);
	EXPECT_EQ(count(out, "\n\n"), 2u);
}

// depDelimit stays as it is, so the repeated #1 that would otherwise cut the stream leaves both
// cohorts in one window.
TEST(RunGrammar, NoDependencyDelimiterByDefault) {
	ApplyFixture h("LIST X = X ;\n");
	h.grammar.hasDep = true;
	h.run(R"("<a>"
	"a" X #1->0
"<b>"
	"b" X #1->0
)");
	EXPECT_EQ(h.app->windowCount, 1u);
}

// With a dependency delimiter the numbering alone cuts windows: hard delimiters no longer do, and
// cohorts without a dependency tag leave the numbering where it was.
TEST(RunGrammar, DependencyDelimiterReplacesHardDelimiters) {
	ApplyFixture h(PLAIN_GRAMMAR);
	h.grammar.hasDep = true;
	h.app->depDelimit = 5;
	h.run(R"("<a>"
	"a" X #1->0
"<.>"
	"." CLB #2->1
"<q>"
	"q" X
"<b>"
	"b" X #3->1
"<c>"
	"c" X #1->0
)");
	// Only the step from #3 back to #1 cuts. A cut at "<.>" would add a window, and so would
	// taking the unnumbered "q" for a restart.
	EXPECT_EQ(h.app->windowCount, 2u);
}

TEST(RunGrammar, StateDoesNotLeakIntoTheNextRun) {
	ApplyFixture h(PLAIN_GRAMMAR);
	EXPECT_EQ(h.run(R"("<a>"
	"a" N
<STREAMCMD:IGNORE>
)"), R"("<a>"
	"a" N
<STREAMCMD:IGNORE>

)");
	// The first run ended inside IGNORE. If that mode carried over, "<b>" would be passed through
	// without the closing empty line.
	EXPECT_EQ(h.run(R"("<b>"
	"b" N
)"), R"("<b>"
	"b" N

)");
	// Counters, unlike the reading mode, add up over the runs of one applicator.
	EXPECT_EQ(h.app->cohortCount, 2u);
}

using RunGrammarFatal = ::testing::Test;

void runOn(const char* grammarText, StringIStream& input, bool nullOutput, bool noGrammar) {
	ApplyFixture h(grammarText);
	if (noGrammar) {
		// The fixture binds its grammar on construction, so the pointer can only be cleared
		// afterwards.
		h.app->grammar = nullptr;
	}
	Capture output;
	h.app->runGrammarOnText(input, nullOutput ? nullptr : output.ufile);
}

TEST(RunGrammarFatal, StartChecksAreFatal) {
	StringIStream closed = StringIStream::fromUtf8(R"("<a>"
)");
	// The stream has content but is marked as not open, which separates this check from the one
	// for empty input.
	closed.open = false;
	EXPECT_FATAL(runOn(PLAIN_GRAMMAR, closed, false, false),
	            "Error: Input is null - nothing to parse!");
	StringIStream empty = StringIStream::fromUtf8("");
	EXPECT_FATAL(runOn(PLAIN_GRAMMAR, empty, false, false),
	            "Error: Input is empty - nothing to parse!");
	// This input is open and not empty, so the checks on the input pass and the ones for output
	// and grammar are reached.
	StringIStream some = StringIStream::fromUtf8(R"("<a>"
)");
	EXPECT_FATAL(runOn(PLAIN_GRAMMAR, some, true, false),
	            "Error: Output is null - cannot write to nothing!");
	EXPECT_FATAL(runOn(PLAIN_GRAMMAR, some, false, true),
	            "Error: No grammar provided - cannot continue! Hint: call setGrammar\\(\\) first.");
}

}  // namespace
}  // namespace TRX::test
