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
	// Rows set this with a lone trailing true; a row that wants end tags without trace has to
	// spell out false, true.
	bool trace = false;
	bool showEndTags = false;
};

// A new fixture per case keeps tags, variables and the messages of one grammar out of the next.
// The checks are EXPECTs labelled with the case name, so one failing row does not hide the rows
// after it.
void runCases(const std::vector<ActionCase>& cases) {
	for (const ActionCase& c : cases) {
		ApplyFixture h(SETS + c.rules + "\n");
		h.app->trace = c.trace;
		h.app->showEndTags = c.showEndTags;
		EXPECT_EQ(h.run(c.input), c.output) << c.name;
		// A row whose output is right still fails if the run wrote a warning.
		EXPECT_EQ(h.messages(), "") << c.name;
	}
}

// The inputs end without a blank line, whereas the writer closes a window with one. An untouched
// stream is therefore expected as the input plus "\n".
const std::string ONE = R"("<w>"
	"w" N
)";
// Three tags in a fixed order make it visible where a substitute puts its new tags.
const std::string ABC = R"("<w>"
	"w" A B C
)";
// A tag that stands twice, as in a derivation.
const std::string ABAC = R"("<w>"
	"w" A B A C
)";
const std::string TWO = R"("<a>"
	"a" N
"<b>"
	"b" V
)";
const std::string THREE = R"("<a>"
	"a" N
"<b>"
	"b" V
"<c>"
	"c" X
)";

