// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apply/ContextRunner.hpp"
#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/SetMatcher.hpp"
#include "apply/apply_fixture.hpp"
#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/test_helpers.hpp"
#include "grammar_io/parse_helpers.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {
namespace {

// The sets every grammar of these tests starts with.
const char* const kSets =
    "DELIMITERS = \"<$$$>\" ;\n"
    "LIST Det = Det ; LIST A = A ; LIST N = N ; LIST V = V ; LIST Adv = Adv ; LIST Pl = Pl ;\n"
    "LIST PUNCT = PUNCT ; LIST X = X ; LIST Y = Y ; LIST Any = (*) ;\n";

std::vector<std::string> split(const std::string& text, char by) {
	std::vector<std::string> out;
	std::stringstream ss(text);
	std::string part;
	while (std::getline(ss, part, by)) {
		const size_t b = part.find_first_not_of(' ');
		const size_t e = part.find_last_not_of(' ');
		out.push_back(b == std::string::npos ? std::string() : part.substr(b, e - b + 1));
	}
	return out;
}

// Loads a grammar and builds windows of cohorts by hand, with the queue wired as the reader leaves it.
class ContextFixture : public ::testing::Test {
protected:
	test::ParseHarness harness;
	test::Capture errors;
	std::unique_ptr<Grammar> grammar;
	std::unique_ptr<GrammarApplicator> app;

	// Every rule of `rules` is "SELECT Any IF (<test>) ;"-like text; tests are taken from them in order.
	void load(const std::string& rules) {
		app.reset();
		test::ParseOutput out = harness.parse(std::string(kSets) + rules);
		ASSERT_EQ(out.errors, 0) << out.messages;
		grammar = std::move(out.grammar);
		grammar->uxStderr = errors.ufile;
		grammar->uxStdout = errors.ufile;
		grammar->reindex();
		app = std::make_unique<GrammarApplicator>(errors.ufile);
		app->setGrammar(grammar.get());
	}

	// One test per rule, each rule written as "SELECT Any IF <test> ;".
	void loadTests(const std::vector<std::string>& tests) {
		std::string rules;
		for (const std::string& t : tests) {
			rules += "SELECT Any IF " + t + " ;\n";
		}
		load(rules);
	}

	ContextualTest* test(size_t rule) {
		return grammar->ruleByNumber.at(rule)->tests.front();
	}

	Cohort* startCohort(SingleWindow* sw) {
		auto* c = new Cohort(sw);
		c->wordform = app->beginTag;
		insert_if_exists(c->possibleSets, grammar->setsAny);
		Reading* r = allocateReading(c);
		r->baseform = app->beginTagHash;
		app->addTagToReading(*r, app->beginTagHash);
		c->appendReading(r);
		sw->appendCohort(c);
		return c;
	}

	// "word:tag tag/tag" — readings separated by '/', each with the base form "word".
	Cohort* cohort(SingleWindow* sw, const std::string& layout) {
		const size_t colon = layout.find(':');
		const std::string word = layout.substr(0, colon);
		auto* c = new Cohort(sw);
		c->globalNumber = app->window->cohortCounter++;
		c->wordform = app->addTag(test::u16("\"<" + word + ">\""));
		insert_if_exists(c->possibleSets, grammar->setsAny);
		for (const std::string& reading : split(layout.substr(colon + 1), '/')) {
			Reading* r = allocateReading(c);
			app->addTagToReading(*r, c->wordform);
			app->addTagToReading(*r, app->addTag(test::u16("\"" + word + "\"")));
			for (const std::string& tag : split(reading, ' ')) {
				if (!tag.empty()) {
					app->addTagToReading(*r, app->addTag(test::u16(tag)));
				}
			}
			c->appendReading(r);
		}
		sw->appendCohort(c);
		return c;
	}

	// Cohorts separated by ';'; the window is appended to the queue's read-ahead list.
	SingleWindow* addWindow(const std::string& layout) {
		SingleWindow* sw = app->window->allocAppendSingleWindow();
		startCohort(sw);
		for (const std::string& c : split(layout, ';')) {
			cohort(sw, c);
		}
		return sw;
	}

	// Makes the n-th window added (0-based) the current one and links everything.
	void makeCurrent(size_t n) {
		for (size_t i = 0; i <= n; ++i) {
			app->window->shuffleWindowsDown();
		}
		app->window->rebuildSingleWindowLinks();
		app->window->rebuildCohortLinks();
	}

	SingleWindow* only(const std::string& layout) {
		SingleWindow* sw = addWindow(layout);
		makeCurrent(0);
		return sw;
	}

	// Evaluates a test from a cohort the way the rule engine prepares a top-level test.
	Cohort* eval(ContextualTest* t, Cohort* from, Cohort** deep = nullptr, Cohort* origin = nullptr) {
		app->contextRunner().startTest();
		app->contextRunner().barrierHit = false;
		app->setMatcher().mark = from;
		return app->runContextualTest(from->parent, from->localNumber, t, deep, origin);
	}

