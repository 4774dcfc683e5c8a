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

// Runs small disambiguation grammars over short text streams and checks what the rules do to
// cohorts and their readings. A test builds an ApplyFixture from the shared SETS text plus its own
// rules, sets options on h.app and then calls h.run, which returns the output stream; options must
// be set before that call to affect it. Many expectations are whole output strings, in which a
// trace suffix such as REMOVE:8 gives the rule type and its grammar line. Other tests look at test
// order, statistics or matching helpers instead. RuleCase is one row of the first test's table,
// and a flag left out of a row is false.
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
	// The slot of a removed reading is filled by the last one, so A V X Y without V prints as A Y
	// X, while SELECT keeps its matches in input order. Without trace a removed reading vanishes;
	// with trace it is printed after the remaining ones, behind a semicolon. A plain REMOVE that
	// would empty the cohort does nothing unless the rule says UNSAFE or the unsafe option is on,
	// and SAFE on the rule beats that option. A made-up reading stays even under REMOVE UNSAFE
	// (*).
	const std::vector<RuleCase> cases = {
	  {"remove one of two", "REMOVE (V) ;", "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n", "\"<w>\"\n\t\"w\" N\n\n"},
	  {"remove keeps the last reading", "REMOVE (N) ;", "\"<w>\"\n\t\"w\" N\n", "\"<w>\"\n\t\"w\" N\n\n"},
	  {"unsafe remove takes the last reading", "REMOVE UNSAFE (N) ;", "\"<w>\"\n\t\"w\" N\n", "\"<w>\"\n\n"},
	  {"unsafe setting takes the last reading", "REMOVE (N) ;", "\"<w>\"\n\t\"w\" N\n", "\"<w>\"\n\n", true},
	  {"safe rule overrides the unsafe setting", "REMOVE SAFE (N) ;", "\"<w>\"\n\t\"w\" N\n",
	   "\"<w>\"\n\t\"w\" N\n\n", true},
	  {"remove matching all keeps all", "REMOVE (N) ;", "\"<w>\"\n\t\"w\" N A\n\t\"w\" N V\n\t\"w\" N X\n",
	   "\"<w>\"\n\t\"w\" N A\n\t\"w\" N V\n\t\"w\" N X\n\n"},
	  {"unsafe remove matching all removes all", "REMOVE (N) ;",
	   "\"<w>\"\n\t\"w\" N A\n\t\"w\" N V\n\t\"w\" N X\n", "\"<w>\"\n\n", true},
	  {"removal swaps in the last reading", "REMOVE (V) ;", "\"<w>\"\n\t\"w\" A\n\t\"w\" V\n\t\"w\" X\n\t\"w\" Y\n",
	   "\"<w>\"\n\t\"w\" A\n\t\"w\" Y\n\t\"w\" X\n\n"},
	  {"select keeps the matches in order", "SELECT (N) ;", "\"<w>\"\n\t\"w\" V\n\t\"w\" N A\n\t\"w\" X\n\t\"w\" N\n",
	   "\"<w>\"\n\t\"w\" N A\n\t\"w\" N\n\n"},
	  {"select matching all changes nothing", "SELECT (N) ;", "\"<w>\"\n\t\"w\" N A\n\t\"w\" N V\n",
	   "\"<w>\"\n\t\"w\" N A\n\t\"w\" N V\n\n"},
	  {"select without a match changes nothing", "SELECT (Z) ;", "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n",
	   "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n\n"},
	  {"select with a passing test", "SELECT (N) IF (1 (V)) ;",
	   "\"<w>\"\n\t\"w\" N\n\t\"w\" A\n\"<v>\"\n\t\"v\" V\n", "\"<w>\"\n\t\"w\" N\n\"<v>\"\n\t\"v\" V\n\n"},
	  {"select with a failing test", "SELECT (N) IF (1 (X)) ;",
	   "\"<w>\"\n\t\"w\" N\n\t\"w\" A\n\"<v>\"\n\t\"v\" V\n", "\"<w>\"\n\t\"w\" N\n\t\"w\" A\n\"<v>\"\n\t\"v\" V\n\n"},
	  {"iff with passing test selects", "IFF (N) IF (1 (V)) ;",
	   "\"<w>\"\n\t\"w\" N\n\t\"w\" A\n\"<v>\"\n\t\"v\" V\n", "\"<w>\"\n\t\"w\" N\n\"<v>\"\n\t\"v\" V\n\n"},
	  {"iff with failing test removes", "IFF (N) IF (1 (X)) ;",
	   "\"<w>\"\n\t\"w\" N\n\t\"w\" A\n\"<v>\"\n\t\"v\" V\n", "\"<w>\"\n\t\"w\" A\n\"<v>\"\n\t\"v\" V\n\n"},
	  {"iff keeps the last reading", "IFF (N) IF (1 (X)) ;", "\"<w>\"\n\t\"w\" N\n\"<v>\"\n\t\"v\" V\n",
	   "\"<w>\"\n\t\"w\" N\n\"<v>\"\n\t\"v\" V\n\n"},
	  {"window start is never a target", "REMOVE (>>>) ;", "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n",
	   "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n\n"},
	  {"made-up reading is never removed", "REMOVE UNSAFE (*) ;", "\"<w>\"\n", "\"<w>\"\n\n"},
	  {"trace shows removed readings", "REMOVE (V) ;", "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n",
	   "\"<w>\"\n\t\"w\" N\n;\t\"w\" V REMOVE:8\n\n", false, true},
	  {"trace shows selected readings", "SELECT:keep (N) ;", "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n",
	   "\"<w>\"\n\t\"w\" N SELECT:8:keep\n;\t\"w\" V SELECT:8:keep\n\n", false, true},
	  {"unsafe removal leaves a made-up reading", "REMOVE UNSAFE (N) ;", "\"<w>\"\n\t\"w\" N\n",
	   "\"<w>\"\n;\t\"w\" N REMOVE:8\n\n", false, true},
	  {"delayed removal", "REMOVE DELAYED (V) ;", "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n",
	   "\"<w>\"\n\t\"w\" N\n;\t\"w\" V REMOVE:8\n\n", false, true},
	  {"removal of sub-reading owner", "REMOVE (V) ;", "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n\t\t\"x\" X\n",
	   "\"<w>\"\n\t\"w\" N\n;\t\"w\" V REMOVE:8\n;\t\t\"x\" X\n\n", false, true},
	  {"sub-reading targets", "REMOVE SUB:1 (X) ;", "\"<w>\"\n\t\"w\" N\n\t\t\"y\" Y\n\t\"w\" V\n\t\t\"x\" X\n",
	   "\"<w>\"\n\t\"w\" N\n\t\t\"y\" Y\n\n"},
	  {"sub-reading rule ignores what an earlier rule matched", "ADD (Q) (N) ;\nSELECT SUB:1 (X) ;",
	   "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n\t\t\"x\" X\n", "\"<w>\"\n\t\"w\" V\n\t\t\"x\" X\n\n"},
	  {"remove unmaps the last reading", "REMOVE UNMAPLAST (N) ;", "\"<w>\"\n\t\"w\" N @x\n",
	   "\"<w>\"\n\t\"w\" N REMOVE:8\n\n", false, true},
	};
	for (const RuleCase& c : cases) {
		// Every row gets a new fixture, so options and state from one row cannot affect the next.
		ApplyFixture h(SETS + c.rules + "\n");
		h.app->unsafe = c.unsafe;
		h.app->trace = c.trace;
		EXPECT_EQ(h.run(c.input), c.output) << c.name;
		// A row also fails if it leaves a message behind, even when its output is right.
		EXPECT_EQ(h.messages(), "") << c.name;
	}
}