// Substitute works by place. On A B A C, (A C) to (X) puts X where either A stood and drops C,
// giving X B X; with (B A) the first tag is B, which stands once, so both A's go and the result is
// X C. A tag the reading keeps is not inserted twice: (B) to (C X) on A B C gives A X C. However
// many places change, the trace shows one hit.
TEST(RuleActions, ReadingTagActions) {
	// Mapping tags are written after the other tags, whatever place they were substituted into,
	// and a reading that has one is passed over by later MAP and ADD rules until UNMAP. In the
	// split cases one mapping tag is removed, so that the surviving reading shows the other.
	runCases({
	  {"map maps every matched reading and only once", "MAP (@x) (N) ;\nMAP (@y) (N) ;",
	   R"("<w>"
	"w" N A
	"w" N V
	"w" V
)", R"("<w>"
	"w" N A @x
	"w" N V @x
	"w" V

)"},
	  {"add leaves mapped readings alone", "MAP (@x) (N) ;\nADD (Q) (N) ;", ONE, R"("<w>"
	"w" N @x

)"},
	  {"add adds and traces", "ADD (Q R) (N) ;", ONE, R"("<w>"
	"w" N Q R ADD:8

)", true},
	  {"two mapping tags split the reading", "MAP (@x @y) (N) ;\nREMOVE (@x) ;", ONE, R"("<w>"
	"w" N @y

)"},
	  {"the other half of the split", "MAP (@x @y) (N) ;\nREMOVE (@y) ;", ONE, R"("<w>"
	"w" N @x

)"},
	  {"replace keeps only the base form", "REPLACE (X Y) (N) ;", R"("<w>"
	"w" N A
)",
	   R"("<w>"
	"w" X Y REPLACE:8

)", true},
	  {"substitute puts the new tags in the old one's place", "SUBSTITUTE (B) (X Y) (B) ;", ABC,
	   R"("<w>"
	"w" A X Y C SUBSTITUTE:8

)", true},
	  {"substitute of a missing tag records no hit", "SUBSTITUTE (Z) (X) (A) ;", ABC,
	   R"("<w>"
	"w" A B C

)", true},
	  {"substitute stops inserting at the any-tag", "SUBSTITUTE (B) (X * Y) (B) ;", ABC,
	   R"("<w>"
	"w" A X C

)"},
	  {"substitute of two tags", "SUBSTITUTE (A B) (X) (B) ;", ABC, R"("<w>"
	"w" X C

)"},
	  {"substitute does not insert a tag the reading has", "SUBSTITUTE (B) (C X) (B) ;", ABC,
	   R"("<w>"
	"w" A X C

)"},
	  {"substitute of the base form", "SUBSTITUTE (\"w\") (\"v\") (A) ;", ABC, R"("<w>"
	"v" A B C

)"},
	  {"substitute with a mapping tag maps", "SUBSTITUTE (B) (@m) (B) ;\nMAP (@n) (A) ;", ABC,
	   R"("<w>"
	"w" A C @m

)"},
	  {"substitute at each place of the tag, hit once", "SUBSTITUTE (A) (X Y) (A) ;", ABAC,
	   R"("<w>"
	"w" X Y B X Y C SUBSTITUTE:8

)", true},
	  {"substitute at each place leaves out a tag the reading keeps", "SUBSTITUTE (A) (C X) (A) ;", ABAC,
	   R"("<w>"
	"w" X B X C

)"},
	  {"substitute with the any-tag removes each place", "SUBSTITUTE (A) (*) (A) ;", ABAC, R"("<w>"
	"w" B C

)"},
	  {"substitute of two tags puts the new ones at each place of the first", "SUBSTITUTE (A C) (X) (A) ;", ABAC,
	   R"("<w>"
	"w" X B X

)"},
	  {"substitute of two tags, the second standing before the first", "SUBSTITUTE (B A) (X) (A) ;", ABAC,
	   R"("<w>"
	"w" X C

)"},
	  {"substitute at two places maps once", "SUBSTITUTE (A) (@m Y) (A) ;", ABAC, R"("<w>"
	"w" Y B Y C @m

)"},
	  {"unmap", "UNMAP (N) ;", R"("<w>"
	"w" N @x
)", R"("<w>"
	"w" N UNMAP:8

)", true},
	  {"unmapped reading can be mapped again", "UNMAP (N) ;\nMAP (@y) (N) ;", R"("<w>"
	"w" N @x
)",
	   R"("<w>"
	"w" N @y

)"},
	  {"copy leaves the source alone", "COPY (Q) (N) ;", R"("<w>"
	"w" N
	"w" V
)",
	   R"("<w>"
	"w" N
	"w" V
	"w" N Q COPY:8

)", true},
	  {"copy except takes tags from the copy only", "COPY (Q) EXCEPT (A) (N) ;", R"("<w>"
	"w" N A
)",
	   R"("<w>"
	"w" N A
	"w" N Q

)"},
	  {"append adds readings", "APPEND (\"x\" X \"y\" Y) (N) ;", ONE,
	   R"("<w>"
	"w" N
	"x" X APPEND:8
	"y" Y APPEND:8

)", true},
	  {"append replaces a made-up reading", "APPEND (\"w\" N) (*) ;", R"("<w>"
)", R"("<w>"
	"w" N

)"},
	  {"execute only matches", "EXECUTE (Q) (N) ;", ONE, R"("<w>"
	"w" N

)", true},
	});
}

// In the first case SUBSTITUTE matches the A reading, yet Q lands on the B reading through a rule
// bound to "<v>". That can happen only if the form changed for the whole cohort and the rules were
// chosen again for the new form.
TEST(RuleActions, SubstituteOfTheWordForm) {
	// The cohort's word form changes on every reading, and rules bound to the new form see the cohort.
	runCases({
	  {"new word form", R"(SUBSTITUTE ("<w>") ("<v>") (A) ;
"<v>" ADD (Q) (B) ;)",
	   R"("<w>"
	"w" A
	"w" B
)", R"("<v>"
	"w" A
	"w" B Q

)"},
	  {"tags of the cohort line stay", "SUBSTITUTE (\"<w>\") (\"<v>\") (A) ;", R"("<w>" T
	"w" A
)",
	   R"("<v>" T
	"w" A

)"},
	});
}