	// The local number where a test matched from cohort `from` of sw, or -1 when it failed.
	int at(SingleWindow* sw, size_t rule, size_t from) {
		Cohort* found = eval(test(rule), sw->cohorts.at(from));
		return found ? static_cast<int>(found->localNumber) : -1;
	}

	void attach(SingleWindow* sw, size_t child, size_t parent) {
		ASSERT_TRUE(app->attachParentChild(*sw->cohorts.at(parent), *sw->cohorts.at(child), true, true));
	}
};

// 1 the, 2 big, 3 dog, 4 barks (verb or plural noun), 5 loudly, 6 "."
const char* const kSentence = "the:Det ; big:A ; dog:N ; barks:V/N Pl ; loudly:Adv ; .:PUNCT";

struct PositionCase {
	const char* test;
	size_t from;
	int expected;
};

TEST_F(ContextFixture, PositionsOffsetsScansAndWords) {
	const std::vector<PositionCase> cases = {
	    {"(1 V)", 3, 4},
	    {"(1C V)", 3, -1},  // barks is also a noun
	    {"(1C Adv)", 4, 5},
	    {"(-1 A)", 3, 2},
	    {"(-2 Det)", 3, 1},
	    {"(2 Adv)", 3, 5},
	    {"(1 Adv)", 3, -1},
	    {"(9 Adv)", 3, -1},
	    {"(*1 Adv)", 3, 5},
	    {"(*-1 Det)", 3, 1},
	    {"(*1 Det)", 3, -1},
	    {"(*1 Adv BARRIER V)", 3, -1},
	    {"(*1 Adv CBARRIER V)", 3, 5},  // barks is not a verb in every reading
	    {"(*1 PUNCT CBARRIER Adv)", 3, -1},
	    {"(*2 N)", 2, 4},  // the scan starts at the offset
	    {"(@1 Det)", 5, 1},
	    {"(@-1 PUNCT)", 2, 6},
	    {"(@-2 Adv)", 2, 5},
	    {"(@2 Det)", 5, -1},
	    {"(@1* N)", 5, 3},
	    {"(0 N)", 3, 3},
	    {"(NOT 1 N)", 3, -1},
	    {"(NOT 1 Adv)", 3, 4},
	    {"(NOT 9 Adv)", 3, 0},  // no cohort there: holds, at the window start
	    {"(NEGATE 1 V)", 3, -1},
	    {"(NEGATE 1 Adv)", 3, 4},  // negated success keeps the cohort tried
	    {"(NOT *1 Det)", 3, 6},  // no Det to the right: holds where the scan ended
	    {"(NOT *1 Adv)", 3, -1},
	    {"(* Det)", 3, 1},   // both ways, nearest first
	    {"(* PUNCT)", 3, 6},
	    {"(* X)", 3, -1},
	    {"(* A)", 5, 2},
	    {"(* Adv BARRIER V)", 3, -1},   // the right side stops at barks, the left side never finds Adv
	    {"(* Det BARRIER V)", 3, 1},    // a barrier on one side does not end the other
	    {"(NOT * X)", 3, 6},
	    {"(NOT * A)", 3, -1},
	    {"(S N)", 3, 3},
	    {"(*S N)", 3, 3},
	    {"(1 V LINK 1 Adv)", 3, 4},
	    {"(1 V LINK 1 Det)", 3, -1},
	    {"(1 V LINK NOT 1 Det)", 3, 4},
	    {"(1 V LINK -1 N LINK -1 A)", 3, 4},
	    {"([A, N, V])", 1, 2},
	    {"([A, N, Det])", 1, -1},
	    {"(-1 N LINK 1 V)", 4, 3},   // back to barks: no origin given, so it may match again
	};
	std::vector<std::string> tests;
	for (const auto& c : cases) {
		tests.push_back(c.test);
	}
	loadTests(tests);
	SingleWindow* sw = only(kSentence);
	for (size_t i = 0; i < cases.size(); ++i) {
		EXPECT_EQ(at(sw, i, cases[i].from), cases[i].expected) << cases[i].test << " from " << cases[i].from;
	}
}

TEST_F(ContextFixture, ScanStopsAtFirstTargetMatchButScanAllGoesOn) {
	// 1 a:A, 2 x:N, 3 b:A, 4 y:V — from 1, an A followed by V exists only at 3.
	loadTests({"(*1 A LINK 1 V)", "(**1 A LINK 1 V)", "(**1 A LINK 1 Det)"});
	SingleWindow* sw = only("a:Det ; b:A ; x:N ; c:A ; y:V");
	EXPECT_EQ(at(sw, 0, 1), -1);
	EXPECT_EQ(at(sw, 1, 1), 4);
	EXPECT_EQ(at(sw, 2, 1), -1);
}

TEST_F(ContextFixture, DeepReceivesTheLastCohortOfTheLinkChain) {
	loadTests({"(1 V LINK 1 Adv)", "(*1 V BARRIER Adv)"});
	SingleWindow* sw = only(kSentence);
	Cohort* deep = nullptr;
	Cohort* found = eval(test(0), sw->cohorts[3], &deep);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->localNumber, 4u);
	ASSERT_NE(deep, nullptr);
	EXPECT_EQ(deep->localNumber, 5u);