TEST(RunRules, DelayedReadingsGoToTheirOwnList) {
	ApplyFixture h(SETS + "REMOVE DELAYED (V) ;\nREMOVE (A) ;\n");
	h.app->trace = true;
	const std::string out = h.run("\"<w>\"\n\t\"w\" N\n\t\"w\" V\n\t\"w\" A\n");
	// Delayed readings are printed before deleted ones.
	EXPECT_EQ(out, "\"<w>\"\n\t\"w\" N\n;\t\"w\" V REMOVE:8\n;\t\"w\" A REMOVE:9\n\n");
}

// Under dryRun both rules still match and leave their trace on the reading they hit, but all three
// readings stay in place and none gets the semicolon of a removed one. The N reading has no trace
// because neither rule targets it.
TEST(RunRules, DryRunOnlyTraces) {
	ApplyFixture h(SETS + "REMOVE (V) ;\nSELECT (A) ;\n");
	h.app->dryRun = true;
	h.app->trace = true;
	EXPECT_EQ(h.run("\"<w>\"\n\t\"w\" N\n\t\"w\" V\n\t\"w\" A\n"),
	          "\"<w>\"\n\t\"w\" N\n\t\"w\" V REMOVE:8\n\t\"w\" A SELECT:9\n\n");
}

// The second rule's change lets the first rule act, but only when the section runs again.
const std::string RERUN = "SECTION\nREMOVE (X) IF (1C (Y)) ;\nREMOVE (Z) ;\n";
// Cohort b starts with Y and Z, so the careful test 1C (Y) seen from cohort a fails at first. Once
// Z is gone, b has only Y readings and the X of a can be removed.
const std::string RERUN_INPUT = "\"<a>\"\n\t\"a\" X\n\t\"a\" N\n\"<b>\"\n\t\"b\" Y\n\t\"b\" Z\n";