// The end tag <<< must stay on the last live cohort. Removing b gives it to a, although the traced
// copy of b still shows its own, and adding a cohort after the last one passes the tag on. Removed
// cohorts appear behind a semicolon when trace is on and are otherwise left out.
TEST(RuleActions, CohortActions) {
	// For moves, the trace marks the cohort that changed place: with REVERSE that is c, the one
	// found by the test, not the target a. Position 0 belongs to the window start, so a move
	// before it ends at position 1. In the parentheses case numbers follow the new order but links
	// follow the cohorts: a still depends on b, first as 1->3 and then as 3->1.
	runCases({
	  {"remcohort of the last cohort moves the end tag", "REMCOHORT (V) ;", TWO,
	   R"("<a>"
	"a" N <<<
; "<b>"
;	"b" V <<< REMCOHORT:8

)", true, true},
	  {"removed cohort is not written without trace", "REMCOHORT (V) ;", TWO, R"("<a>"
	"a" N

)"},
	  {"the moved end tag is seen by later rules", "REMCOHORT (V) ;\nADD (Q) (<<<) ;", TWO,
	   R"("<a>"
	"a" N Q

)"},
	  {"remcohort in the middle", "REMCOHORT (V) ;", THREE,
	   R"("<a>"
	"a" N
; "<b>"
;	"b" V REMCOHORT:8
"<c>"
	"c" X <<<

)", true, true},
	  {"addcohort after the last cohort takes the end tag", "ADDCOHORT (\"<n>\" \"n\" X) AFTER (N) ;",
	   R"("<a>"
	"a" N
)",
	   R"("<a>"
	"a" N ADDCOHORT-AFTER:8
"<n>"
	"n" X <<< ADDCOHORT-AFTER:8

)", true, true},
	  {"addcohort before, with two readings", "ADDCOHORT (\"<n>\" \"n\" X \"m\" Y) BEFORE (V) ;", TWO,
	   R"("<a>"
	"a" N
"<n>"
	"n" X
	"m" Y
"<b>"
	"b" V <<<

)", false, true},
	  {"added cohort is a target of later rules", "ADDCOHORT (\"<n>\" \"n\" X) BEFORE (V) ;\nADD (Q) (X) ;", TWO,
	   R"("<a>"
	"a" N
"<n>"
	"n" X Q
"<b>"
	"b" V

)"},
	  {"addcohort without a reading gets a made-up one", "ADDCOHORT (\"<n>\") AFTER (N) ;", TWO,
	   R"("<a>"
	"a" N
"<n>"
"<b>"
	"b" V

)"},
	  {"delimit splits the window", "DELIMIT (V) ;", THREE,
	   R"("<a>"
	"a" N
"<b>"
	"b" V <<<

"<c>"
	"c" X <<<

)", false, true},
	  {"move after", "MOVE (N) AFTER (2 (X)) ;", THREE,
	   R"("<b>"
	"b" V
"<c>"
	"c" X
"<a>"
	"a" N MOVE-AFTER:8

)", true},
	  {"move before", "MOVE (X) BEFORE (-1 (V)) ;", THREE,
	   R"("<a>"
	"a" N
"<c>"
	"c" X
"<b>"
	"b" V

)"},
	  {"move before the window start goes to position 1", "MOVE (X) BEFORE (-3 (>>>)) ;", THREE,
	   R"("<c>"
	"c" X
"<a>"
	"a" N
"<b>"
	"b" V

)"},
	  {"move reversed moves the found cohort", "MOVE REVERSE (N) AFTER (2 (X)) ;", THREE,
	   R"("<a>"
	"a" N
"<c>"
	"c" X MOVE-AFTER:8
"<b>"
	"b" V

)", true},
	  {"switch exchanges two cohorts", "SWITCH (N) WITH (1 (V)) ;", TWO,
	   R"("<b>"
	"b" V SWITCH:8
"<a>"
	"a" N SWITCH:8

)", true},
	  {"switch with the window start does nothing", "SWITCH (N) WITH (-1 (>>>)) ;", TWO, TWO + "\n"},
	  {"switch with an enclosed cohort waits until it is unpacked",
	   "PARENTHESES = (\"<(>\" \"<)>\") ;\nSWITCH (N) WITH (p (V)) ;",
	   R"x("<a>"
	"a" N #1->3
"<(>"
	"(" X #2->0
"<b>"
	"b" V #3->0
"<)>"
	")" X #4->0
)x",
	   R"x("<b>"
	"b" V #1->0
"<(>"
	"(" X #2->0
"<a>"
	"a" N #3->1
"<)>"
	")" X #4->0

)x"},
	});
}

