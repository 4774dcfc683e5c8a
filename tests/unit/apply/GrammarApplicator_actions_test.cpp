// SPDX-License-Identifier: LGPL-3.0-or-later
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expect_fatal.hpp"
#include <unistd.h>

#include "apply/apply_fixture.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Tag.hpp"

namespace TRX::test {
namespace {

struct ActionCase {
	const char* name;
	std::string rules;
	std::string input;
	std::string output;
	// With trace on, each hit prints the action and its grammar line, as in ADD:8. Rows that
	// expect no hit turn it on too, since a wrongly recorded hit would then show in the output.
	bool trace = false;
	// Prints the <<< tag of the window's last cohort. Rules can match that tag even when it is not
	// printed.
	bool showEndTags = false;
};

void runCases(const std::vector<ActionCase>& cases) {
	for (const ActionCase& c : cases) {
		ApplyFixture h(SETS + c.rules + "\n");
		h.app->trace = c.trace;
		h.app->showEndTags = c.showEndTags;
		// An EXPECT, not an ASSERT, so one failing row does not hide the rows after it; the name
		// tells which row it was.
		EXPECT_EQ(h.run(c.input), c.output) << c.name;
		// Any warning fails the row, so a rule that is meant to warn needs its own test.
		EXPECT_EQ(h.messages(), "") << c.name;
	}
}

// The printed form of an unchanged window is its input plus one empty line, so ONE + "\n" means
// that nothing happened.
const std::string ONE = "\"<w>\"\n\t\"w\" N\n";
// Three tags in a known order, so that a row can show at which place a substitution puts its tags.
const std::string ABC = "\"<w>\"\n\t\"w\" A B C\n";
// Each cohort has its own tag, so a rule can target one and reach the other at offset 1 or -1.
const std::string TWO = "\"<a>\"\n\t\"a\" N\n\"<b>\"\n\t\"b\" V\n";
const std::string THREE = "\"<a>\"\n\t\"a\" N\n\"<b>\"\n\t\"b\" V\n\"<c>\"\n\t\"c\" X\n";

// A reading that has a mapping tag is closed to later MAP and ADD rules, which is why @y and Q do
// not appear in the first two rows. MAP with @x and @y makes two readings, and the pair of REMOVE
// rows takes away one half each time to show that both were there.
TEST(RuleActions, ReadingTagActions) {
	// SUBSTITUTE works on the tag list in order. With A B C, replacing B by C X gives A X C: C is
	// already in the reading and is not inserted again. Replacing B by X * Y also gives A X C,
	// because insertion ends at the any-tag and Y is dropped. Replacing A B by X leaves X C, with
	// the new tag standing where the removed pair began.
	runCases({
	  {"map maps every matched reading and only once", "MAP (@x) (N) ;\nMAP (@y) (N) ;",
	   "\"<w>\"\n\t\"w\" N A\n\t\"w\" N V\n\t\"w\" V\n", "\"<w>\"\n\t\"w\" N A @x\n\t\"w\" N V @x\n\t\"w\" V\n\n"},
	  {"add leaves mapped readings alone", "MAP (@x) (N) ;\nADD (Q) (N) ;", ONE, "\"<w>\"\n\t\"w\" N @x\n\n"},
	  {"add adds and traces", "ADD (Q R) (N) ;", ONE, "\"<w>\"\n\t\"w\" N Q R ADD:8\n\n", true},
	  {"two mapping tags split the reading", "MAP (@x @y) (N) ;\nREMOVE (@x) ;", ONE, "\"<w>\"\n\t\"w\" N @y\n\n"},
	  {"the other half of the split", "MAP (@x @y) (N) ;\nREMOVE (@y) ;", ONE, "\"<w>\"\n\t\"w\" N @x\n\n"},
	  {"replace keeps only the base form", "REPLACE (X Y) (N) ;", "\"<w>\"\n\t\"w\" N A\n",
	   "\"<w>\"\n\t\"w\" X Y REPLACE:8\n\n", true},
	  {"substitute puts the new tags in the old one's place", "SUBSTITUTE (B) (X Y) (B) ;", ABC,
	   "\"<w>\"\n\t\"w\" A X Y C SUBSTITUTE:8\n\n", true},
	  {"substitute of a missing tag records no hit", "SUBSTITUTE (Z) (X) (A) ;", ABC,
	   "\"<w>\"\n\t\"w\" A B C\n\n", true},
	  {"substitute stops inserting at the any-tag", "SUBSTITUTE (B) (X * Y) (B) ;", ABC,
	   "\"<w>\"\n\t\"w\" A X C\n\n"},
	  {"substitute of two tags", "SUBSTITUTE (A B) (X) (B) ;", ABC, "\"<w>\"\n\t\"w\" X C\n\n"},
	  {"substitute does not insert a tag the reading has", "SUBSTITUTE (B) (C X) (B) ;", ABC,
	   "\"<w>\"\n\t\"w\" A X C\n\n"},
	  {"substitute of the base form", "SUBSTITUTE (\"w\") (\"v\") (A) ;", ABC, "\"<w>\"\n\t\"v\" A B C\n\n"},
	  {"substitute with a mapping tag maps", "SUBSTITUTE (B) (@m) (B) ;\nMAP (@n) (A) ;", ABC,
	   "\"<w>\"\n\t\"w\" A C @m\n\n"},
	  {"unmap", "UNMAP (N) ;", "\"<w>\"\n\t\"w\" N @x\n", "\"<w>\"\n\t\"w\" N UNMAP:8\n\n", true},
	  {"unmapped reading can be mapped again", "UNMAP (N) ;\nMAP (@y) (N) ;", "\"<w>\"\n\t\"w\" N @x\n",
	   "\"<w>\"\n\t\"w\" N @y\n\n"},
	  {"copy leaves the source alone", "COPY (Q) (N) ;", "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n",
	   "\"<w>\"\n\t\"w\" N\n\t\"w\" V\n\t\"w\" N Q COPY:8\n\n", true},
	  {"copy except takes tags from the copy only", "COPY (Q) EXCEPT (A) (N) ;", "\"<w>\"\n\t\"w\" N A\n",
	   "\"<w>\"\n\t\"w\" N A\n\t\"w\" N Q\n\n"},
	  {"append adds readings", "APPEND (\"x\" X \"y\" Y) (N) ;", ONE,
	   "\"<w>\"\n\t\"w\" N\n\t\"x\" X APPEND:8\n\t\"y\" Y APPEND:8\n\n", true},
	  {"append replaces a made-up reading", "APPEND (\"w\" N) (*) ;", "\"<w>\"\n", "\"<w>\"\n\t\"w\" N\n\n"},
	  {"execute only matches", "EXECUTE (Q) (N) ;", ONE, "\"<w>\"\n\t\"w\" N\n\n", true},
	});
}

// SUBSTITUTE targets only the reading with A, yet the rule bound to the new form must hit the
// sibling reading with B; Q on that sibling proves that the change is not limited to the matched
// reading. T in the second row stands on the word form line, not on a reading.
TEST(RuleActions, SubstituteOfTheWordForm) {
	// The cohort's word form changes on every reading, and rules bound to the new form see the cohort.
	runCases({
	  {"new word form", "SUBSTITUTE (\"<w>\") (\"<v>\") (A) ;\n\"<v>\" ADD (Q) (B) ;",
	   "\"<w>\"\n\t\"w\" A\n\t\"w\" B\n", "\"<v>\"\n\t\"w\" A\n\t\"w\" B Q\n\n"},
	  {"tags of the cohort line stay", "SUBSTITUTE (\"<w>\") (\"<v>\") (A) ;", "\"<w>\" T\n\t\"w\" A\n",
	   "\"<v>\" T\n\t\"w\" A\n\n"},
	});
}

// The <<< tag has to follow whichever cohort is last. Removing b from a b gives a the tag, while
// the traced copy of b still prints its own. Adding n after a lone a moves the tag from a to n.
// DELIMIT on b in a b c gives b a tag of its own, and c keeps the one it had.
TEST(RuleActions, CohortActions) {
	// Moves are easiest to check as orders. From a b c, moving a after offset 2 gives b c a, while
	// REVERSE moves the found cohort instead and gives a c b. From c, offset -3 is the window
	// start, which must stay first, so c lands at position 1. In the parentheses row a starts as
	// #1->3; after the switch it is #3->1, so the link still points at b under its new number.
	runCases({
	  {"remcohort of the last cohort moves the end tag", "REMCOHORT (V) ;", TWO,
	   "\"<a>\"\n\t\"a\" N <<<\n; \"<b>\"\n;\t\"b\" V <<< REMCOHORT:8\n\n", true, true},
	  {"removed cohort is not written without trace", "REMCOHORT (V) ;", TWO, "\"<a>\"\n\t\"a\" N\n\n"},
	  {"the moved end tag is seen by later rules", "REMCOHORT (V) ;\nADD (Q) (<<<) ;", TWO,
	   "\"<a>\"\n\t\"a\" N Q\n\n"},
	  {"remcohort in the middle", "REMCOHORT (V) ;", THREE,
	   "\"<a>\"\n\t\"a\" N\n; \"<b>\"\n;\t\"b\" V REMCOHORT:8\n\"<c>\"\n\t\"c\" X <<<\n\n", true, true},
	  {"addcohort after the last cohort takes the end tag", "ADDCOHORT (\"<n>\" \"n\" X) AFTER (N) ;",
	   "\"<a>\"\n\t\"a\" N\n",
	   "\"<a>\"\n\t\"a\" N ADDCOHORT-AFTER:8\n\"<n>\"\n\t\"n\" X <<< ADDCOHORT-AFTER:8\n\n", true, true},
	  {"addcohort before, with two readings", "ADDCOHORT (\"<n>\" \"n\" X \"m\" Y) BEFORE (V) ;", TWO,
	   "\"<a>\"\n\t\"a\" N\n\"<n>\"\n\t\"n\" X\n\t\"m\" Y\n\"<b>\"\n\t\"b\" V <<<\n\n", false, true},
	  {"added cohort is a target of later rules", "ADDCOHORT (\"<n>\" \"n\" X) BEFORE (V) ;\nADD (Q) (X) ;", TWO,
	   "\"<a>\"\n\t\"a\" N\n\"<n>\"\n\t\"n\" X Q\n\"<b>\"\n\t\"b\" V\n\n"},
	  {"addcohort without a reading gets a made-up one", "ADDCOHORT (\"<n>\") AFTER (N) ;", TWO,
	   "\"<a>\"\n\t\"a\" N\n\"<n>\"\n\"<b>\"\n\t\"b\" V\n\n"},
	  {"delimit splits the window", "DELIMIT (V) ;", THREE,
	   "\"<a>\"\n\t\"a\" N\n\"<b>\"\n\t\"b\" V <<<\n\n\"<c>\"\n\t\"c\" X <<<\n\n", false, true},
	  {"move after", "MOVE (N) AFTER (2 (X)) ;", THREE,
	   "\"<b>\"\n\t\"b\" V\n\"<c>\"\n\t\"c\" X\n\"<a>\"\n\t\"a\" N MOVE-AFTER:8\n\n", true},
	  {"move before", "MOVE (X) BEFORE (-1 (V)) ;", THREE,
	   "\"<a>\"\n\t\"a\" N\n\"<c>\"\n\t\"c\" X\n\"<b>\"\n\t\"b\" V\n\n"},
	  {"move before the window start goes to position 1", "MOVE (X) BEFORE (-3 (>>>)) ;", THREE,
	   "\"<c>\"\n\t\"c\" X\n\"<a>\"\n\t\"a\" N\n\"<b>\"\n\t\"b\" V\n\n"},
	  {"move reversed moves the found cohort", "MOVE REVERSE (N) AFTER (2 (X)) ;", THREE,
	   "\"<a>\"\n\t\"a\" N\n\"<c>\"\n\t\"c\" X MOVE-AFTER:8\n\"<b>\"\n\t\"b\" V\n\n", true},
	  {"switch exchanges two cohorts", "SWITCH (N) WITH (1 (V)) ;", TWO,
	   "\"<b>\"\n\t\"b\" V SWITCH:8\n\"<a>\"\n\t\"a\" N SWITCH:8\n\n", true},
	  {"switch with the window start does nothing", "SWITCH (N) WITH (-1 (>>>)) ;", TWO, TWO + "\n"},
	  {"switch with an enclosed cohort waits until it is unpacked",
	   "PARENTHESES = (\"<(>\" \"<)>\") ;\nSWITCH (N) WITH (p (V)) ;",
	   "\"<a>\"\n\t\"a\" N #1->3\n\"<(>\"\n\t\"(\" X #2->0\n\"<b>\"\n\t\"b\" V #3->0\n\"<)>\"\n\t\")\" X #4->0\n",
	   "\"<b>\"\n\t\"b\" V #1->0\n\"<(>\"\n\t\"(\" X #2->0\n\"<a>\"\n\t\"a\" N #3->1\n\"<)>\"\n\t\")\" X #4->0\n\n"},
	});
}

// Dependency numbers are positions in the window here, so a move has to renumber both the cohorts
// and the parent links that name them.
TEST(RuleActions, MoveWithChildren) {
	// a and c both hang under b, and d stands alone. Moving b with all its children after d gives
	// d a b c: b goes from 2 to 3, and the parent of a and c becomes 3.
	const std::string tree = "\"<a>\"\n\t\"a\" N #1->2\n\"<b>\"\n\t\"b\" V #2->0\n\"<c>\"\n\t\"c\" A #3->2\n"
	                         "\"<d>\"\n\t\"d\" X #4->0\n";
	// b and d hang under c, so the subtree of c ends at d. Placing a after that subtree gives b c
	// d a; placing it after c alone would part c from d.
	const std::string target = "\"<a>\"\n\t\"a\" X #1->0\n\"<b>\"\n\t\"b\" N #2->3\n\"<c>\"\n\t\"c\" V #3->0\n"
	                           "\"<d>\"\n\t\"d\" A #4->3\n";
	// In the second row the child set is (V) OR (A), so c moves with b but a, an N, stays in
	// front. Its link still changes from 2 to 3, because b has a new number. The last row has no
	// dependencies and shows plain AFTER: a lands directly behind c, giving b c a d.
	runCases({
	  {"the subtree moves, numbers follow", "MOVE WITHCHILD (*) (V) AFTER (2 (X)) ;", tree,
	   "\"<d>\"\n\t\"d\" X #1->0\n\"<a>\"\n\t\"a\" N #2->3\n\"<b>\"\n\t\"b\" V #3->0\n\"<c>\"\n\t\"c\" A #4->3\n\n"},
	  {"only children in the set move", "MOVE WITHCHILD (V) OR (A) (V) AFTER (2 (X)) ;", tree,
	   "\"<a>\"\n\t\"a\" N #1->3\n\"<d>\"\n\t\"d\" X #2->0\n\"<b>\"\n\t\"b\" V #3->0\n\"<c>\"\n\t\"c\" A #4->3\n\n"},
	  {"placed after the target's subtree", "MOVE (X) AFTER WITHCHILD (*) (2 (V)) ;", target,
	   "\"<b>\"\n\t\"b\" N #1->2\n\"<c>\"\n\t\"c\" V #2->0\n\"<d>\"\n\t\"d\" A #3->2\n\"<a>\"\n\t\"a\" X #4->0\n\n"},
	  {"without the subtree", "MOVE (X) AFTER (2 (V)) ;",
	   "\"<a>\"\n\t\"a\" X\n\"<b>\"\n\t\"b\" N\n\"<c>\"\n\t\"c\" V\n\"<d>\"\n\t\"d\" A\n",
	   "\"<b>\"\n\t\"b\" N\n\"<c>\"\n\t\"c\" V\n\"<a>\"\n\t\"a\" X\n\"<d>\"\n\t\"d\" A\n\n"},
	});
}

// SETPARENT hangs the target under the found cohort, SETCHILD hangs the found cohort under the
// target, and FROM turns the direction round. When the input has no dependencies, a cohort left
// without a parent prints its own number, as in #2->2; a 0 from the input stays 0.
TEST(RuleActions, Dependencies) {
	// b already hangs under a, so a under b would be a loop: the search goes on to c.
	const std::string loop = "\"<a>\"\n\t\"a\" N #1->0\n\"<b>\"\n\t\"b\" V #2->1\n\"<c>\"\n\t\"c\" V #3->0\n";
	// The three loop rows differ in what happens at b, the first V found. The plain rule goes on
	// and attaches a to 3, NEAREST stops there and leaves a at 0, and ALLOWLOOP writes #1->2
	// although b is already #2->1.
	runCases({
	  {"setparent", "SETPARENT (N) TO (1 (V)) ;", TWO, "\"<a>\"\n\t\"a\" N #1->2 SETPARENT:8\n\"<b>\"\n\t\"b\" V #2->2\n\n",
	   true},
	  {"setchild", "SETCHILD (V) TO (-1 (N)) ;", TWO, "\"<a>\"\n\t\"a\" N #1->2\n\"<b>\"\n\t\"b\" V #2->2\n\n"},
	  {"setparent reversed", "SETPARENT (N) FROM (1 (V)) ;", TWO,
	   "\"<a>\"\n\t\"a\" N #1->1\n\"<b>\"\n\t\"b\" V #2->1\n\n"},
	  {"setparent retries past a loop", "SETPARENT (N) TO (*1 (V)) ;", loop,
	   "\"<a>\"\n\t\"a\" N #1->3\n\"<b>\"\n\t\"b\" V #2->1\n\"<c>\"\n\t\"c\" V #3->0\n\n"},
	  {"nearest does not retry", "SETPARENT NEAREST (N) TO (*1 (V)) ;", loop,
	   "\"<a>\"\n\t\"a\" N #1->0\n\"<b>\"\n\t\"b\" V #2->1\n\"<c>\"\n\t\"c\" V #3->0\n\n"},
	  {"allowloop attaches anyway", "SETPARENT ALLOWLOOP (N) TO (*1 (V)) ;", loop,
	   "\"<a>\"\n\t\"a\" N #1->2\n\"<b>\"\n\t\"b\" V #2->1\n\"<c>\"\n\t\"c\" V #3->0\n\n"},
	  {"the further tests must hold", "SETPARENT (N) TO (*1 (V)) (1 (Z)) ;", TWO, TWO + "\n"},
	});
}

TEST(RuleActions, DependencyAcrossWindowsSwitchesToGlobalNumbers) {
	// From b at position 1, offset -1 is the window start, so -2 reaches the last cohort of the
	// previous window; the < lets the test cross that boundary.
	ApplyFixture h(SETS + "SETPARENT (V) TO (-2< (*)) ;\n");
	// The first window is numbered in the output as well, so it must still have been held back
	// when the rule ran in the second one.
	const std::string out = h.run("\"<a>\"\n\t\"a\" N\n\"<.>\"\n\t\".\" X\n\"<b>\"\n\t\"b\" V\n");
	// Window-start cohorts take no global numbers, so b is cohort 3 of the stream.
	EXPECT_EQ(out, "\"<a>\"\n\t\"a\" N #1->1\n\"<.>\"\n\t\".\" X #2->2\n\n\"<b>\"\n\t\"b\" V #3->2\n\n");
	EXPECT_EQ(h.messages(),
	          "Info: Dependency between 3 and 2 spans the window boundaries. Enumeration will be global from here on.\n");
}

// A relation is printed on the cohort it starts from; the other end only gets an ID. In the
// SETRELATION row a first has friend links to 2 and 3, and setting 3 drops 2. b keeps its ID even
// so, and IDs also stay after REMRELATION has removed the last link.
TEST(RuleActions, Relations) {
	// The plural forms take two names: r1 runs from the target to the found cohort and r2 back.
	// Removing a relation that does not exist leaves no ID and no trace mark, hence the unchanged
	// TWO.
	runCases({
	  {"addrelation", "ADDRELATION (friend) (N) TO (1 (V)) ;", TWO,
	   "\"<a>\"\n\t\"a\" N ID:1 R:friend:2 ADDRELATION(friend):8\n\"<b>\"\n\t\"b\" V ID:2\n\n", true},
	  {"addrelations both ways", "ADDRELATIONS (r1) (r2) (N) TO (1 (V)) ;", TWO,
	   "\"<a>\"\n\t\"a\" N ID:1 R:r1:2\n\"<b>\"\n\t\"b\" V ID:2 R:r2:1\n\n"},
	  {"addrelation reversed", "ADDRELATION (friend) (N) FROM (1 (V)) ;", TWO,
	   "\"<a>\"\n\t\"a\" N ID:1\n\"<b>\"\n\t\"b\" V ID:2 R:friend:1\n\n"},
	  {"setrelation replaces the other targets",
	   "ADDRELATION (friend) (N) TO (1 (V)) ;\nADDRELATION (friend) (N) TO (2 (X)) ;\n"
	   "SETRELATION (friend) (N) TO (2 (X)) ;",
	   THREE, "\"<a>\"\n\t\"a\" N ID:1 R:friend:3\n\"<b>\"\n\t\"b\" V ID:2\n\"<c>\"\n\t\"c\" X ID:3\n\n"},
	  {"two targets of one relation",
	   "ADDRELATION (friend) (N) TO (1 (V)) ;\nADDRELATION (friend) (N) TO (2 (X)) ;", THREE,
	   "\"<a>\"\n\t\"a\" N ID:1 R:friend:2 R:friend:3\n\"<b>\"\n\t\"b\" V ID:2\n\"<c>\"\n\t\"c\" X ID:3\n\n"},
	  {"remrelation", "ADDRELATION (friend) (N) TO (1 (V)) ;\nREMRELATION (friend) (N) TO (1 (V)) ;", TWO,
	   "\"<a>\"\n\t\"a\" N ID:1\n\"<b>\"\n\t\"b\" V ID:2\n\n"},
	  {"remrelations", "ADDRELATIONS (r1) (r2) (N) TO (1 (V)) ;\nREMRELATIONS (r1) (r2) (N) TO (1 (V)) ;", TWO,
	   "\"<a>\"\n\t\"a\" N ID:1\n\"<b>\"\n\t\"b\" V ID:2\n\n"},
	  {"remrelation of nothing records no hit", "REMRELATION (friend) (N) TO (1 (V)) ;", TWO, TWO + "\n", true},
	});
}

TEST(RuleActions, JumpBackRepeatsRulesInTheSameRun) {
	// Each section runs once, so only the jump lets the first rule see the second rule's work.
	const std::string rules = "ANCHOR again ;\nREMOVE (X) IF (1C (Y)) ;\nREMOVE (Z) ;\nJUMP (again) (N) ;\n";
	// b starts with both Y and Z, so the careful test 1C (Y) fails at first and X survives. Once Z
	// is removed b is all Y, and only a second try of the first REMOVE can take X away.
	const std::string input = "\"<a>\"\n\t\"a\" X\n\t\"a\" N\n\"<b>\"\n\t\"b\" Y\n\t\"b\" Z\n";
	ApplyFixture h(SETS + rules);
	h.app->sectionMaxCount = 1;
	EXPECT_EQ(h.run(input), "\"<a>\"\n\t\"a\" N\n\"<b>\"\n\t\"b\" Y\n\n");
	EXPECT_EQ(h.messages(), "");

	// The control run has the same rules without the jump. Z still goes, but X stays, which shows
	// that the section limit really prevents a second pass.
	ApplyFixture without(SETS + "ANCHOR again ;\nREMOVE (X) IF (1C (Y)) ;\nREMOVE (Z) ;\n");
	without.app->sectionMaxCount = 1;
	EXPECT_EQ(without.run(input), "\"<a>\"\n\t\"a\" X\n\t\"a\" N\n\"<b>\"\n\t\"b\" Y\n\n");
}

// Only R appears: the rule between the jump and the anchor is skipped, and work resumes with the
// rule after the anchor.
TEST(RuleActions, JumpForwardSkipsRules) {
	ApplyFixture h(SETS + "JUMP (past) (N) ;\nADD (Q) (N) ;\nANCHOR past ;\nADD (R) (N) ;\n");
	EXPECT_EQ(h.run(ONE), "\"<w>\"\n\t\"w\" N R\n\n");
}

// A missing anchor is not fatal. The window passes through unchanged and the run ends normally
// with one warning.
TEST(RuleActions, JumpToAMissingAnchorWarns) {
	ApplyFixture h(SETS + "JUMP (nowhere) (N) ;\n");
	EXPECT_EQ(h.run(ONE), ONE + "\n");
	EXPECT_EQ(h.messages(), "Warning: JUMP on line 8 could not find anchor 'nowhere'.\n");
}

TEST(RuleActions, Variables) {
	struct Case {
		const char* name;
		std::string rules;
		// The stream command expected ahead of the window's text; empty when the rule has no
		// OUTPUT. In the last row only the removal asks for output, so the earlier SETVARIABLE
		// leaves no line.
		std::string prefix;
	};
	const std::vector<Case> cases = {
	  {"set and echo", "SETVARIABLE OUTPUT (v) (val) (N) ;", "<STREAMCMD:SETVAR:v=val>\n"},
	  {"set silently", "SETVARIABLE (v) (val) (N) ;", ""},
	  {"remove and echo", "SETVARIABLE (v) (val) (N) ;\nREMVARIABLE OUTPUT (v) (N) ;", "<STREAMCMD:REMVAR:v>\n"},
	};
	for (const Case& c : cases) {
		ApplyFixture h(SETS + c.rules + "\n");
		EXPECT_EQ(h.run(ONE), c.prefix + ONE + "\n") << c.name;
		EXPECT_EQ(h.messages(), "") << c.name;
	}

	ApplyFixture h(SETS + "SETVARIABLE (v) (val) (N) ;\n");
	h.run(ONE);
	// Variables are stored as tag hashes, both name and value. addTag gives the same hash for the
	// same text, so the name can be looked up after the run.
	auto value = h.app->variables.find(h.app->addTag(u"v")->hash);
	// Must be an ASSERT, since the next line dereferences the iterator.
	ASSERT_NE(value, h.app->variables.end());
	EXPECT_EQ(value->second, h.app->addTag(u"val")->hash);

	// The first rule sets the variable at a and the second removes it at b, so within one window
	// the later rule decides what is left.
	ApplyFixture gone(SETS + "SETVARIABLE (v) (val) (N) ;\nREMVARIABLE (v) (V) ;\n");
	gone.run(TWO);
	EXPECT_FALSE(gone.app->variables.contains(gone.app->addTag(u"v")->hash));
}

TEST(RuleActions, AddcohortTagBeforeTheFirstBaseFormIsFatal) {
	// X comes before "n", so there is no reading yet that could take it. The fixture is built
	// outside the expectation: the grammar loads, and the error comes only when the rule is
	// applied.
	ApplyFixture h(SETS + "ADDCOHORT (\"<n>\" X \"n\") AFTER (N) ;\n");
	EXPECT_FATAL_TEXT(h.run(ONE), "Error: There must be a baseform before any other reading tags in ADDCOHORT on line 8.\n");
}

TEST(RuleActions, DelimitThatKeepsFiringEndsInTheLoopGuard) {
	// Every pass adds a cohort after "a" and splits it off again into a new window.
	ApplyFixture h(SETS + "ADDCOHORT (\"<x>\" \"x\" X) AFTER (N) ;\nDELIMIT (N) ;\n");
	const std::string out = h.run("\"<a>\"\n\t\"a\" N\n");
	// rfind with start 0 can match only at the beginning, so this is a prefix test. The message is
	// cut to 200 characters because the output holds a great many windows.
	EXPECT_EQ(out.rfind("\"<a>\"\n\t\"a\" N\n\n\"<x>\"\n\t\"x\" X\n\n", 0), 0u) << out.substr(0, 200);
	size_t windows = 0;
	// Restarting one past the last hit keeps the search from finding the same word form again.
	for (size_t at = out.find("\"<x>\""); at != std::string::npos; at = out.find("\"<x>\"", at + 1)) {
		++windows;
	}
	EXPECT_EQ(windows, 1000u);
	EXPECT_EQ(h.messages(), "Warning: Endless loop detected before input line 2 - will try to break it.\n");
}

// The test child appends the tag EXT to every reading of each window it is sent; it picks that
// behaviour from the end of its file name.
class ExternalActions : public ::testing::Test {
protected:
	// Owned by the test: made in SetUp and deleted with its contents in TearDown.
	std::filesystem::path dir;
	std::string command;

