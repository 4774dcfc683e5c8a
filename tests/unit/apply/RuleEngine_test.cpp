// SPDX-License-Identifier: LGPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply/RuleEngine.hpp"
#include "apply/apply_fixture.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Rule.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX::test {
namespace {

// A cohort with two readings.
const std::string W_N_V = R"("<w>"
	"w" N
	"w" V
)";
// Two cohorts: the first with two readings, the second with one.
const std::string W_NA_THEN_V = R"("<w>"
	"w" N
	"w" A
"<v>"
	"v" V
)";

// One row of the table below. The two flags come last and default to false, so a row that needs
// only trace must still spell out unsafe first, as in "false, true".
struct RuleCase {
	const char* name;
	std::string rules;
	std::string input;
	std::string output;
	bool unsafe = false;
	bool trace = false;
};

// Disambiguation on streams; the grammar's lines are SETS (7 lines) and then the rules, so the first
// rule is on line 8.
TEST(RunRules, SelectRemoveAndIff) {
	// Expected outputs end with a blank line, which closes the window. Without trace a removed
	// reading vanishes from the output. With trace it stays behind a ";" and carries the rule type
	// and line, so adding a line to SETS shifts each ":8" here.
	const std::vector<RuleCase> cases = {
	  {"remove one of two", "REMOVE (V) ;", W_N_V, R"("<w>"
	"w" N

)"},
	  {"remove keeps the last reading", "REMOVE (N) ;", R"("<w>"
	"w" N
)", R"("<w>"
	"w" N

)"},
	  {"unsafe remove takes the last reading", "REMOVE UNSAFE (N) ;", R"("<w>"
	"w" N
)", R"("<w>"

)"},
	  {"unsafe setting takes the last reading", "REMOVE (N) ;", R"("<w>"
	"w" N
)", R"("<w>"

)", true},
	  {"safe rule overrides the unsafe setting", "REMOVE SAFE (N) ;", R"("<w>"
	"w" N
)",
	   R"("<w>"
	"w" N

)", true},
	  {"remove matching all keeps all", "REMOVE (N) ;", R"("<w>"
	"w" N A
	"w" N V
	"w" N X
)",
	   R"("<w>"
	"w" N A
	"w" N V
	"w" N X

)"},
	  {"unsafe remove matching all removes all", "REMOVE (N) ;",
	   R"("<w>"
	"w" N A
	"w" N V
	"w" N X
)", R"("<w>"

)", true},
	  {"removal keeps the others in the order they were read", "REMOVE (V) ;", R"("<w>"
	"w" A
	"w" V
	"w" X
	"w" Y
)",
	   R"("<w>"
	"w" A
	"w" X
	"w" Y

)"},
	  {"select keeps the matches in order", "SELECT (N) ;", R"("<w>"
	"w" V
	"w" N A
	"w" X
	"w" N
)",
	   R"("<w>"
	"w" N A
	"w" N

)"},
	  {"select matching all changes nothing", "SELECT (N) ;", R"("<w>"
	"w" N A
	"w" N V
)",
	   R"("<w>"
	"w" N A
	"w" N V

)"},
	  {"select without a match changes nothing", "SELECT (Z) ;", W_N_V,
	   R"("<w>"
	"w" N
	"w" V

)"},
	  {"select with a passing test", "SELECT (N) IF (1 (V)) ;",
	   W_NA_THEN_V, R"("<w>"
	"w" N
"<v>"
	"v" V

)"},
	  {"select with a failing test", "SELECT (N) IF (1 (X)) ;",
	   W_NA_THEN_V, R"("<w>"
	"w" N
	"w" A
"<v>"
	"v" V

)"},
	  {"iff with passing test selects", "IFF (N) IF (1 (V)) ;",
	   W_NA_THEN_V, R"("<w>"
	"w" N
"<v>"
	"v" V

)"},
	  {"iff with failing test removes", "IFF (N) IF (1 (X)) ;",
	   W_NA_THEN_V, R"("<w>"
	"w" A
"<v>"
	"v" V

)"},
	  {"iff keeps the last reading", "IFF (N) IF (1 (X)) ;", R"("<w>"
	"w" N
"<v>"
	"v" V
)",
	   R"("<w>"
	"w" N