// Links must survive a move although the numbers are reassigned by position, so the expected text
// checks both the order and the rewritten parents.
TEST(RuleActions, MoveWithChildren) {
	// Here b heads a and c, one on either side, and d stands outside. Moving b's whole subtree
	// behind d gives d a b c, and the parent of a and c changes from 2 to 3.
	const std::string tree = R"("<a>"
	"a" N #1->2
"<b>"
	"b" V #2->0
"<c>"
	"c" A #3->2
"<d>"
	"d" X #4->0
)";
	// Here the subtree belongs to the destination c. With WITHCHILD on that side, a must pass d as
	// well, because d hangs under c.
	const std::string target = R"("<a>"
	"a" X #1->0
"<b>"
	"b" N #2->3
"<c>"
	"c" V #3->0
"<d>"
	"d" A #4->3
)";
	// In the second case a has tag N, which is not in (V) OR (A), so it stays in front while still
	// pointing at b's new number 3. The last case has no dependencies in its input, and a lands
	// directly behind c.
	runCases({
	  {"the subtree moves, numbers follow", "MOVE WITHCHILD (*) (V) AFTER (2 (X)) ;", tree,
	   R"("<d>"
	"d" X #1->0
"<a>"
	"a" N #2->3
"<b>"
	"b" V #3->0
"<c>"
	"c" A #4->3

)"},
	  {"only children in the set move", "MOVE WITHCHILD (V) OR (A) (V) AFTER (2 (X)) ;", tree,
	   R"("<a>"
	"a" N #1->3
"<d>"
	"d" X #2->0
"<b>"
	"b" V #3->0
"<c>"
	"c" A #4->3

)"},
	  {"placed after the target's subtree", "MOVE (X) AFTER WITHCHILD (*) (2 (V)) ;", target,
	   R"("<b>"
	"b" N #1->2
"<c>"
	"c" V #2->0
"<d>"
	"d" A #3->2
"<a>"
	"a" X #4->0

)"},
	  {"without the subtree", "MOVE (X) AFTER (2 (V)) ;",
	   R"("<a>"
	"a" X
"<b>"
	"b" N
"<c>"
	"c" V
"<d>"
	"d" A
)",
	   R"("<b>"
	"b" N
"<c>"
	"c" V
"<a>"
	"a" X
"<d>"
	"d" A

)"},
	});
}

// Attaching the first link makes the writer number the whole window. A cohort that never had a
// parent is then written as its own parent, such as #2->2, while a 0 read from the input stays 0.
TEST(RuleActions, Dependencies) {
	// b already hangs under a, so a under b would be a loop: the search goes on to c.
	const std::string loop = R"("<a>"
	"a" N #1->0
"<b>"
	"b" V #2->1
"<c>"
	"c" V #3->0
)";
	// With FROM the roles swap, so b gets a as its parent. On the loop input, NEAREST gives up at
	// b and leaves a at 0, while ALLOWLOOP accepts b and leaves a and b pointing at each other. No
	// cohort of TWO has Z, so the last rule attaches nothing and no numbers are written.
	runCases({
	  {"setparent", "SETPARENT (N) TO (1 (V)) ;", TWO, R"("<a>"
	"a" N #1->2 SETPARENT:8
"<b>"
	"b" V #2->2

)",
	   true},
	  {"setchild", "SETCHILD (V) TO (-1 (N)) ;", TWO, R"("<a>"
	"a" N #1->2
"<b>"
	"b" V #2->2

)"},
	  {"setparent reversed", "SETPARENT (N) FROM (1 (V)) ;", TWO,
	   R"("<a>"
	"a" N #1->1
"<b>"
	"b" V #2->1

)"},
	  {"setparent retries past a loop", "SETPARENT (N) TO (*1 (V)) ;", loop,
	   R"("<a>"
	"a" N #1->3
"<b>"
	"b" V #2->1
"<c>"
	"c" V #3->0

)"},
	  {"nearest does not retry", "SETPARENT NEAREST (N) TO (*1 (V)) ;", loop,
	   R"("<a>"
	"a" N #1->0
"<b>"
	"b" V #2->1
"<c>"
	"c" V #3->0

)"},
	  {"allowloop attaches anyway", "SETPARENT ALLOWLOOP (N) TO (*1 (V)) ;", loop,
	   R"("<a>"
	"a" N #1->2
"<b>"
	"b" V #2->1
"<c>"
	"c" V #3->0

)"},
	  {"the further tests must hold", "SETPARENT (N) TO (*1 (V)) (1 (Z)) ;", TWO, TWO + "\n"},
	});
}

