// SPDX-License-Identifier: LGPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar_io/parse_helpers.hpp"

using namespace TRX;
using namespace TRX::test;

namespace {

// Five named sets on lines 1-5, so a rule written after them is on line 6.
const std::string kSets = "LIST N = n ;\nLIST V = v ;\nLIST A = a ;\nLIST X = x ;\nLIST Y = y ;\n";

ParseOutput parseTest(const std::string& test, const ParseOptions& opt = {}) {
	return parseGrammar(kSets + "SELECT (t) " + test + " ;\n", opt);
}

// Returns null when the rule was abandoned or has no tests, which lets callers assert on the
// pointer instead of reading from an empty list. The test belongs to the parsed grammar, so the
// pointer is good only while the output is kept.
ContextualTest* firstTest(const ParseOutput& out) {
	if (out.grammar->ruleByNumber.empty() || out.grammar->ruleByNumber[0]->tests.empty()) {
		return nullptr;
	}
	return out.grammar->ruleByNumber[0]->tests.front();
}

// Tests store their sets as hashes, so names are turned into hashes for comparison. The name must
// be defined in the grammar. The cast is there because ICU's UChar need not be the same type as
// char16_t.
uint32_t setHash(const ParseOutput& out, const char16_t* name) {
	return out.grammar->parseSet(reinterpret_cast<const UChar*>(name))->hash;
}

// The search moves on by one character after each hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t countOf(const std::string& haystack, const std::string& needle) {
	size_t n = 0;
	for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
		++n;
	}
	return n;
}

struct PositionCase {
	const char* test;
	uint64_t pos;
	int32_t offset;
	// The number after the slash; 0 when the position has none.
	int32_t offsetSub;
};

// Repeating a letter changes its meaning: one r sets Rightward, two set Rightmost, and both add
// Wide. A star depends on what it follows: c* sets DepDeep, while p* sets Scan. In (1*C-1 N) the
// digits from two passes join to 11 and the minus applies to the whole number, giving -11.
const PositionCase positionCases[] = {
	{"(1 N)", 0, 1, 0},
	{"(0 N)", 0, 0, 0},
	{"(-1* N)", TestPos::Scan, -1, 0},
	{"(*-1 N)", TestPos::Scan, -1, 0},
	{"(**1 N)", TestPos::ScanAll, 1, 0},
	{"(12 N)", 0, 12, 0},
	{"(1/2 N)", 0, 1, 2},
	{"(0/* N)", 0, 0, 32767},
	{"(0/** N)", 0, 0, 32767},
	{"(1/-3 N)", 0, 1, -3},
	{"(1\tN)", 0, 1, 0},          // any whitespace ends a position
	{"(-1/1\tN)", 0, -1, 1},
	{"(1C N)", TestPos::Careful, 1, 0},
	{"(c N)", TestPos::DepChild, 0, 0},
	{"(cc N)", TestPos::DepGlob, 0, 0},
	{"(p N)", TestPos::DepParent, 0, 0},
	{"(pp N)", TestPos::DepParent | TestPos::DepGlob, 0, 0},
	{"(s N)", TestPos::DepSibling, 0, 0},
	{"(c* N)", TestPos::DepChild | TestPos::DepDeep, 0, 0},
	{"(s** N)", TestPos::DepSibling | TestPos::DepDeep, 0, 0},
	{"(p* N)", TestPos::DepParent | TestPos::Scan, 0, 0},
	{"(0S N)", TestPos::Self, 0, 0},
	{"(1< N)", TestPos::SpanLeft, 1, 0},
	{"(1> N)", TestPos::SpanRight, 1, 0},
	{"(1W N)", TestPos::SpanBoth, 1, 0},
	{"(@1 N)", TestPos::Absolute, 1, 0},
	{"(*1O N)", TestPos::Scan | TestPos::NoPassOrigin, 1, 0},
	{"(*1o N)", TestPos::Scan | TestPos::PassOrigin, 1, 0},
	{"(L N)", TestPos::EnclLeft, 0, 0},
	{"(R N)", TestPos::EnclRight, 0, 0},
	{"(1X N)", TestPos::MarkSet, 1, 0},
	{"(1D N)", TestPos::LookDeleted, 1, 0},
	{"(1d N)", TestPos::LookDelayed, 1, 0},
	{"(1A N)", TestPos::Attach, 1, 0},
	{"(? N)", TestPos::Unknown, 0, 0},
	{"(pr N)", TestPos::DepParent | TestPos::Rightward | TestPos::Wide, 0, 0},
	{"(pprr N)", TestPos::DepParent | TestPos::DepGlob | TestPos::Rightmost | TestPos::Wide, 0, 0},
	{"(*1rr N)", TestPos::Scan | TestPos::Rightmost | TestPos::Wide, 1, 0},
	{"(*1ll N)", TestPos::Scan | TestPos::Leftmost | TestPos::Wide, 1, 0},
	{"(pl N)", TestPos::DepParent | TestPos::Leftward | TestPos::Wide, 0, 0},
	{"(ppll N)", TestPos::DepParent | TestPos::DepGlob | TestPos::Leftmost | TestPos::Wide, 0, 0},
	// Letters come in a fixed order within a pass; a letter written "too early" waits for the next pass.
	{"(1*C-1 N)", TestPos::Scan | TestPos::Careful, -11, 0},
	{"(NEGATE 1 N)", TestPos::Negate, 1, 0},
	{"(ALL *1 N)", TestPos::All | TestPos::Scan, 1, 0},
	{"(NONE *1 N)", TestPos::None | TestPos::Scan, 1, 0},
	{"(NOT 1 N)", TestPos::Not, 1, 0},
	{"(negate none not 1 N)", TestPos::Negate | TestPos::None | TestPos::Not, 1, 0},
	// Words are prefixes without a boundary check.
	{"(NOT1 N)", TestPos::Not, 1, 0},
};