"<v>"
	"v" V

)"},
	  {"window start is never a target", "REMOVE (>>>) ;", W_N_V,
	   R"("<w>"
	"w" N
	"w" V

)"},
	  {"made-up reading is never removed", "REMOVE UNSAFE (*) ;", R"("<w>"
)", R"("<w>"

)"},
	  {"trace shows removed readings", "REMOVE (V) ;", W_N_V,
	   R"("<w>"
	"w" N
;	"w" V REMOVE:8

)", false, true},
	  {"trace shows selected readings", "SELECT:keep (N) ;", W_N_V,
	   R"("<w>"
	"w" N SELECT:8:keep
;	"w" V SELECT:8:keep

)", false, true},
	  {"unsafe removal leaves a made-up reading", "REMOVE UNSAFE (N) ;", R"("<w>"
	"w" N
)",
	   R"("<w>"
;	"w" N REMOVE:8

)", false, true},
	  {"delayed removal", "REMOVE DELAYED (V) ;", W_N_V,
	   R"("<w>"
	"w" N
;	"w" V REMOVE:8

)", false, true},
	  {"removal of sub-reading owner", "REMOVE (V) ;", R"("<w>"
	"w" N
	"w" V
		"x" X
)",
	   R"("<w>"
	"w" N
;	"w" V REMOVE:8
;		"x" X

)", false, true},
	  {"sub-reading targets", "REMOVE SUB:1 (X) ;", R"("<w>"
	"w" N
		"y" Y
	"w" V
		"x" X
)",
	   R"("<w>"
	"w" N
		"y" Y

)"},
	  {"sub-reading rule ignores what an earlier rule matched", "ADD (Q) (N) ;\nSELECT SUB:1 (X) ;",
	   R"("<w>"
	"w" N
	"w" V
		"x" X
)", R"("<w>"
	"w" V
		"x" X

)"},
	  {"remove unmaps the last reading", "REMOVE UNMAPLAST (N) ;", R"("<w>"
	"w" N @x
)",
	   R"("<w>"
	"w" N REMOVE:8

)", false, true},
	};
	// Each row parses its own grammar, so no state of the applicator carries over from one row to
	// the next.
	for (const RuleCase& c : cases) {
		ApplyFixture h(SETS + c.rules + "\n");
		h.app->unsafe = c.unsafe;
		h.app->trace = c.trace;
		EXPECT_EQ(h.run(c.input), c.output) << c.name;
		// A warning from the parser or the applicator fails the row even when the output is right.
		EXPECT_EQ(h.messages(), "") << c.name;
	}
}

TEST(RunRules, DelayedReadingsGoToTheirOwnList) {
	ApplyFixture h(SETS + "REMOVE DELAYED (V) ;\nREMOVE (A) ;\n");
	h.app->trace = true;
	const std::string out = h.run(R"("<w>"
	"w" N
	"w" V
	"w" A
)");
	// Delayed readings are printed before deleted ones.
	EXPECT_EQ(out, R"("<w>"
	"w" N
;	"w" V REMOVE:8
;	"w" A REMOVE:9

)");
}

// In a dry run a rule marks the readings it hits but removes none: V has its REMOVE:8 mark without
// the ";" prefix. The SELECT marks A alone; N, which a real SELECT (A) would have dropped, stays
// unmarked.
TEST(RunRules, DryRunOnlyTraces) {
	ApplyFixture h(SETS + "REMOVE (V) ;\nSELECT (A) ;\n");
	h.app->dryRun = true;
	h.app->trace = true;
	EXPECT_EQ(h.run(R"("<w>"
	"w" N
	"w" V
	"w" A
)"),
	          R"("<w>"
	"w" N
	"w" V REMOVE:8
	"w" A SELECT:9

)");
}

// The second rule's change lets the first rule act, but only when the section runs again.
const std::string RERUN = "SECTION\nREMOVE (X) IF (1C (Y)) ;\nREMOVE (Z) ;\n";
// The C in "1C (Y)" asks that all readings of the next cohort be Y. On the first pass "<b>" still
// has its Z reading, so X stays; once Z is gone the same test passes.
const std::string RERUN_INPUT = R"("<a>"
	"a" X
	"a" N
"<b>"
	"b" Y
	"b" Z
)";

// Pass one fails the test for X and then removes Z. That change makes the section run again, and
// pass two removes X.
TEST(RunRules, ChangeRerunsTheSection) {
	ApplyFixture h(SETS + RERUN);
	EXPECT_EQ(h.run(RERUN_INPUT), R"("<a>"
	"a" N
"<b>"
	"b" Y

)");
}