	deep = nullptr;
	EXPECT_EQ(eval(test(1), sw->cohorts[1], &deep), sw->cohorts[4]);
	EXPECT_EQ(deep, sw->cohorts[4]);
	EXPECT_FALSE(app->contextRunner().barrierHit);
}

TEST_F(ContextFixture, BarrierSetsBarrierHit) {
	loadTests({"(*1 Adv BARRIER V)", "(*1 Adv BARRIER Det)"});
	SingleWindow* sw = only(kSentence);
	EXPECT_EQ(eval(test(0), sw->cohorts[3]), nullptr);
	EXPECT_TRUE(app->contextRunner().barrierHit);
	EXPECT_NE(eval(test(1), sw->cohorts[3]), nullptr);
	EXPECT_FALSE(app->contextRunner().barrierHit);
}

TEST_F(ContextFixture, OriginIsNotMatchedByOffsetsAndScans) {
	loadTests({"(*1 V LINK *-1 N)", "(*1 V LINK *-1o N)", "(-1 A LINK 1 N)", "(0 N)", "(*1 V LINK *-1 A)", "(-1 Any)"});
	SingleWindow* sw = only(kSentence);
	Cohort* dog = sw->cohorts[3];
	// Without an origin the linked scan comes back to dog itself.
	EXPECT_EQ(eval(test(0), dog), sw->cohorts[4]);
	// With dog as origin it stops there: barks' N reading is passed, dog may not be matched.
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 3, test(0), nullptr, sw->cohorts[2]), sw->cohorts[4]);
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 3, test(4), nullptr, dog), nullptr);
	EXPECT_EQ(eval(test(4), dog), sw->cohorts[4]);
	// o lifts the rule.
	app->contextRunner().iterators.start();
	EXPECT_NE(app->runContextualTest(sw, 3, test(1), nullptr, dog), nullptr);
	// An offset that lands on the origin fails too; offset 0 is not an offset.
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 3, test(2), nullptr, dog), nullptr);
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 3, test(3), nullptr, dog), dog);
	// A window-start origin never blocks.
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 2, test(5), nullptr, sw->cohorts[1]), nullptr);
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 1, test(5), nullptr, sw->cohorts[0]), sw->cohorts[0]);
}

TEST_F(ContextFixture, NoPassOriginHandsTheFoundCohortToTheLink) {
	loadTests({"(1 N LINK -1O N)", "(1 N LINK -1 N)"});
	SingleWindow* sw = only("a:N ; b:N ; c:V");
	Cohort* a = sw->cohorts[1];
	// The plain link keeps the rule's origin a and may not come back to it; with O its origin is b.
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 1, test(0), nullptr, a), sw->cohorts[2]);
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 1, test(1), nullptr, a), nullptr);
}

TEST_F(ContextFixture, SpanningReachesNeighbourWindows) {
	loadTests({
	    "(-3< N)",   // 0
	    "(-3 N)",    // 1
	    "(*1 N)",    // 2
	    "(*1> N)",   // 3
	    "(*-1 V)",   // 4
	    "(*-1< V)",  // 5
	    "(*-1W V)",  // 6
	    "(1> Any)",  // 7
	    "(* V)",     // 8
	    "(*< V)",    // 9
	});
	SingleWindow* w1 = addWindow("p:V ; q:N");
	SingleWindow* w2 = addWindow("r:Det ; s:A");
	SingleWindow* w3 = addWindow("t:A ; u:N");
	makeCurrent(1);
	ASSERT_EQ(app->window->current, w2);
	Cohort* s = w2->cohorts[2];
	// However far left the offset points, the previous window's last cohort is examined.
	EXPECT_EQ(eval(test(0), w2->cohorts[1]), w1->cohorts[2]);
	EXPECT_EQ(eval(test(1), w2->cohorts[1]), nullptr);
	EXPECT_EQ(eval(test(2), w2->cohorts[1]), nullptr);
	EXPECT_EQ(eval(test(3), s), w3->cohorts[2]);
	EXPECT_EQ(eval(test(4), s), nullptr);
	EXPECT_EQ(eval(test(5), s), w1->cohorts[1]);
	EXPECT_EQ(eval(test(6), s), w1->cohorts[1]);
	// Past the end the next window is entered at its window-start cohort.
	EXPECT_EQ(eval(test(7), s), w3->cohorts[0]);
	EXPECT_EQ(eval(test(8), s), nullptr);
	EXPECT_EQ(eval(test(9), s), w1->cohorts[1]);
	// alwaysSpan lets the iterators cross; the start of a test is still found within the window.
	app->alwaysSpan = true;
	EXPECT_EQ(eval(test(2), w2->cohorts[1]), w3->cohorts[2]);
	EXPECT_EQ(eval(test(2), s), nullptr);
	EXPECT_EQ(eval(test(8), s), w1->cohorts[1]);
}