TEST(ContextualTestPosition, LettersOffsetsAndWords) {
	for (const PositionCase& c : positionCases) {
		SCOPED_TRACE(c.test);
		ParseOutput out = parseTest(c.test);
		// The assertion comes before the test is fetched, so a position that fails to parse shows
		// its own message and not just a null pointer.
		ASSERT_EQ(out.errors, 0) << out.messages;
		ContextualTest* t = firstTest(out);
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->pos, c.pos);
		EXPECT_EQ(t->offset, c.offset);
		EXPECT_EQ(t->offsetSub, c.offsetSub);
		// Checking the target shows that the position ended where it should and that no letter of
		// it was taken for part of the set name.
		EXPECT_EQ(t->target, setHash(out, u"N"));
	}
}

// Parsing a position also sets flags on the grammar as a whole. A dependency position sets hasDep,
// a relation sets hasRelations, and neither sets the other.
TEST(ContextualTestPosition, DependencyAndRelationPositionsMarkTheGrammar) {
	for (const char* test : {"(c N)", "(cc N)", "(pp N)", "(s N)", "(c* N)"}) {
		SCOPED_TRACE(test);
		ParseOutput out = parseTest(test);
		ASSERT_EQ(out.errors, 0) << out.messages;
		EXPECT_TRUE(out.grammar->hasDep);
		EXPECT_FALSE(out.grammar->hasRelations);
	}
	ParseOutput plain = parseTest("(1 N)");
	// The plain offset is the counter-check: without it, a flag that was set at all times would
	// pass the loop above.
	EXPECT_FALSE(plain.grammar->hasDep);

	ParseOutput out = parseTest("(r:friend N)");
	ASSERT_EQ(out.errors, 0) << out.messages;
	ContextualTest* t = firstTest(out);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->pos, TestPos::Relation);
	// The relation name is stored as the hash of a tag, so the expected value comes from
	// allocating the same tag.
	EXPECT_EQ(t->relation, out.grammar->allocateTag(reinterpret_cast<const UChar*>(u"friend"), true)->hash);
	EXPECT_TRUE(out.grammar->hasRelations);
	EXPECT_FALSE(out.grammar->hasDep);
}

struct PositionErrorCase {
	const char* test;
	const char* message;
};