TEST(RuleActions, DependencyAcrossWindowsSwitchesToGlobalNumbers) {
	// From b, position -1 is the start of its own window, so -2 reaches back to the full stop of
	// the window before.
	ApplyFixture h(SETS + "SETPARENT (V) TO (-2< (*)) ;\n");
	const std::string out = h.run(R"("<a>"
	"a" N
"<.>"
	"." X
"<b>"
	"b" V
)");
	// Window-start cohorts take no global numbers, so b is cohort 3 of the stream.
	EXPECT_EQ(out, R"("<a>"
	"a" N #1->1
"<.>"
	"." X #2->2

"<b>"
	"b" V #3->2

)");
	EXPECT_EQ(h.messages(),
	          "Info: Dependency between 3 and 2 spans the window boundaries. Enumeration will be global from here on.\n");
}

// IDs stay on both cohorts even after the relation is removed again, whereas a REMRELATION that
// finds nothing to remove writes neither IDs nor a trace. ADDRELATIONS puts the first name on the
// target and the second on the cohort found. SETRELATION reduces the targets 2 and 3 to 3 alone.
TEST(RuleActions, Relations) {
	runCases({
	  {"addrelation", "ADDRELATION (friend) (N) TO (1 (V)) ;", TWO,
	   R"("<a>"
	"a" N ID:1 R:friend:2 ADDRELATION(friend):8
"<b>"
	"b" V ID:2

)", true},
	  {"addrelations both ways", "ADDRELATIONS (r1) (r2) (N) TO (1 (V)) ;", TWO,
	   R"("<a>"
	"a" N ID:1 R:r1:2
"<b>"
	"b" V ID:2 R:r2:1

)"},
	  {"addrelation reversed", "ADDRELATION (friend) (N) FROM (1 (V)) ;", TWO,
	   R"("<a>"
	"a" N ID:1
"<b>"
	"b" V ID:2 R:friend:1

)"},
	  {"setrelation replaces the other targets",
	   "ADDRELATION (friend) (N) TO (1 (V)) ;\nADDRELATION (friend) (N) TO (2 (X)) ;\n"
	   "SETRELATION (friend) (N) TO (2 (X)) ;",
	   THREE, R"("<a>"
	"a" N ID:1 R:friend:3
"<b>"
	"b" V ID:2
"<c>"
	"c" X ID:3

)"},
	  {"two targets of one relation",
	   "ADDRELATION (friend) (N) TO (1 (V)) ;\nADDRELATION (friend) (N) TO (2 (X)) ;", THREE,
	   R"("<a>"
	"a" N ID:1 R:friend:2 R:friend:3
"<b>"
	"b" V ID:2
"<c>"
	"c" X ID:3

)"},
	  {"remrelation", "ADDRELATION (friend) (N) TO (1 (V)) ;\nREMRELATION (friend) (N) TO (1 (V)) ;", TWO,
	   R"("<a>"
	"a" N ID:1
"<b>"
	"b" V ID:2

)"},
	  {"remrelations", "ADDRELATIONS (r1) (r2) (N) TO (1 (V)) ;\nREMRELATIONS (r1) (r2) (N) TO (1 (V)) ;", TWO,
	   R"("<a>"
	"a" N ID:1
"<b>"
	"b" V ID:2

)"},
	  {"remrelation of nothing records no hit", "REMRELATION (friend) (N) TO (1 (V)) ;", TWO, TWO + "\n", true},
	});
}