TEST_F(ContextFixture, MarksAndAttachTo) {
	loadTests({"(*1X V)", "(x1 Adv)", "(x-1 Det)", "(*-1A A)"});
	SingleWindow* sw = only(kSentence);
	Cohort* dog = sw->cohorts[3];
	EXPECT_EQ(eval(test(0), dog), sw->cohorts[4]);
	EXPECT_EQ(app->setMatcher().mark, sw->cohorts[4]);
	// x starts from the mark instead of the cohort given.
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 1, test(1), nullptr, nullptr), sw->cohorts[5]);
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 5, test(2), nullptr, nullptr), nullptr);
	app->setMatcher().mark = sw->cohorts[2];
	app->contextRunner().iterators.start();
	EXPECT_EQ(app->runContextualTest(sw, 5, test(2), nullptr, nullptr), sw->cohorts[1]);

	app->setMatcher().attachTo = nullptr;
	EXPECT_EQ(eval(test(3), sw->cohorts[5]), sw->cohorts[2]);
	EXPECT_EQ(app->setMatcher().attachTo, sw->cohorts[2]);
}

TEST_F(ContextFixture, TemplatesWithAndWithoutPositionOverride) {
	load("TEMPLATE adv = (1 Adv) ;\n"
	     "TEMPLATE nn = 1 N ;\n"
	     "TEMPLATE q = (? N) ;\n"
	     "SELECT Any IF (T:adv) ;\n"            // 0
	     "SELECT Any IF (-1 T:nn) ;\n"          // 1
	     "SELECT Any IF (*-1 T:nn) ;\n"         // 2
	     "SELECT Any IF (T:adv LINK 1 PUNCT) ;\n"  // 3
	     "SELECT Any IF (-1 T:q) ;\n"           // 4
	     "SELECT Any IF (NOT T:adv) ;\n"        // 5
	     "SELECT Any IF (NEGATE T:adv) ;\n"     // 6
	     "SELECT Any IF (1 T:q LINK 1 V) ;\n"   // 7
	);
	SingleWindow* sw = only(kSentence);
	EXPECT_EQ(at(sw, 0, 4), 5);
	EXPECT_EQ(at(sw, 0, 3), -1);
	// The override scans for the template's set and keeps only a match at exactly the offset.
	EXPECT_EQ(at(sw, 1, 4), 3);
	EXPECT_EQ(at(sw, 1, 5), 4);
	EXPECT_EQ(at(sw, 1, 6), -1);  // the nearest N to the left of "." is two away
	EXPECT_EQ(at(sw, 2, 6), 4);   // a scanning override may find it further away
	EXPECT_EQ(at(sw, 3, 4), 6);   // the referring test's LINK decides where it ends
	EXPECT_EQ(at(sw, 3, 3), -1);
	EXPECT_EQ(at(sw, 4, 4), 3);
	EXPECT_EQ(at(sw, 4, 2), -1);
	EXPECT_EQ(at(sw, 5, 3), 0);
	EXPECT_EQ(at(sw, 5, 4), -1);
	EXPECT_EQ(at(sw, 6, 3), 0);
	EXPECT_EQ(at(sw, 6, 4), -1);
	EXPECT_EQ(at(sw, 7, 2), 4);
	EXPECT_EQ(at(sw, 7, 3), -1);
	// The templates' own fields are back after each overridden evaluation; a parenthesised template
	// body is a list of one alternative.
	EXPECT_EQ(test(1)->tmpl->offset, 1);
	EXPECT_EQ(test(1)->tmpl->pos, 0u);
	ASSERT_EQ(test(4)->tmpl->ors.size(), 1u);
	EXPECT_EQ(test(4)->tmpl->ors[0]->pos, TestPos::Unknown);
	EXPECT_EQ(test(4)->tmpl->ors[0]->offset, 0);
}

TEST_F(ContextFixture, UnknownPositionUsedDirectlyIsFatal) {
	load("TEMPLATE q = (? N) ;\nSELECT Any IF (T:q) ;\n");
	SingleWindow* sw = only(kSentence);
	EXPECT_FATAL_TEXT(eval(test(0), sw->cohorts[3]),
	                  "Error: Contextual tests with position '?' cannot be used directly. Provide an override position.\n");
}

TEST_F(ContextFixture, OrAlternativesFirstWinnerDecides) {
	loadTests({
	    "((1 Adv) OR (-1 A))",              // 0
	    "((-1 A) OR (1 V) LINK 1 Adv)",     // 1: -1 A wins, its link fails, 1 V is not tried
	    "((1 V) OR (-1 A) LINK 1 Adv)",     // 2
	    "((1 X) OR (1 Y))",                 // 3
	});
	SingleWindow* sw = only(kSentence);
	EXPECT_EQ(at(sw, 0, 3), 2);
	EXPECT_EQ(at(sw, 0, 4), 5);
	EXPECT_EQ(at(sw, 1, 3), -1);
	EXPECT_EQ(at(sw, 2, 3), 5);  // the LINK's cohort
	EXPECT_EQ(at(sw, 3, 3), -1);
}