// Where several rules are broken, the table fixes which one is named: (1cL N) combines an offset
// with both a dependency and an enclosure, and the dependency is reported. Both orders of '?' with
// another letter are listed, since it must stand alone whichever is read first.
const PositionErrorCase positionErrorCases[] = {
	{"(1(N))", "Error: Garbage data '(N)) ;\n' encountered while parsing contextual position on line 6!\n"},
	{"(1c N)", "Error: Invalid position on line 6 - cannot combine offsets with dependency!\n"},
	{"(0p N)", "Error: Invalid position on line 6 - cannot combine offsets with dependency!\n"},
	{"(1cL N)", "Error: Invalid position on line 6 - cannot combine offsets with dependency!\n"},
	{"(1L N)", "Error: Invalid position on line 6 - cannot combine offsets with enclosures!\n"},
	{"(1r:x N)", "Error: Invalid position on line 6 - cannot combine offsets with relations!\n"},
	{"(pll N)", "Error: Invalid position on line 6 - leftmost/rightmost requires ancestor, not parent!\n"},
	{"(prr N)", "Error: Invalid position on line 6 - leftmost/rightmost requires ancestor, not parent!\n"},
	{"(*1Oo N)", "Error: Invalid position on line 6 - cannot have both O and o!\n"},
	{"(LR N)", "Error: Invalid position on line 6 - cannot have both L and R!\n"},
	{"(ALL NONE *1 N)", "Error: Invalid position on line 6 - cannot have both NONE and ALL!\n"},
	{"(1? N)", "Error: Invalid position on line 6 - '?' cannot be combined with anything else!\n"},
	{"(NOT ? N)", "Error: Invalid position on line 6 - '?' cannot be combined with anything else!\n"},
	{"(?C N)", "Error: Invalid position on line 6 - '?' cannot be combined with anything else!\n"},
	{"(1Z N)", "Error: Invalid position on line 6 - caused endless loop!\n"},
	// U+000B inside the relation name is a line break within the token, counted once.
	{"(r:a\vb N LINK 1c N)", "Error: Invalid position on line 7 - cannot combine offsets with dependency!\n"},
};

TEST(ContextualTestPosition, InvalidPositionsReportTheFirstProblemOnly) {
	for (const PositionErrorCase& c : positionErrorCases) {
		SCOPED_TRACE(c.test);
		ParseOutput out = parseTest(c.test);
		EXPECT_EQ(out.errors, 1);
		EXPECT_TRUE(contains(out.messages, c.message)) << out.messages;
		// The message is counted as well as matched, because a second complaint about the same
		// position would still pass the search above.
		EXPECT_EQ(countOf(out.messages, "Error:"), 1u) << out.messages;
		// One bad position abandons the rule it stands in, so the grammar ends up with no rule at
		// all.
		EXPECT_TRUE(out.grammar->ruleByNumber.empty());
	}
}

TEST(ContextualTestPosition, ManyPassesWarnAndEndlessPositionsFail) {
	// Forty l's take twenty passes of "ll": valid, but worth a warning.
	ParseOutput slow = parseTest("(pp" + std::string(40, 'l') + " N)");
	EXPECT_EQ(slow.errors, 0) << slow.messages;
	EXPECT_TRUE(contains(slow.messages, "Warning: Position on line 6 took many loops.\n")) << slow.messages;

	// At two letters a pass, 300 letters would need 150 passes. The count runs past the warning on
	// its way to the limit, so both messages appear.
	ParseOutput endless = parseTest("(pp" + std::string(300, 'l') + " N)");
	EXPECT_EQ(endless.errors, 1);
	EXPECT_TRUE(contains(endless.messages, "Warning: Position on line 6 took many loops.\n"));
	EXPECT_TRUE(contains(endless.messages, "Error: Invalid position on line 6 - caused endless loop!\n"));
}

TEST(ContextualTestPosition, NotWithScanAllWarnsButIsKept) {
	ParseOutput out = parseTest("(NOT ** N)");
	EXPECT_EQ(out.errors, 0);
	EXPECT_TRUE(contains(out.messages, "Warning: Line 6: We don't think mixing NOT and ** makes sense...\n"));
	ASSERT_NE(firstTest(out), nullptr);
	// The warning does not change the test: both flags are still set.
	EXPECT_EQ(firstTest(out)->pos, TestPos::Not | TestPos::ScanAll);
}