TEST(RuleActions, JumpBackRepeatsRulesInTheSameRun) {
	// Each section runs once, so only the jump lets the first rule see the second rule's work.
	const std::string rules = "ANCHOR again ;\nREMOVE (X) IF (1C (Y)) ;\nREMOVE (Z) ;\nJUMP (again) (N) ;\n";
	// The careful test 1C (Y) fails at first because b also has a Z reading; it holds once the
	// second rule has removed that reading.
	const std::string input = R"("<a>"
	"a" X
	"a" N
"<b>"
	"b" Y
	"b" Z
)";
	ApplyFixture h(SETS + rules);
	h.app->sectionMaxCount = 1;
	EXPECT_EQ(h.run(input), R"("<a>"
	"a" N
"<b>"
	"b" Y

)");
	EXPECT_EQ(h.messages(), "");

	// The control: the same rules without the jump keep X, so the result above cannot come from
	// ordinary repetition of the section.
	ApplyFixture without(SETS + "ANCHOR again ;\nREMOVE (X) IF (1C (Y)) ;\nREMOVE (Z) ;\n");
	without.app->sectionMaxCount = 1;
	EXPECT_EQ(without.run(input), R"("<a>"
	"a" X
	"a" N
"<b>"
	"b" Y

)");
}

// The missing Q shows that the rule between the jump and its anchor was skipped, and R shows that
// rules resume after the anchor.
TEST(RuleActions, JumpForwardSkipsRules) {
	ApplyFixture h(SETS + "JUMP (past) (N) ;\nADD (Q) (N) ;\nANCHOR past ;\nADD (R) (N) ;\n");
	EXPECT_EQ(h.run(ONE), R"("<w>"
	"w" N R

)");
}

// A missing anchor is not fatal: the stream passes through unchanged and the run completes.
TEST(RuleActions, JumpToAMissingAnchorWarns) {
	ApplyFixture h(SETS + "JUMP (nowhere) (N) ;\n");
	EXPECT_EQ(h.run(ONE), ONE + "\n");
	EXPECT_EQ(h.messages(), "Warning: JUMP on line 8 could not find anchor 'nowhere'.\n");
}