	void SetUp() override {
		// mkdtemp writes the final name over the six X characters, so this has to be a writable
		// array and not a pointer to a literal.
		char pattern[] = "/tmp/trx-actions-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		dir = pattern;
		const std::filesystem::path link = dir / "child-tag";
		// A link gives the same child program a name ending in child-tag without copying it.
		std::filesystem::create_symlink(TRX_EXTERNAL_CHILD, link);
		command = link.string();
	}
	void TearDown() override {
		std::error_code ignored;
		// The error_code form does not throw, so a failed cleanup does not fail the test.
		// remove_all does not follow links, so the child program itself stays.
		std::filesystem::remove_all(dir, ignored);
	}
};

// Both cohorts match N. ONCE sends the window to the child one time, so each reading gains one
// EXT; ALWAYS sends it for each of the two matches, so each reading gains two.
TEST_F(ExternalActions, OnceRunsOncePerWindowAlwaysPerCohort) {
	const std::string input = "\"<a>\"\n\t\"a\" N\n\"<b>\"\n\t\"b\" N\n";
	ApplyFixture once(SETS + "EXTERNAL ONCE \"" + command + "\" (N) ;\n");
	EXPECT_EQ(once.run(input), "\"<a>\"\n\t\"a\" N EXT\n\"<b>\"\n\t\"b\" N EXT\n\n");
	EXPECT_EQ(once.messages(), "");

	ApplyFixture always(SETS + "EXTERNAL ALWAYS \"" + command + "\" (N) ;\n");
	EXPECT_EQ(always.run(input), "\"<a>\"\n\t\"a\" N EXT EXT\n\"<b>\"\n\t\"b\" N EXT EXT\n\n");
	EXPECT_EQ(always.messages(), "");
}

// Q can appear only if the child's answer is read back into the readings before the next rule
// runs, not merely passed on to the output.
TEST_F(ExternalActions, RulesAfterTheExternalSeeItsTags) {
	ApplyFixture h(SETS + "EXTERNAL ONCE \"" + command + "\" (N) ;\nADD (Q) (EXT) ;\n");
	EXPECT_EQ(h.run(ONE), "\"<w>\"\n\t\"w\" N EXT Q\n\n");
}

}  // namespace
}  // namespace TRX::test