TEST(ContextualTestBarriers, OnlyScanningTestsKeepBarriers) {
	// The offset 1 looks at one fixed place, so there is no scan for a barrier to stop. The rule
	// is kept and only the barrier is dropped, which shows as hash 0.
	ParseOutput dropped = parseTest("(1 N BARRIER X)");
	EXPECT_EQ(dropped.errors, 0);
	EXPECT_TRUE(contains(dropped.messages, "Warning: Barriers only make sense for scanning tests on line 6 at 1 N BARRIER X.\n"))
	    << dropped.messages;
	ASSERT_NE(firstTest(dropped), nullptr);
	EXPECT_EQ(firstTest(dropped)->barrier, 0u);

	// Each kind of barrier has its own field, and using two different sets shows that they are not
	// swapped.
	ParseOutput both = parseTest("(*1 N CBARRIER Y BARRIER X)");
	EXPECT_EQ(both.errors, 0) << both.messages;
	ContextualTest* t = firstTest(both);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->barrier, setHash(both, u"X"));
	EXPECT_EQ(t->cbarrier, setHash(both, u"Y"));

	// A scan need not be written with Scan itself: cc and c* reach through the dependency tree and
	// ** scans too, so all three keep their barrier. The last one also has the keyword in lower
	// case.
	for (const char* test : {"(cc N BARRIER X)", "(c* N BARRIER X)", "(**1 N barrier X)"}) {
		SCOPED_TRACE(test);
		ParseOutput kept = parseTest(test);
		EXPECT_EQ(kept.errors, 0) << kept.messages;
		ASSERT_NE(firstTest(kept), nullptr);
		EXPECT_EQ(firstTest(kept)->barrier, setHash(kept, u"X"));
	}

	// CBARRIER must come first; written second it is left over and the rule misses its ')'.
	ParseOutput swapped = parseTest("(*1 N BARRIER X CBARRIER Y)");
	EXPECT_EQ(swapped.errors, 1);
	EXPECT_TRUE(contains(swapped.messages, "Error: Missing closing ) on line 6!\n")) << swapped.messages;
}

TEST(ContextualTestTemplates, ReferencesResolveAfterTheWholeText) {
	// A template name is read like the TEMPLATE statement reads it: '#' is part of the name.
	for (const std::string name : {"later", "l#ater"}) {
		SCOPED_TRACE(name);
		// Both rules refer to the template before it is defined, so its name can be looked up only
		// once the whole text has been read.
		ParseOutput out = parseGrammar(kSets +
		                               "SELECT (t) (T:" + name + ") ;\n"
		                               "SELECT (u) (1 T:" + name + ") ;\n"
		                               "TEMPLATE " + name + " = (-1 V) ;\n");
		ASSERT_EQ(out.errors, 0) << out.messages;
		ASSERT_EQ(out.grammar->ruleByNumber.size(), 2u);
		ContextualTest* tmpl = out.grammar->templates[hash_value(fromUtf8(name).c_str())];
		ASSERT_NE(tmpl, nullptr);

		ContextualTest* plain = out.grammar->ruleByNumber[0]->tests.front();
		// A bare reference carries no position or set of its own; both stay 0 and the test just
		// points at the template.
		EXPECT_EQ(plain->tmpl, tmpl);
		EXPECT_EQ(plain->pos, 0u);
		EXPECT_EQ(plain->target, 0u);

		ContextualTest* overriding = out.grammar->ruleByNumber[1]->tests.front();
		EXPECT_EQ(overriding->tmpl, tmpl);
		// With a position in front, the reference keeps its own offset and is flagged, so that the
		// 1 is told apart from the -1 inside the template.
		EXPECT_EQ(overriding->pos, TestPos::TmplOverride);
		EXPECT_EQ(overriding->offset, 1);
	}
}