// With a single run allowed, the removal of Z comes too late: X stays although its test would now
// pass.
TEST(RunRules, SectionMaxCountOneRunsEachSectionOnce) {
	ApplyFixture h(SETS + RERUN);
	h.app->sectionMaxCount = 1;
	EXPECT_EQ(h.run(RERUN_INPUT), R"("<a>"
	"a" X
	"a" N
"<b>"
	"b" Y

)");
}

// This gives the same result as a single run, but here the rule decides it: a change made by a
// NOITERATE rule does not make its section run again. Z is still removed.
TEST(RunRules, NoIterateRuleDoesNotRerun) {
	ApplyFixture h(SETS + "SECTION\nREMOVE (X) IF (1C (Y)) ;\nREMOVE NOITERATE (Z) ;\n");
	EXPECT_EQ(h.run(RERUN_INPUT), R"("<a>"
	"a" X
	"a" N
"<b>"
	"b" Y

)");
}

TEST(RunRules, LaterSectionsIncludeEarlierRules) {
	// Section 2 removes Z, after which section 1's rule (part of section 2's re-run) can act.
	ApplyFixture h(SETS + "SECTION\nREMOVE (X) IF (1C (Y)) ;\nSECTION\nREMOVE (Z) ;\n");
	h.app->trace = true;
	EXPECT_EQ(h.run(RERUN_INPUT),
	          R"("<a>"
	"a" N
;	"a" X REMOVE:9
"<b>"
	"b" Y
;	"b" Z REMOVE:11

)");
}

// Section numbers count from 1. The rule of section 1 has no test and would take X at once, so X
// staying shows that asking for section 2 does not bring in section 1.
TEST(RunRules, RequestedSectionsOnly) {
	ApplyFixture h(SETS + "SECTION\nREMOVE (X) ;\nSECTION\nREMOVE (Z) ;\n");
	h.app->sections = {2};
	EXPECT_EQ(h.run(RERUN_INPUT), R"("<a>"
	"a" X
	"a" N
"<b>"
	"b" Y

)");
}

TEST(RunRules, BeforeAndAfterSectionsRunAroundTheSections) {
	ApplyFixture h(SETS + "BEFORE-SECTIONS\nREMOVE (Z) ;\nSECTION\nREMOVE (X) IF (1C (Y)) ;\nAFTER-SECTIONS\n"
	                      "REMOVE (N) IF (1 (Y)) ;\nNULL-SECTION\nREMOVE (Y) ;\n");
	h.app->trace = true;
	EXPECT_EQ(h.run(RERUN_INPUT + R"("<c>"
	"c" N
	"c" A
)"),
	          R"("<a>"
	"a" N
;	"a" X REMOVE:11
"<b>"
	"b" Y
;	"b" Z REMOVE:9
"<c>"
	"c" N
	"c" A

)");
}

TEST(RunRules, SwitchesSkipSectionKinds) {
	// The flags follow the order of the grammar. A row that sets one of them expects the reading
	// which that kind of section removes to survive: X for before, Y for the sections, Z for
	// after.
	struct Case {
		bool noBefore, noSections, noAfter;
		std::string output;
	};
	const std::string grammar = SETS + "BEFORE-SECTIONS\nREMOVE (X) ;\nSECTION\nREMOVE (Y) ;\nAFTER-SECTIONS\n"
	                                   "REMOVE (Z) ;\n";
	const std::string input = R"("<w>"
	"w" N
	"w" X
	"w" Y
	"w" Z
)";
	const std::vector<Case> cases = {
	  {false, false, false, R"("<w>"
	"w" N

)"},
	  {true, false, false, R"("<w>"
	"w" N
	"w" X

)"},
	  {false, true, false, R"("<w>"
	"w" N
	"w" Y

)"},
	  {false, false, true, R"("<w>"
	"w" N
	"w" Z

)"},
	};
	for (const Case& c : cases) {
		ApplyFixture h(grammar);
		h.app->noBeforeSections = c.noBefore;
		h.app->noSections = c.noSections;
		h.app->noAfterSections = c.noAfter;
		// A failing row is identified by its three flags, printed one after the other.
		EXPECT_EQ(h.run(input), c.output) << c.noBefore << c.noSections << c.noAfter;
	}
}