// OUTPUT writes the command ahead of the window. In the third case SETVARIABLE lacks it, so the
// removal alone is echoed.
TEST(RuleActions, Variables) {
	struct Case {
		const char* name;
		std::string rules;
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

	// A silent set leaves nothing in the output, so the applicator's own table is read after the
	// run. It maps the hash of the name tag to the hash of the value tag, and addTag supplies both
	// hashes from the text.
	ApplyFixture h(SETS + "SETVARIABLE (v) (val) (N) ;\n");
	h.run(ONE);
	auto value = h.app->variables.find(h.app->addTag(u"v")->hash);
	// Must be an ASSERT, since the next line dereferences the iterator.
	ASSERT_NE(value, h.app->variables.end());
	EXPECT_EQ(value->second, h.app->addTag(u"val")->hash);

	// The set fires on a and the removal on b, so the input needs both cohorts.
	ApplyFixture gone(SETS + "SETVARIABLE (v) (val) (N) ;\nREMVARIABLE (v) (V) ;\n");
	gone.run(TWO);
	EXPECT_FALSE(gone.app->variables.contains(gone.app->addTag(u"v")->hash));
}

TEST(RuleActions, AddcohortTagBeforeTheFirstBaseFormIsFatal) {
	// The grammar is built outside the fatal check: this mistake gets through parsing and is
	// reported during the run.
	ApplyFixture h(SETS + "ADDCOHORT (\"<n>\" X \"n\") AFTER (N) ;\n");
	EXPECT_FATAL_TEXT(h.run(ONE), "Error: There must be a baseform before any other reading tags in ADDCOHORT on line 8.\n");
}

TEST(RuleActions, DelimitThatKeepsFiringEndsInTheLoopGuard) {
	// Every pass adds a cohort after "a" and splits it off again into a new window.
	ApplyFixture h(SETS + "ADDCOHORT (\"<x>\" \"x\" X) AFTER (N) ;\nDELIMIT (N) ;\n");
	const std::string out = h.run(R"("<a>"
	"a" N
)");
	// Searching backwards from position 0 can match only at the start, so this is a prefix test;
	// the full output is too long to spell out.
	EXPECT_EQ(out.rfind(R"("<a>"
	"a" N

"<x>"
	"x" X

)", 0), 0u) << out.substr(0, 200);
	size_t windows = 0;
	for (size_t at = out.find("\"<x>\""); at != std::string::npos; at = out.find("\"<x>\"", at + 1)) {
		++windows;
	}
	// This pins the loop guard's limit, with one "<x>" cohort for every round, and has to change
	// along with it.
	EXPECT_EQ(windows, 1000u);
	EXPECT_EQ(h.messages(), "Warning: Endless loop detected before input line 2 - will try to break it.\n");
}

// The test child appends the tag EXT to every reading of each window it is sent; it picks that
// behaviour from the end of its file name.
class ExternalActions : public ::testing::Test {
protected:
	std::filesystem::path dir;
	std::string command;

	void SetUp() override {
		// mkdtemp writes the final name into this buffer, so it must be a writable array and not a
		// pointer to a literal.
		char pattern[] = "/tmp/trx-actions-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		dir = pattern;
		// The child gets no argument for its behaviour, so the name of the link is what selects
		// it; renaming the link would change what the child does.
		const std::filesystem::path link = dir / "child-tag";
		std::filesystem::create_symlink(TRX_EXTERNAL_CHILD, link);
		command = link.string();
	}
	// Also runs when SetUp failed, in which case dir is empty and nothing is removed. The
	// error_code overload keeps a failed cleanup from throwing, and the link is deleted without
	// touching the program it points to.
	void TearDown() override {
		std::error_code ignored;
		std::filesystem::remove_all(dir, ignored);
	}
};

// The whole window goes to the child at each call, so the number of EXT tags counts the calls. Two
// cohorts match (N): ONCE gives one EXT per reading, and ALWAYS gives two, on both readings.
TEST_F(ExternalActions, OnceRunsOncePerWindowAlwaysPerCohort) {
	const std::string input = R"("<a>"
	"a" N
"<b>"
	"b" N
)";
	ApplyFixture once(SETS + "EXTERNAL ONCE \"" + command + "\" (N) ;\n");
	EXPECT_EQ(once.run(input), R"("<a>"
	"a" N EXT
"<b>"
	"b" N EXT

)");
	EXPECT_EQ(once.messages(), "");

	ApplyFixture always(SETS + "EXTERNAL ALWAYS \"" + command + "\" (N) ;\n");
	EXPECT_EQ(always.run(input), R"("<a>"
	"a" N EXT EXT
"<b>"
	"b" N EXT EXT

)");
	EXPECT_EQ(always.messages(), "");
}

// The second rule targets EXT, which is absent from the input, so Q can appear only if the child's
// reply was read back into the window before the next rule ran.
TEST_F(ExternalActions, RulesAfterTheExternalSeeItsTags) {
	ApplyFixture h(SETS + "EXTERNAL ONCE \"" + command + "\" (N) ;\nADD (Q) (EXT) ;\n");
	EXPECT_EQ(h.run(ONE), R"("<w>"
	"w" N EXT Q

)");
}

}  // namespace
}  // namespace TRX::test