TEST(RunRules, ChangeRerunsTheSection) {
	ApplyFixture h(SETS + RERUN);
	EXPECT_EQ(h.run(RERUN_INPUT), "\"<a>\"\n\t\"a\" N\n\"<b>\"\n\t\"b\" Y\n\n");
}

// With a limit of one pass, Z is still removed but nothing returns to the first rule afterwards,
// so X stays although its test would now pass.
TEST(RunRules, SectionMaxCountOneRunsEachSectionOnce) {
	ApplyFixture h(SETS + RERUN);
	h.app->sectionMaxCount = 1;
	EXPECT_EQ(h.run(RERUN_INPUT), "\"<a>\"\n\t\"a\" X\n\t\"a\" N\n\"<b>\"\n\t\"b\" Y\n\n");
}

// Same rules as RERUN except for NOITERATE on the second one: its removal of Z takes effect but
// does not count as a reason to run the section again, so X stays.
TEST(RunRules, NoIterateRuleDoesNotRerun) {
	ApplyFixture h(SETS + "SECTION\nREMOVE (X) IF (1C (Y)) ;\nREMOVE NOITERATE (Z) ;\n");
	EXPECT_EQ(h.run(RERUN_INPUT), "\"<a>\"\n\t\"a\" X\n\t\"a\" N\n\"<b>\"\n\t\"b\" Y\n\n");
}

TEST(RunRules, LaterSectionsIncludeEarlierRules) {
	// Section 2 removes Z, after which section 1's rule (part of section 2's re-run) can act.
	ApplyFixture h(SETS + "SECTION\nREMOVE (X) IF (1C (Y)) ;\nSECTION\nREMOVE (Z) ;\n");
	h.app->trace = true;
	EXPECT_EQ(h.run(RERUN_INPUT),
	          "\"<a>\"\n\t\"a\" N\n;\t\"a\" X REMOVE:9\n\"<b>\"\n\t\"b\" Y\n;\t\"b\" Z REMOVE:11\n\n");
}

TEST(RunRules, RequestedSectionsOnly) {
	ApplyFixture h(SETS + "SECTION\nREMOVE (X) ;\nSECTION\nREMOVE (Z) ;\n");
	// Section numbers given here count from 1. Asking for 2 alone leaves out section 1's rule
	// altogether, unlike the default where later sections include earlier rules, so X survives an
	// unconditional REMOVE.
	h.app->sections = {2};
	EXPECT_EQ(h.run(RERUN_INPUT), "\"<a>\"\n\t\"a\" X\n\t\"a\" N\n\"<b>\"\n\t\"b\" Y\n\n");
}