TEST_F(ContextFixture, TemplatesThatReferToThemselvesEnd) {
	load("TEMPLATE self = (T:self) ;\n"
	     "TEMPLATE bare = T:bare ;\n"
	     "TEMPLATE here = (0 N LINK T:here) ;\n"
	     "TEMPLATE orself = (0 X) OR (T:orself) ;\n"
	     "TEMPLATE ping = (T:pong) ;\n"
	     "TEMPLATE pong = (T:ping) ;\n"
	     "TEMPLATE over = (-1 T:over) ;\n"
	     "TEMPLATE walk = (0 Adv) OR (1 Any LINK T:walk) ;\n"
	     "TEMPLATE twice = (T:walk LINK 0 Adv LINK T:twice) OR (0 PUNCT) ;\n"
	     "SELECT Any IF (T:self) ;\n"         // 0
	     "SELECT Any IF (T:bare) ;\n"         // 1
	     "SELECT Any IF (T:here) ;\n"         // 2
	     "SELECT Any IF (T:orself) ;\n"       // 3
	     "SELECT Any IF (T:ping) ;\n"         // 4
	     "SELECT Any IF (1 T:over) ;\n"       // 5
	     "SELECT Any IF (NOT T:self) ;\n"     // 6
	     "SELECT Any IF (T:walk) ;\n"         // 7
	     "SELECT Any IF (T:twice) ;\n");      // 8
	SingleWindow* sw = only(kSentence);
	const struct {
		size_t rule;
		int found;
		int deep;
	} cases[] = {
	    {0, -1, -1}, {1, -1, -1}, {2, -1, 3}, {3, -1, -1}, {4, -1, -1}, {5, -1, -1},
	    {6, 0, -1},  // the refused re-entry counts as no match, which NOT turns into a hold
	    // A reference that moves on before it comes back is no loop: it walks on to the Adv.
	    {7, 4, 5},
	    // This one walks to the Adv and then comes back to itself there.
	    {8, -1, 3},
	};
	for (const auto& k : cases) {
		Cohort* deep = nullptr;
		Cohort* found = eval(test(k.rule), sw->cohorts[3], &deep);
		EXPECT_EQ(found ? static_cast<int>(found->localNumber) : -1, k.found) << "rule " << k.rule;
		EXPECT_EQ(deep ? static_cast<int>(deep->localNumber) : -1, k.deep) << "rule " << k.rule;
	}
}

TEST_F(ContextFixture, OverriddenAlternativesAreCheckedForPlacement) {
	load("TEMPLATE alt = (1 X) OR (1 N) ;\n"
	     "SELECT Any IF (-1 T:alt) ;\n"
	     "SELECT Any IF (1 T:alt LINK 1 Adv) ;\n");
	SingleWindow* sw = only(kSentence);
	EXPECT_EQ(at(sw, 0, 4), 3);
	EXPECT_EQ(at(sw, 0, 6), -1);
	EXPECT_EQ(at(sw, 1, 3), 5);
	EXPECT_EQ(at(sw, 1, 2), -1);
}

// 1 root:V with children 2 a:N and 4 c:Adv; 2 a has child 3 b:N; 5 d:N has no parent.
class DependencyFixture : public ContextFixture {
protected:
	SingleWindow* sw = nullptr;

	void build(const std::vector<std::string>& tests) {
		loadTests(tests);
		sw = only("root:V ; a:N ; b:N ; c:Adv ; d:N");
		attach(sw, 2, 1);
		attach(sw, 3, 2);
		attach(sw, 4, 1);
	}
};

TEST_F(DependencyFixture, ParentsChildrenSiblingsAndDescendants) {
	const std::vector<PositionCase> cases = {
	    {"(p V)", 2, 1},
	    {"(p V)", 3, -1},
	    {"(pp V)", 3, 1},
	    {"(pp N)", 3, -1},  // without a scan only the first ancestor, the leftmost, is tried
	    {"(pp* N)", 3, 2},
	    {"(p V)", 5, -1},
	    {"(NOT p V)", 5, 0},
	    {"(c N)", 1, 2},
	    {"(c Adv)", 1, 4},
	    {"(c X)", 1, -1},
	    {"(c* N)", 2, 3},
	    {"(c N)", 2, 3},
	    {"(cc N)", 1, 2},
	    {"(ccrr N)", 1, -1},
	    {"(ccrr* N)", 1, 3},
	    {"(ccll N)", 1, 2},
	    {"(cc Adv)", 1, -1},
	    {"(cc* Adv)", 1, 4},
	    {"(s Adv)", 2, 4},
	    {"(s N)", 2, -1},
	    {"(s N)", 4, 2},
	    {"(NONE c X)", 1, 1},
	    {"(NONE c N)", 1, -1},
	    {"(NONE c N)", 5, 5},  // no children at all
	    {"(ALL c N)", 2, 3},
	    {"(ALL c N)", 1, -1},
	    {"(ALL c N)", 5, -1},  // no children fails
	    {"(cS V)", 1, 1},
	    {"(pS N)", 2, 2},
	    {"(NONE pS N)", 2, -1},  // the start cohort counts among the cohorts visited
	    {"(NONE pS X)", 2, 2},
	    {"(ALL pS V)", 2, -1},
	    {"(ALL pS N)", 3, 3},
	    {"(crr Any)", 1, 4},
	    {"(cll Any)", 1, 2},
	    {"(cl Any)", 1, -1},  // both children lie right of root
	    {"(cr Any)", 1, 2},
	};
	std::vector<std::string> tests;
	for (const auto& c : cases) {
		tests.push_back(c.test);
	}
	build(tests);
	for (size_t i = 0; i < cases.size(); ++i) {
		EXPECT_EQ(at(sw, i, cases[i].from), cases[i].expected) << cases[i].test << " from " << cases[i].from;
	}
}