// Equal tests are shared between rules, and these references are alike in everything but the
// template they name. The template must therefore take part in the comparison, or the second rule
// would silently get the template of the first.
TEST(ContextualTestTemplates, DifferentTemplatesStayDifferentTests) {
	ParseOutput out = parseGrammar(kSets +
	                               "TEMPLATE a1 = (1 N) ;\nTEMPLATE a2 = (1 V) ;\n"
	                               "SELECT (t) (T:a1) ;\nSELECT (t) (T:a2) ;\nSELECT (t) (T:a1) ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	ASSERT_EQ(out.grammar->ruleByNumber.size(), 3u);
	ContextualTest* t0 = out.grammar->ruleByNumber[0]->tests.front();
	ContextualTest* t1 = out.grammar->ruleByNumber[1]->tests.front();
	ContextualTest* t2 = out.grammar->ruleByNumber[2]->tests.front();
	EXPECT_NE(t0, t1);
	// The third rule repeats the first one's reference, so sharing still has to work where the
	// template is the same.
	EXPECT_EQ(t0, t2);
	EXPECT_NE(t0->tmpl, t1->tmpl);
}

TEST(ContextualTestTemplates, UnknownTemplateIsReportedPerTest) {
	ParseOutput out = parseGrammar(kSets + "SELECT (t) (T:nowhere) ;\n");
	// An unknown template is a counted error, unlike an undefined set, which ends the parse.
	EXPECT_EQ(out.errors, 1);
	EXPECT_TRUE(contains(out.messages, "Error: Unknown template 'nowhere' referenced on line 6!\n")) << out.messages;
}

TEST(ContextualTestOrList, AlternativesAndInlineTemplateWarnings) {
	ParseOutput out = parseTest("((1 N) OR (-1 V) or (2 A))");
	ASSERT_EQ(out.errors, 0) << out.messages;
	ContextualTest* t = firstTest(out);
	ASSERT_NE(t, nullptr);
	// The outer test is only a container: position and target stay 0, and the conditions are in
	// the alternatives, kept in the order written.
	EXPECT_EQ(t->pos, 0u);
	EXPECT_EQ(t->target, 0u);
	ASSERT_EQ(t->ors.size(), 3u);
	EXPECT_EQ(t->ors[0]->offset, 1);
	EXPECT_EQ(t->ors[1]->offset, -1);
	EXPECT_EQ(t->ors[2]->target, setHash(out, u"A"));

	ParseOptions verbose;
	// Warnings about inline templates appear only when verbosity is raised, as the same text
	// parsed without it shows below.
	verbose.verbosity = 1;
	ParseOutput single = parseTest("((1 N))", verbose);
	EXPECT_EQ(single.errors, 0) << single.messages;
	EXPECT_TRUE(contains(single.messages, "Warning: Inline templates only make sense if you OR them on line 6 at (1 N).\n"))
	    << single.messages;
	ParseOutput quiet = parseTest("((1 N))");
	EXPECT_FALSE(contains(quiet.messages, "Inline templates"));

	// The outermost pair belongs to the test and the next pair encloses the whole OR-list, which
	// makes it redundant. The message quotes the text from that second pair on.
	ParseOutput wrapped = parseTest("(((1 N) OR (1 V)))", verbose);
	EXPECT_EQ(wrapped.errors, 0) << wrapped.messages;
	EXPECT_TRUE(contains(wrapped.messages,
	                     "Warning: Inline templates do not need () around the whole expression on line 6 at ((1 N) OR (1 V)).\n"))
	    << wrapped.messages;

	// Each alternative needs its own parentheses, also after OR, so the bare 1 is refused.
	ParseOutput missing = parseTest("((1 N) OR 1 V)");
	EXPECT_EQ(missing.errors, 1);
	EXPECT_TRUE(contains(missing.messages, "Error: Expected '(' but found '1' on line 6!\n")) << missing.messages;
}

TEST(ContextualTestChain, BracketsEqualTheLinkedForm) {
	ParseOutput out = parseGrammar(kSets + "SELECT (t) ([N, V, A]) ;\nSELECT (t) (1 N LINK 1 V LINK 1 A) ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	ASSERT_EQ(out.grammar->ruleByNumber.size(), 2u);
	ContextualTest* chain = out.grammar->ruleByNumber[0]->tests.front();
	// Equal tests are shared, so comparing the two pointers is enough to show that the bracket
	// form builds the same chain. Every element, the first included, gets offset 1.
	EXPECT_EQ(chain, out.grammar->ruleByNumber[1]->tests.front());
	ASSERT_NE(chain->linked, nullptr);
	ASSERT_NE(chain->linked->linked, nullptr);
	EXPECT_EQ(chain->linked->linked->target, setHash(out, u"A"));
	// Three sets give exactly three linked tests, with nothing appended after the last.
	EXPECT_EQ(chain->linked->linked->linked, nullptr);

	ParseOutput broken = parseTest("([N, V)");
	EXPECT_EQ(broken.errors, 1);
	EXPECT_TRUE(contains(broken.messages, "Error: Expected ']' but found ')' on line 6!\n")) << broken.messages;
}

TEST(ContextualTestLinks, AndIsDeprecatedAndNoneCannotLink) {
	for (const char* test : {"(1 N AND 1 V)", "(1 N ANDV)"}) {
		SCOPED_TRACE(test);
		ParseOutput out = parseGrammar(kSets + "LIST ANDV = andv ;\nSELECT (t) " + test + " ;\n");
		EXPECT_EQ(out.errors, 1);
		EXPECT_TRUE(contains(out.messages, "Error: 'AND' is deprecated; use 'LINK 0' or operator '+' instead. Found on line 7!\n"))
		    << out.messages;
	}
	ParseOutput none = parseTest("(NONE 1 N LINK 1 V)");
	EXPECT_EQ(none.errors, 1);
	EXPECT_TRUE(contains(none.messages,
	                     "Error: It does not make sense to LINK from a NONE test; perhaps you meant NOT or NEGATE on line 6?\n"))
	    << none.messages;

	// NEGATE may head a chain where NONE may not, and a NOT after LINK belongs to that linked test
	// alone.
	ParseOutput linked = parseTest("(NEGATE *1 N LINK NOT 0 V LINK 1 A)");
	ASSERT_EQ(linked.errors, 0) << linked.messages;
	ContextualTest* t = firstTest(linked);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->pos, TestPos::Negate | TestPos::Scan);
	ASSERT_NE(t->linked, nullptr);
	EXPECT_EQ(t->linked->pos, TestPos::Not);
	ASSERT_NE(t->linked->linked, nullptr);
	EXPECT_EQ(t->linked->linked->target, setHash(linked, u"A"));
}

TEST(ContextualTestRuleOptions, LookDeletedAndDelayedReachEveryTestOfTheRule) {
	// The three conditions cover three ways a test can hold others: by a link, by an OR-list and
	// by a template reference.
	ParseOutput out = parseGrammar(kSets +
	                               "TEMPLATE tp = (1 Y) ;\n"
	                               "SELECT LOOKDELETED LOOKDELAYED (t) (1 N LINK 1 V) ((1 A) OR (-1 A)) (T:tp) ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	Rule* rule = out.grammar->ruleByNumber.at(0);
	// Linked tests and alternatives hang below their first test, so five written positions and a
	// reference make only three entries in the list.
	ASSERT_EQ(rule->tests.size(), 3u);
	constexpr uint64_t both = TestPos::LookDeleted | TestPos::LookDelayed;
	auto it = rule->tests.begin();
	ContextualTest* linkHead = *it++;
	ContextualTest* orList = *it++;
	ContextualTest* ref = *it;
	EXPECT_EQ(linkHead->pos & both, both);
	EXPECT_EQ(linkHead->linked->pos & both, both);
	EXPECT_EQ(orList->pos & both, both);
	for (ContextualTest* alt : orList->ors) {
		EXPECT_EQ(alt->pos & both, both);
	}
	EXPECT_EQ(ref->pos & both, both);
	// The reference gets the flags but the template does not, because other rules may refer to the
	// same template without these options.
	EXPECT_EQ(ref->tmpl->pos & both, 0u);
}

TEST(ContextualTestDedup, EqualTestsAreSharedAcrossRules) {
	ParseOutput out = parseGrammar(kSets + "SELECT (t) (1 N) (-1 V) ;\nREMOVE (u) (1 N) ;\nREMOVE (u) (1 N LINK 1 V) ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	ASSERT_EQ(out.grammar->ruleByNumber.size(), 3u);
	ContextualTest* first = out.grammar->ruleByNumber[0]->tests.front();
	EXPECT_EQ(first, out.grammar->ruleByNumber[1]->tests.front());
	// The link is part of what makes a test equal, so (1 N LINK 1 V) must not share the test (1 N)
	// although both begin alike.
	EXPECT_NE(first, out.grammar->ruleByNumber[2]->tests.front());
	// The list keeps the written order, with the -1 test last.
	EXPECT_EQ(out.grammar->ruleByNumber[0]->tests.back()->offset, -1);
}

TEST(ContextualTestCompatibility, TopLevelNotBecomesNegate) {
	// NOT 1 N stands alone as the target of SETPARENT and again behind a LINK in the third rule,
	// so the two could be one shared test. Turning NOT into NEGATE must not change the linked one.
	const std::string text = kSets + "SELECT (t) (NOT 1 N LINK NOT 1 V) ;\nSETPARENT (t) TO (NOT 1 N) ;\nSELECT (t) (1 Y LINK NOT 1 N) ;\n";
	ParseOptions compat;
	compat.compatible = true;
	ParseOutput out = parseGrammar(text, compat);
	ASSERT_EQ(out.errors, 0) << out.messages;
	ASSERT_EQ(out.grammar->ruleByNumber.size(), 3u);
	ContextualTest* t = out.grammar->ruleByNumber[0]->tests.front();
	EXPECT_EQ(t->pos, TestPos::Negate);
	ASSERT_NE(t->linked, nullptr);
	EXPECT_EQ(t->linked->pos, TestPos::Not);
	// The target after TO counts as top level too, although it is not in the rule's list of tests.
	EXPECT_EQ(out.grammar->ruleByNumber[1]->depTarget->pos, TestPos::Negate);
	// The same test written as a LINK elsewhere keeps its NOT.
	EXPECT_EQ(out.grammar->ruleByNumber[2]->tests.front()->linked->pos, TestPos::Not);

	// Without the option the same text keeps NOT at the top level, so the change comes from the
	// option alone.
	ParseOutput normal = parseGrammar(text);
	ASSERT_EQ(normal.errors, 0) << normal.messages;
	EXPECT_EQ(normal.grammar->ruleByNumber[0]->tests.front()->pos, TestPos::Not);
	EXPECT_EQ(normal.grammar->ruleByNumber[1]->depTarget->pos, TestPos::Not);
}

TEST(ContextualTestRobustness, HostileInputEndsInErrorsNotCrashes) {
	// The first seven texts break off inside a construct. The two with 700 further elements are
	// well formed and use a defined set, so the error expected for them can come only from their
	// length.
	const std::vector<std::string> texts = {
	    "SELECT (t) ((1 N",
	    "SELECT (t) (1/",
	    "SELECT (t) (r:",
	    "SELECT (t) ([N,",
	    "SELECT (t) (T:",
	    "SELECT (t) (1 N LINK",
	    "TEMPLATE q = ((",
	    "SELECT (t) (" + std::string(3000, '(') + " ;\n",
	    "SELECT (t) (1 N" + [] {
		    // The lambda is called on the spot, which allows a loop inside the initializer list.
		    std::string s;
		    for (int i = 0; i < 700; ++i) {
			    s += " LINK 1 N";
		    }
		    return s;
	    }() + ") ;\n",
	    "SELECT (t) ([N" + [] {
		    std::string s;
		    for (int i = 0; i < 700; ++i) {
			    s += ", N";
		    }
		    return s;
	    }() + "]) ;\n",
	    "SELECT (t) (" + std::string(150, 'Q') + " N) ;\n",
	};
	for (const std::string& text : texts) {
		// Some of these texts are thousands of characters long, so the trace shows only the
		// beginning.
		SCOPED_TRACE(text.substr(0, 40));
		ParseOutput out = parseGrammar(kSets + text);
		EXPECT_GE(out.errors, 1) << out.messages;
		// No half-read rule may reach the grammar, whatever the text broke off in.
		EXPECT_TRUE(out.grammar->ruleByNumber.empty());
	}
}

TEST(ContextualTestRobustness, LongTokensAreKeptWhole) {
	const std::string relation(10000, 'r');
	ParseOutput rel = parseTest("(r:" + relation + " N)");
	ASSERT_EQ(rel.errors, 0) << rel.messages.substr(0, 200);
	U16String name = fromUtf8(relation);
	// The hash is taken from the full name of 10000 letters, so a name cut short while reading
	// would not match.
	EXPECT_EQ(firstTest(rel)->relation, rel.grammar->allocateTag(name.c_str(), true)->hash);

	const std::string tmplName(9000, 'k');
	ParseOutput tmpl = parseGrammar(kSets + "TEMPLATE " + tmplName + " = (1 N) ;\nSELECT (t) (T:" + tmplName + ") ;\n");
	ASSERT_EQ(tmpl.errors, 0) << tmpl.messages.substr(0, 200);
	EXPECT_NE(tmpl.grammar->ruleByNumber.at(0)->tests.front()->tmpl, nullptr);

	ParseOutput digits = parseTest("(" + std::string(12000, '9') + " N)");
	EXPECT_EQ(digits.errors, 0);
	// A number of 12000 digits does not fit in 32 bits. It counts as no error, but the offset must
	// not wrap round to a negative value or to 0.
	EXPECT_GT(firstTest(digits)->offset, 0);
}

}  // namespace