TEST(RunRules, BeforeAndAfterSectionsRunAroundTheSections) {
	ApplyFixture h(SETS + "BEFORE-SECTIONS\nREMOVE (Z) ;\nSECTION\nREMOVE (X) IF (1C (Y)) ;\nAFTER-SECTIONS\n"
	                      "REMOVE (N) IF (1 (Y)) ;\nNULL-SECTION\nREMOVE (Y) ;\n");
	h.app->trace = true;
	EXPECT_EQ(h.run(RERUN_INPUT + "\"<c>\"\n\t\"c\" N\n\t\"c\" A\n"),
	          "\"<a>\"\n\t\"a\" N\n;\t\"a\" X REMOVE:11\n\"<b>\"\n\t\"b\" Y\n;\t\"b\" Z REMOVE:9\n"
	          "\"<c>\"\n\t\"c\" N\n\t\"c\" A\n\n");
}

// Each section kind removes a tag of its own (X before, Y in the section, Z after), so the reading
// left beside N tells which kind was skipped.
TEST(RunRules, SwitchesSkipSectionKinds) {
	struct Case {
		bool noBefore, noSections, noAfter;
		std::string output;
	};
	const std::string grammar = SETS + "BEFORE-SECTIONS\nREMOVE (X) ;\nSECTION\nREMOVE (Y) ;\nAFTER-SECTIONS\n"
	                                   "REMOVE (Z) ;\n";
	const std::string input = "\"<w>\"\n\t\"w\" N\n\t\"w\" X\n\t\"w\" Y\n\t\"w\" Z\n";
	const std::vector<Case> cases = {
	  {false, false, false, "\"<w>\"\n\t\"w\" N\n\n"},
	  {true, false, false, "\"<w>\"\n\t\"w\" N\n\t\"w\" X\n\n"},
	  {false, true, false, "\"<w>\"\n\t\"w\" N\n\t\"w\" Y\n\n"},
	  {false, false, true, "\"<w>\"\n\t\"w\" N\n\t\"w\" Z\n\n"},
	};
	for (const Case& c : cases) {
		ApplyFixture h(grammar);
		h.app->noBeforeSections = c.noBefore;
		h.app->noSections = c.noSections;
		h.app->noAfterSections = c.noAfter;
		EXPECT_EQ(h.run(input), c.output) << c.noBefore << c.noSections << c.noAfter;
	}
}

TEST(RunRules, ValidRulesRestrictsByLine) {
	ApplyFixture h(SETS + "REMOVE (X) ;\nREMOVE (Y) ;\n");
	h.app->validRules.insert(9);
	EXPECT_EQ(h.run("\"<w>\"\n\t\"w\" N\n\t\"w\" X\n\t\"w\" Y\n"), "\"<w>\"\n\t\"w\" N\n\t\"w\" X\n\n");
}

TEST(RunRules, FailingTestMovesToTheFront) {
	// Both rules have the same two tests. In the input the cohort after w is an N, so the first
	// test passes and the second fails for each rule, which makes the second one the candidate for
	// moving. KEEPORDER is the only difference in how the two rules treat it.
	ApplyFixture h(SETS + "REMOVE (X) IF (1 (N)) (1 (Y)) ;\nREMOVE KEEPORDER (Z) IF (1 (N)) (1 (Y)) ;\n");
	Rule* moving = h.grammar.ruleByNumber[0];
	Rule* keeping = h.grammar.ruleByNumber[1];
	// With fewer than two tests, front and back would be the same test or not exist, and the
	// checks below would prove nothing.
	ASSERT_EQ(moving->tests.size(), 2u);
	ContextualTest* secondMoving = moving->tests.back();
	ContextualTest* secondKeeping = keeping->tests.back();
	h.run("\"<w>\"\n\t\"w\" X\n\t\"w\" Z\n\t\"w\" A\n\"<n>\"\n\t\"n\" N\n");
	EXPECT_EQ(h.app->ruleEngine().testOrder(moving->number).front(), secondMoving);
	EXPECT_EQ(h.app->ruleEngine().testOrder(keeping->number).back(), secondKeeping);
	// The order is the applicator's: the grammar's own stays as written.
	EXPECT_EQ(moving->tests.back(), secondMoving);
}