TEST_F(ContextFixture, DirectionalOptionsOverDescendants) {
	loadTests({"(ccl* Adv)", "(ccll* Adv)", "(ccl* N)", "(ccr* N)", "(ccrr* N)", "(ccr* Adv)", "(ccS* V)",
	           "(ccSll* V)", "(cc* N)"});
	// root (4) has children 1, 3 and 5; 1 has child 2.
	SingleWindow* sw = only("a:N ; b:N ; c:Adv ; root:V ; d:N");
	attach(sw, 1, 4);
	attach(sw, 3, 4);
	attach(sw, 5, 4);
	attach(sw, 2, 1);
	// Leftward keeps the descendants left of root and then wants each one left of the one before:
	// 1 is tried, 2 is not left of 1 and ends the walk.
	EXPECT_EQ(at(sw, 0, 4), -1);
	EXPECT_EQ(at(sw, 1, 4), 3);
	EXPECT_EQ(at(sw, 2, 4), 1);
	EXPECT_EQ(at(sw, 3, 4), 5);
	EXPECT_EQ(at(sw, 4, 4), 5);
	EXPECT_EQ(at(sw, 5, 4), -1);
	EXPECT_EQ(at(sw, 6, 4), 4);
	EXPECT_EQ(at(sw, 7, 4), 4);
	EXPECT_EQ(at(sw, 8, 4), 1);
}

TEST_F(DependencyFixture, DeepDependencyOnACycleTerminates) {
	build({"(c* X)", "(c* N)", "(cc X)", "(pp X)"});
	// Close a loop: root (1) becomes a child of b (3).
	ASSERT_TRUE(app->attachParentChild(*sw->cohorts[3], *sw->cohorts[1], true, true));
	EXPECT_EQ(at(sw, 0, 1), -1);
	EXPECT_EQ(at(sw, 1, 1), 2);
	EXPECT_EQ(at(sw, 2, 1), -1);
	EXPECT_EQ(at(sw, 3, 1), -1);
}

TEST_F(DependencyFixture, DeepSearchStopsAtBarrier) {
	build({"(c* N BARRIER Adv)", "(c* Adv BARRIER N)"});
	EXPECT_EQ(at(sw, 0, 1), 2);
	EXPECT_EQ(at(sw, 1, 1), -1);  // a (N) is tried first and stops the search
	EXPECT_TRUE(app->contextRunner().barrierHit);
}

TEST_F(DependencyFixture, MissingSiblingsWarnWhenVerbose) {
	build({"(s Any)", "(s X)"});
	Cohort* d = sw->cohorts[5];
	d->depParent = 77;
	app->verbosityLevel = 1;
	EXPECT_EQ(eval(test(0), d), nullptr);
	EXPECT_EQ(errors.text(), "Warning: Cohort 0 (parent 77) did not have any siblings.\n");
	sw->cohorts[1]->depChildren.insert(99);
	EXPECT_EQ(at(sw, 0, 2), 4);
	EXPECT_EQ(errors.text().find("Sibling"), std::string::npos);
	EXPECT_EQ(at(sw, 1, 2), -1);
	EXPECT_NE(errors.text().find("Warning: Sibling dependency 2 -> 99 does not exist - ignoring.\n"),
	          std::string::npos);
}

TEST_F(ContextFixture, DependencyTestsKeepToTheirWindowUnlessSpanning) {
	loadTests({"(c N)", "(cW N)", "(p V)", "(pW V)"});
	SingleWindow* w1 = addWindow("a:V");
	SingleWindow* w2 = addWindow("b:N");
	makeCurrent(0);
	ASSERT_TRUE(app->attachParentChild(*w1->cohorts[1], *w2->cohorts[1], true, true));
	EXPECT_EQ(eval(test(0), w1->cohorts[1]), nullptr);
	EXPECT_EQ(eval(test(1), w1->cohorts[1]), w2->cohorts[1]);
	EXPECT_EQ(eval(test(2), w2->cohorts[1]), nullptr);
	EXPECT_EQ(eval(test(3), w2->cohorts[1]), w1->cohorts[1]);
}