TEST(RunRules, ValidRulesRestrictsByLine) {
	ApplyFixture h(SETS + "REMOVE (X) ;\nREMOVE (Y) ;\n");
	h.app->validRules.insert(9);
	EXPECT_EQ(h.run(R"("<w>"
	"w" N
	"w" X
	"w" Y
)"), R"("<w>"
	"w" N
	"w" X

)");
}

// On "<w>" the test 1 (N) passes, because the next cohort is "<n>", and 1 (Y) fails. The failing
// test moves to the front, so it is tried first next time; KEEPORDER holds the written order.
TEST(RunRules, FailingTestMovesToTheFront) {
	ApplyFixture h(SETS + "REMOVE (X) IF (1 (N)) (1 (Y)) ;\nREMOVE KEEPORDER (Z) IF (1 (N)) (1 (Y)) ;\n");
	Rule* moving = h.grammar.ruleByNumber[0];
	Rule* keeping = h.grammar.ruleByNumber[1];
	ASSERT_EQ(moving->tests.size(), 2u);
	// The second tests are remembered as pointers before the run, so the checks afterwards compare
	// the tests themselves and not their content.
	ContextualTest* secondMoving = moving->tests.back();
	ContextualTest* secondKeeping = keeping->tests.back();
	h.run(R"("<w>"
	"w" X
	"w" Z
	"w" A
"<n>"
	"n" N
)");
	EXPECT_EQ(h.app->ruleEngine().testOrder(moving->number).front(), secondMoving);
	EXPECT_EQ(h.app->ruleEngine().testOrder(keeping->number).back(), secondKeeping);
	// The order is the applicator's: the grammar's own stays as written.
	EXPECT_EQ(moving->tests.back(), secondMoving);
}

TEST(RunRules, StatisticsCountTargetsAndMatches) {
	ApplyFixture h(SETS + "REMOVE (V) IF (1 (N)) ;\n");
	h.app->enableStatistics();
	h.run(R"("<a>"
	"a" V
	"a" A
"<b>"
	"b" N
	"b" V
)");
	// The counts reach the Rule objects only through this merge, so it has to come before the
	// counters are read.
	h.app->mergeStatistics(h.grammar);
	const Rule* rule = h.grammar.ruleByNumber[0];
	// Cohort a: V matches and its test passes, A misses the target. Cohort b: N misses, V matches but
	// fails its test. Rules outside any section run once.
	EXPECT_EQ(rule->numMatch, 1u);
	EXPECT_EQ(rule->numFail, 2u);
	// The time differs from run to run, so the test checks only that some was recorded.
	EXPECT_GT(rule->totalTime, 0.0);
}

// A plain rule acts inside and outside the parentheses: V goes from "<a>", "<b>" and "<c>".
// ENCL_INNER takes A only from "<b>", inside them, and ENCL_OUTER takes X only from "<a>", outside
// them.
TEST(RunRules, EnclosuresAreProcessedInnerFirst) {
	ApplyFixture h(SETS + "PARENTHESES = (\"<(>\" \"<)>\") ;\nREMOVE (V) ;\nREMOVE ENCL_INNER (A) ;\n"
	                      "REMOVE ENCL_OUTER (X) ;\n");
	// The raw strings use the delimiter x because the baseform of the closing parenthesis contains
	// a parenthesis followed by a quote, which would end a plain raw string.
	const std::string input = R"x("<a>"
	"a" N
	"a" V
	"a" A
	"a" X
"<(>"
	"(" N
"<b>"
	"b" N
	"b" V
	"b" A
	"b" X
"<)>"
	")" N
"<c>"
	"c" N
	"c" V
)x";
	EXPECT_EQ(h.run(input), R"x("<a>"
	"a" N
	"a" A
"<(>"
	"(" N
"<b>"
	"b" N
	"b" X
"<)>"
	")" N
"<c>"
	"c" N

)x");
}