TEST(RunRules, StatisticsCountTargetsAndMatches) {
	ApplyFixture h(SETS + "REMOVE (V) IF (1 (N)) ;\n");
	h.app->enableStatistics();
	h.run("\"<a>\"\n\t\"a\" V\n\t\"a\" A\n\"<b>\"\n\t\"b\" N\n\t\"b\" V\n");
	// The counts are gathered by the applicator during the run and have to be merged into the
	// grammar before the rule's own fields can be read.
	h.app->mergeStatistics(h.grammar);
	const Rule* rule = h.grammar.ruleByNumber[0];
	// Cohort a: V matches and its test passes, A misses the target. Cohort b: N misses, V matches but
	// fails its test. Rules outside any section run once.
	EXPECT_EQ(rule->numMatch, 1u);
	EXPECT_EQ(rule->numFail, 2u);
	// The time depends on the machine, so it is only checked to be above zero.
	EXPECT_GT(rule->totalTime, 0.0);
}

TEST(RunRules, EnclosuresAreProcessedInnerFirst) {
	// V is removed inside and outside the parentheses. ENCL_INNER limits the removal of A to
	// cohort b, inside them, and ENCL_OUTER limits the removal of X to cohort a, outside them.
	// Hence a keeps A and b keeps X, although both started with the same four tags.
	ApplyFixture h(SETS + "PARENTHESES = (\"<(>\" \"<)>\") ;\nREMOVE (V) ;\nREMOVE ENCL_INNER (A) ;\n"
	                      "REMOVE ENCL_OUTER (X) ;\n");
	const std::string input = "\"<a>\"\n\t\"a\" N\n\t\"a\" V\n\t\"a\" A\n\t\"a\" X\n"
	                          "\"<(>\"\n\t\"(\" N\n"
	                          "\"<b>\"\n\t\"b\" N\n\t\"b\" V\n\t\"b\" A\n\t\"b\" X\n"
	                          "\"<)>\"\n\t\")\" N\n"
	                          "\"<c>\"\n\t\"c\" N\n\t\"c\" V\n";
	EXPECT_EQ(h.run(input), "\"<a>\"\n\t\"a\" N\n\t\"a\" A\n"
	                        "\"<(>\"\n\t\"(\" N\n"
	                        "\"<b>\"\n\t\"b\" N\n\t\"b\" X\n"
	                        "\"<)>\"\n\t\")\" N\n"
	                        "\"<c>\"\n\t\"c\" N\n\n");
}

TEST(RunRules, EnclosurePassesAreTraced) {
	ApplyFixture h(SETS + "PARENTHESES = (\"<(>\" \"<)>\") ;\nREMOVE (V) ;\n");
	h.app->trace = true;
	h.app->traceEnclosures = true;
	const std::string out = h.run("\"<a>\"\n\t\"a\" N\n\"<(>\"\n\t\"(\" N\n\"<b>\"\n\t\"b\" N\n\"<)>\"\n\t\")\" N\n");
	// First pass with the enclosure cut out, a pass with it unpacked, and the final pass.
	EXPECT_NE(out.find("\t\"a\" N ENCL:1 ENCL:2 ENCL:3\n"), std::string::npos) << out;
	// ENCL:2 has to follow N directly, which also proves that b has no ENCL:1: it was cut out
	// during the first pass.
	EXPECT_NE(out.find("\t\"b\" N ENCL:2 ENCL:3\n"), std::string::npos) << out;
}