TEST_F(ContextFixture, RelationTests) {
	loadTests({"(r:subj N)", "(r:obj N)", "(r:* Adv)", "(r:subj V)", "(ALL r:* N)", "(llr:subj N)",
	           "(rrr:subj N)", "(lr:subj N)", "(rSr:subj V)"});
	SingleWindow* sw = only("a:N ; b:V ; c:N ; d:Adv");
	Cohort* b = sw->cohorts[2];
	const uint32_t subj = hash_value(u"subj");
	const uint32_t obj = hash_value(u"obj");
	EXPECT_EQ(at(sw, 0, 2), -1);  // not related at all
	b->flags |= CohortFlag::Related;
	b->relations[subj].insert(sw->cohorts[3]->globalNumber);
	b->relations[subj].insert(sw->cohorts[1]->globalNumber);
	b->relations[subj].insert(4242);  // unknown cohorts are passed over
	b->relations[obj].insert(sw->cohorts[4]->globalNumber);
	EXPECT_EQ(at(sw, 0, 2), 1);
	EXPECT_EQ(at(sw, 1, 2), -1);
	EXPECT_EQ(at(sw, 2, 2), 4);
	EXPECT_EQ(at(sw, 3, 2), -1);
	EXPECT_EQ(at(sw, 4, 2), -1);
	EXPECT_EQ(at(sw, 5, 2), 1);
	EXPECT_EQ(at(sw, 6, 2), 3);
	EXPECT_EQ(at(sw, 7, 2), 1);
	EXPECT_EQ(at(sw, 8, 2), 2);
	b->relations.erase(obj);
	EXPECT_EQ(at(sw, 4, 2), 3);
}

TEST_F(ContextFixture, EnclosureEdges) {
	loadTests({"(L Det)", "(R N)", "(R V)", "(Lr:subj Det)"});
	SingleWindow* sw = only(kSentence);
	app->ruleEngine().parLeftPos = 1;
	app->ruleEngine().parRightPos = 3;
	EXPECT_EQ(at(sw, 0, 2), 1);
	EXPECT_EQ(at(sw, 1, 2), 3);
	EXPECT_EQ(at(sw, 2, 2), -1);
	EXPECT_EQ(at(sw, 0, 5), -1);  // outside the enclosure
	EXPECT_EQ(at(sw, 3, 2), 1);   // the enclosure edge is looked at, not the (absent) relations
}

TEST_F(ContextFixture, CapturesOfFailedTestsAreDropped) {
	load("LIST RX = \"<(b.*)>\"r ;\nSELECT Any IF (1 RX) ;\nSELECT Any IF (NOT 1 RX) ;\n");
	SingleWindow* sw = only(kSentence);
	app->setMatcher().regexpMatches.clear();
	EXPECT_EQ(at(sw, 1, 1), -1);
	EXPECT_TRUE(app->setMatcher().regexpMatches.empty());
	EXPECT_EQ(at(sw, 0, 1), 2);
	ASSERT_EQ(app->setMatcher().regexpMatches.size(), 1u);
	EXPECT_EQ(test::utf8(U16String(app->setMatcher().regexpMatches[0].getBuffer(), app->setMatcher().regexpMatches[0].length())), "big");
}

TEST_F(ContextFixture, DeletedReadingsCountOnlyWhenAskedFor) {
	loadTests({"(1 X)", "(1D X)", "(*1D X)", "(1d X)"});
	SingleWindow* sw = only("a:N ; b:V/X");
	Cohort* b = sw->cohorts[2];
	Reading* x = b->readings[1];
	b->readings.pop_back();
	x->deleted = true;
	b->deleted.push_back(x);
	EXPECT_EQ(at(sw, 0, 1), -1);
	EXPECT_EQ(at(sw, 1, 1), 2);
	EXPECT_EQ(at(sw, 2, 1), 2);
	EXPECT_EQ(at(sw, 3, 1), -1);
}

TEST_F(ContextFixture, StatisticsCountEveryEvaluation) {
	loadTests({"(1 V)"});
	SingleWindow* sw = only(kSentence);
	ContextualTest* t = test(0);
	at(sw, 0, 3);
	at(sw, 0, 2);
	at(sw, 0, 2);
	EXPECT_EQ(t->numMatch + t->numFail, 0u);
	app->mergeStatistics(*grammar);
	EXPECT_EQ(t->numMatch, 1u);
	EXPECT_EQ(t->numFail, 2u);
	EXPECT_EQ(t->totalTime, 0.0);
	app->enableStatistics();
	at(sw, 0, 3);
	app->mergeStatistics(*grammar);
	EXPECT_EQ(t->numMatch, 2u);
	EXPECT_EQ(t->numFail, 2u);
	EXPECT_GT(t->totalTime, 0.0);
}