TEST(RunRules, EnclosurePassesAreTraced) {
	ApplyFixture h(SETS + "PARENTHESES = (\"<(>\" \"<)>\") ;\nREMOVE (V) ;\n");
	h.app->trace = true;
	h.app->traceEnclosures = true;
	const std::string out = h.run(R"x("<a>"
	"a" N
"<(>"
	"(" N
"<b>"
	"b" N
"<)>"
	")" N
)x");
	// First pass with the enclosure cut out, a pass with it unpacked, and the final pass.
	EXPECT_NE(out.find(R"(	"a" N ENCL:1 ENCL:2 ENCL:3
)"), std::string::npos) << out;
	// The text searched for starts at the tab and ends at the newline, so an extra ENCL:1 on "b"
	// would make it fail. "<b>" was cut out of the first pass and is marked only from the second
	// on.
	EXPECT_NE(out.find(R"(	"b" N ENCL:2 ENCL:3
)"), std::string::npos) << out;
}

// S is reached through the target of the last rule. Flattening goes through the nested AB and
// splits the entry (C D) into its tags, giving A, B, C, D and N. Their order is left open, so
// single tags are counted.
TEST(RunRules, GetTagListFlattensSets) {
	ApplyFixture h(SETS + "LIST AB = A B (C D) ;\nSET S = AB OR N ;\nREMOVE S ;\n");
	const Set* s = h.grammar.getSet(h.grammar.ruleByNumber.back()->target);
	ASSERT_NE(s, nullptr);
	std::vector<std::string> texts;
	for (Tag* t : h.app->getTagList(*s)) {
		texts.push_back(utf8(t->tagString));
	}
	ASSERT_EQ(texts.size(), 5u);
	EXPECT_EQ(std::count(texts.begin(), texts.end(), "N"), 1);
	EXPECT_EQ(std::count(texts.begin(), texts.end(), "A"), 1);
	EXPECT_EQ(std::count(texts.begin(), texts.end(), "D"), 1);
}

// The wordform before the rule narrows it to cohorts with that wordform. V on "<u>" matches the
// target too, but it stays.
TEST(RunRules, WordformOfRuleLimitsCandidates) {
	ApplyFixture h(SETS + R"("<w>" REMOVE (V) ;
)");
	EXPECT_EQ(h.run(R"("<w>"
	"w" N
	"w" V
"<u>"
	"u" N
	"u" V
)"),
	          R"("<w>"
	"w" N
"<u>"
	"u" N
	"u" V

)");
}

// The first argument is the wordform of a cohort, the second that of a rule. A null second
// argument means the rule names none, and any cohort passes. Patterns are accepted only as the
// second argument here: "<W.*>" fits "<Word>" but not "<other>".
TEST(RunRules, DoesWordformsMatch) {
	ApplyFixture h(SETS);
	GrammarApplicator& app = *h.app;
	Tag* w = app.addTag(u"\"<Word>\"");
	Tag* other = app.addTag(u"\"<other>\"");
	Tag* icase = app.addTag(u"\"<word>\"i", true);
	Tag* regexp = app.addTag(u"\"<W.*>\"r", true);
	EXPECT_TRUE(app.doesWordformsMatch(w, nullptr));
	EXPECT_TRUE(app.doesWordformsMatch(w, w));
	EXPECT_FALSE(app.doesWordformsMatch(w, other));
	EXPECT_TRUE(app.doesWordformsMatch(w, icase));
	EXPECT_FALSE(app.doesWordformsMatch(other, icase));
	EXPECT_TRUE(app.doesWordformsMatch(w, regexp));
	EXPECT_FALSE(app.doesWordformsMatch(other, regexp));
}

// No delimiter occurs in the input, so the hard limit alone cuts the windows: 120 cohorts at 50
// each give 50, 50 and 20, which is 3 windows.
TEST(RunRules, ManyReadingsAndCohortsAtTheHardLimit) {
	ApplyFixture h(SETS + "REMOVE (V) ;\nSELECT (N) IF (-1 (N)) ;\n");
	h.app->hardLimit = 50;
	std::string input;
	for (int i = 0; i < 120; ++i) {
		input += R"("<w>"
)";
		for (int k = 0; k < 40; ++k) {
			// N and V alternate, 20 of each per cohort. The T tag after them keeps the readings
			// apart and puts a space after V, which the search for " V " below relies on.
			input += "\t\"w\" " + std::string(k % 2 ? "V" : "N") + " T" + std::to_string(k) + "\n";
		}
	}
	const std::string out = h.run(input);
	EXPECT_EQ(out.find(" V "), std::string::npos);
	EXPECT_EQ(h.app->windowCount, 3u);
}

}  // namespace
}  // namespace TRX::test