TEST(RunRules, GetTagListFlattensSets) {
	ApplyFixture h(SETS + "LIST AB = A B (C D) ;\nSET S = AB OR N ;\nREMOVE S ;\n");
	// A rule stores its target as a key that the grammar resolves to a Set. REMOVE S is the last
	// rule added, so it is at the back of the list.
	const Set* s = h.grammar.getSet(h.grammar.ruleByNumber.back()->target);
	ASSERT_NE(s, nullptr);
	std::vector<std::string> texts;
	for (Tag* t : h.app->getTagList(*s)) {
		texts.push_back(utf8(t->tagString));
	}
	// The five are A, B, C, D and N: the nested list is opened up and the composite (C D) gives
	// its two tags separately.
	ASSERT_EQ(texts.size(), 5u);
	EXPECT_EQ(std::count(texts.begin(), texts.end(), "N"), 1);
	EXPECT_EQ(std::count(texts.begin(), texts.end(), "A"), 1);
	EXPECT_EQ(std::count(texts.begin(), texts.end(), "D"), 1);
}

TEST(RunRules, WordformOfRuleLimitsCandidates) {
	// The wordform in front of the rule limits it to cohorts with that wordform, so u keeps a V
	// reading that the target alone would match.
	ApplyFixture h(SETS + "\"<w>\" REMOVE (V) ;\n");
	EXPECT_EQ(h.run("\"<w>\"\n\t\"w\" N\n\t\"w\" V\n\"<u>\"\n\t\"u\" N\n\t\"u\" V\n"),
	          "\"<w>\"\n\t\"w\" N\n\"<u>\"\n\t\"u\" N\n\t\"u\" V\n\n");
}

TEST(RunRules, DoesWordformsMatch) {
	ApplyFixture h(SETS);
	GrammarApplicator& app = *h.app;
	Tag* w = app.addTag(u"\"<Word>\"");
	Tag* other = app.addTag(u"\"<other>\"");
	// The true argument has the text parsed as a grammar tag, so that the trailing i or r takes
	// effect instead of being literal text.
	Tag* icase = app.addTag(u"\"<word>\"i", true);
	Tag* regexp = app.addTag(u"\"<W.*>\"r", true);
	// The first argument is the cohort's wordform and the second the rule's. A null second
	// argument means no restriction and matches.
	EXPECT_TRUE(app.doesWordformsMatch(w, nullptr));
	EXPECT_TRUE(app.doesWordformsMatch(w, w));
	EXPECT_FALSE(app.doesWordformsMatch(w, other));
	EXPECT_TRUE(app.doesWordformsMatch(w, icase));
	EXPECT_FALSE(app.doesWordformsMatch(other, icase));
	EXPECT_TRUE(app.doesWordformsMatch(w, regexp));
	EXPECT_FALSE(app.doesWordformsMatch(other, regexp));
}

// 120 cohorts at a hard limit of 50 are split into windows of 50, 50 and 20, hence the count of 3.
// Each cohort has 40 readings, N for even k and V for odd k, so 20 are removed from every cohort
// while SELECT looks back at the previous one.
TEST(RunRules, ManyReadingsAndCohortsAtTheHardLimit) {
	ApplyFixture h(SETS + "REMOVE (V) ;\nSELECT (N) IF (-1 (N)) ;\n");
	h.app->hardLimit = 50;
	std::string input;
	for (int i = 0; i < 120; ++i) {
		input += "\"<w>\"\n";
		for (int k = 0; k < 40; ++k) {
			input += "\t\"w\" " + std::string(k % 2 ? "V" : "N") + " T" + std::to_string(k) + "\n";
		}
	}
	const std::string out = h.run(input);
	// In the input each V stands between spaces because a T tag follows it, so this search would
	// find any V reading that survived.
	EXPECT_EQ(out.find(" V "), std::string::npos);
	EXPECT_EQ(h.app->windowCount, 3u);
}

}  // namespace
}  // namespace TRX::test