TEST_F(ContextFixture, IteratorsArePooledPerNestingLevel) {
	loadTests({"(1 V LINK 1 Adv LINK -2 N)"});
	SingleWindow* sw = only(kSentence);
	EXPECT_EQ(at(sw, 0, 3), 4);
	EXPECT_EQ(app->contextRunner().iterators.takenOf(IteratorPool::ITER_TOPOLOGY_RIGHT), 2u);
	EXPECT_EQ(app->contextRunner().iterators.takenOf(IteratorPool::ITER_TOPOLOGY_LEFT), 1u);
	const size_t pooled = app->contextRunner().iterators.pooledOf(IteratorPool::ITER_TOPOLOGY_RIGHT);
	at(sw, 0, 3);
	EXPECT_EQ(app->contextRunner().iterators.pooledOf(IteratorPool::ITER_TOPOLOGY_RIGHT), pooled);
}

TEST(ContextualTestsInARun, StreamDependenciesAndScansDriveTheRules) {
	test::ApplyFixture h("DELIMITERS = \"<.>\" ;\n"
	                     "LIST N = N ; LIST V = V ; LIST Det = Det ; LIST CLB = CLB ;\n"
	                     "REMOVE V IF (-1 Det) ;\n"
	                     "SELECT V IF (c N) ;\n"
	                     "REMOVE N IF (NOT *1 CLB) ;\n");
	const std::string out = h.run(R"("<the>"
	"the" Det #1->2
"<dog>"
	"dog" N #2->3
	"dog" V #2->3
"<runs>"
	"runs" V #3->0
	"runs" N #3->0
"<.>"
	"." CLB #4->3
"<cats>"
	"cats" N #1->0
	"cats" V #1->0
)");
	EXPECT_NE(out.find("\t\"dog\" N"), std::string::npos) << out;
	EXPECT_EQ(out.find("\t\"dog\" V"), std::string::npos) << out;
	EXPECT_NE(out.find("\t\"runs\" V"), std::string::npos) << out;
	EXPECT_EQ(out.find("\t\"runs\" N"), std::string::npos) << out;
	// The last window has no CLB after cats, so its N reading goes.
	EXPECT_NE(out.find("\t\"cats\" V"), std::string::npos) << out;
	EXPECT_EQ(out.find("\t\"cats\" N"), std::string::npos) << out;
}

TEST(GetCohortInWindow, OffsetsAbsoluteAndSpanning) {
	Window queue(nullptr);
	SingleWindow* w1 = queue.allocAppendSingleWindow();
	SingleWindow* w2 = queue.allocAppendSingleWindow();
	for (SingleWindow* sw : {w1, w2}) {
		for (int i = 0; i < 3; ++i) {
			sw->cohorts.push_back(new Cohort(sw));
			sw->cohorts.back()->localNumber = static_cast<uint32_t>(i);
		}
	}
	ContextualTest t;
	int32_t index = 0;
	auto get = [&](SingleWindow* start, uint32_t position, int32_t offset, uint64_t pos, SingleWindow*& ended) {
		t.offset = offset;
		t.pos = pos;
		ended = start;
		return getCohortInWindow(ended, position, &t, index);
	};
	SingleWindow* ended = nullptr;
	EXPECT_EQ(get(w1, 1, 1, 0, ended), w1->cohorts[2]);
	EXPECT_EQ(index, 2);
	EXPECT_EQ(get(w1, 1, 2, 0, ended), nullptr);
	EXPECT_EQ(get(w1, 1, 2, TestPos::SpanRight, ended), w2->cohorts[0]);
	EXPECT_EQ(ended, w2);
	EXPECT_EQ(index, 0);
	EXPECT_EQ(get(w1, 1, 5, TestPos::SpanBoth, ended), w2->cohorts[0]);
	EXPECT_EQ(get(w2, 1, -1, 0, ended), w2->cohorts[0]);
	EXPECT_EQ(get(w2, 1, -2, 0, ended), nullptr);
	EXPECT_EQ(get(w2, 1, -9, TestPos::SpanLeft, ended), w1->cohorts[2]);
	EXPECT_EQ(ended, w1);
	EXPECT_EQ(index, 2);
	EXPECT_EQ(get(w1, 1, -9, TestPos::SpanLeft, ended), nullptr);
	EXPECT_EQ(get(w1, 2, 0, TestPos::Absolute, ended), w1->cohorts[0]);
	EXPECT_EQ(get(w1, 0, -1, TestPos::Absolute, ended), w1->cohorts[2]);
	EXPECT_EQ(get(w1, 0, -3, TestPos::Absolute, ended), w1->cohorts[0]);
	EXPECT_EQ(get(w1, 0, -4, TestPos::Absolute, ended), nullptr);
	EXPECT_EQ(get(w1, 0, 3, TestPos::Absolute, ended), nullptr);
	// An offset as far right as a grammar can write points past every window, never round to the left.
	EXPECT_EQ(get(w2, 1, INT32_MAX, TestPos::SpanLeft, ended), nullptr);
	EXPECT_EQ(ended, w2);
	EXPECT_EQ(get(w2, 2, INT32_MAX, TestPos::SpanBoth, ended), nullptr);
}

}  // namespace
}  // namespace TRX
