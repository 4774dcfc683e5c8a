// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/test_helpers.hpp"
#include "grammar_io/parse_helpers.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {
namespace {

// A grammar with a dependency and a relation test, so that input dependency and relation tags count.
const char* const kGrammar =
    "DELIMITERS = \"<$$$>\" ;\n"
    "LIST N = N ; LIST V = V ;\n"
    "SELECT N IF (p V) ;\n"
    "SELECT N IF (r:subj V) ;\n";

// Windows of cohorts "word:tag tag" (one reading each) built by hand into the applicator's queue.
class ReflowFixture : public ::testing::Test {
protected:
	// Members are destroyed in reverse order, so the capture outlives the grammar and the
	// applicator, which write to its stream.
	test::ParseHarness harness;
	test::Capture errors;
	std::unique_ptr<Grammar> grammar;
	std::unique_ptr<GrammarApplicator> app;
	Window* queue = nullptr;

	// The fixture takes over the parsed grammar, and the applicator gets just a raw pointer to it.
	// The two grammar flags are checked here because the dependency and relation tests rest on
	// them.
	void SetUp() override {
		test::ParseOutput out = harness.parse(kGrammar);
		ASSERT_EQ(out.errors, 0) << out.messages;
		grammar = std::move(out.grammar);
		// The grammar's streams and the applicator share one capture, so a test can compare
		// errors.text() with all the messages written so far.
		grammar->uxStderr = errors.ufile;
		grammar->uxStdout = errors.ufile;
		grammar->reindex();
		ASSERT_TRUE(grammar->hasDep);
		ASSERT_TRUE(grammar->hasRelations);
		app = std::make_unique<GrammarApplicator>(errors.ufile);
		app->setGrammar(grammar.get());
		queue = app->window.get();
	}

	void TearDown() override {
		// The applicator points to the grammar, so it goes first, while the grammar is still
		// alive. The queue pointer dangles from here on.
		app.reset();
	}

	// The cohort must already have its wordform, since that tag goes in first. The string is then
	// cut at whitespace, and an empty one leaves a reading with the wordform alone.
	Reading* reading(Cohort* c, const std::string& tags) {
		Reading* r = allocateReading(c);
		app->addTagToReading(*r, c->wordform);
		std::stringstream ss(tags);
		std::string tag;
		while (ss >> tag) {
			app->addTagToReading(*r, app->addTag(test::u16(tag)));
		}
		c->appendReading(r);
		return r;
	}

	// Slot 0 is the window-start cohort, so the words begin at cohorts[1]. The first colon alone
	// separates word and tags: "a:N ID:1 R:subj:2" gives wordform "<a>", baseform "a" and the tags
	// N, ID:1 and R:subj:2.
	SingleWindow* addWindow(const std::vector<std::string>& cohorts) {
		SingleWindow* sw = queue->allocAppendSingleWindow();
		auto* start = new Cohort(sw);
		start->wordform = app->beginTag;
		reading(start, "");
		sw->appendCohort(start);
		for (const std::string& layout : cohorts) {
			const size_t colon = layout.find(':');
			auto* c = new Cohort(sw);
			// Numbers run on from window to window: after two words in the first window, the
			// second starts at 3. In a first window the number equals the index in cohorts, which
			// is how the expected values below can be read.
			c->globalNumber = queue->cohortCounter++;
			c->wordform = app->addTag(test::u16("\"<" + layout.substr(0, colon) + ">\""));
			insert_if_exists(c->possibleSets, grammar->setsAny);
			reading(c, "\"" + layout.substr(0, colon) + "\" " + layout.substr(colon + 1));
			sw->appendCohort(c);
		}
		return sw;
	}

	// The first shuffle brings the first queued window into current, so index n takes n + 1
	// shuffles. Later windows stay in queue->next. A test that adds a window afterwards has to
	// rebuild the cohort links itself.
	void makeCurrent(size_t n) {
		for (size_t i = 0; i <= n; ++i) {
			queue->shuffleWindowsDown();
		}
		queue->rebuildSingleWindowLinks();
		queue->rebuildCohortLinks();
	}

	SingleWindow* plain(size_t n) {
		std::vector<std::string> cohorts;
		for (size_t i = 1; i <= n; ++i) {
			cohorts.push_back("w" + std::to_string(i) + ":N");
		}
		SingleWindow* sw = addWindow(cohorts);
		makeCurrent(0);
		return sw;
	}

	// The numbers come out in ascending order, not in the order in which the children were
	// attached.
	static std::vector<uint32_t> children(const Cohort* c) {
		return {c->depChildren.begin(), c->depChildren.end()};
	}
};

// The intended parent is the first argument, the child the second. A loop arises when the child is
// the parent itself or sits somewhere above it.
TEST_F(ReflowFixture, LoopDetection) {
	SingleWindow* sw = plain(4);
	Cohort* c1 = sw->cohorts[1];
	Cohort* c2 = sw->cohorts[2];
	Cohort* c3 = sw->cohorts[3];
	Cohort* c4 = sw->cohorts[4];
	EXPECT_TRUE(app->wouldParentChildLoop(c1, c1));
	EXPECT_FALSE(app->wouldParentChildLoop(c1, c2));
	ASSERT_TRUE(app->attachParentChild(*c1, *c2));  // 1 -> 2
	ASSERT_TRUE(app->attachParentChild(*c2, *c3));  // 2 -> 3
	EXPECT_FALSE(app->wouldParentChildLoop(c1, c2));  // already so
	EXPECT_TRUE(app->wouldParentChildLoop(c2, c1));
	EXPECT_TRUE(app->wouldParentChildLoop(c3, c1));  // 1 is above 3
	EXPECT_FALSE(app->wouldParentChildLoop(c3, c4));
	EXPECT_FALSE(app->wouldParentChildLoop(c4, c1));
}

// The steps build on one another: b goes under c and c under a, then a is forced under b, closing
// the ring 1 -> 3 -> 2 -> 1, and at last b moves from c to a.
TEST_F(ReflowFixture, AttachingWithLoopGuard) {
	SingleWindow* sw = plain(3);
	Cohort* a = sw->cohorts[1];
	Cohort* b = sw->cohorts[2];
	Cohort* c = sw->cohorts[3];
	app->verbosityLevel = 1;
	EXPECT_FALSE(app->attachParentChild(*a, *a));
	EXPECT_EQ(errors.text(), "Warning: Dependency between 1 and 1 would cause a loop. Will not attach them.\n");
	EXPECT_EQ(a->depParent, DEP_NO_PARENT);
	// A refused attachment leaves the parent unset but still gives the cohort its own number.
	EXPECT_EQ(a->depSelf, 1u);

	ASSERT_TRUE(app->attachParentChild(*c, *b));  // b under c
	ASSERT_TRUE(app->attachParentChild(*a, *c));  // c under a
	EXPECT_EQ(b->depParent, 3u);
	EXPECT_EQ(children(a), std::vector<uint32_t>{3});
	EXPECT_TRUE(a->flags & CohortFlag::DepDone);
	EXPECT_TRUE(b->flags & CohortFlag::DepDone);
	// a under b would close a loop.
	EXPECT_FALSE(app->attachParentChild(*b, *a));
	EXPECT_EQ(a->depParent, DEP_NO_PARENT);
	// With allowLoop it is done, and a re-attached child leaves its old parent.
	EXPECT_TRUE(app->attachParentChild(*b, *a, true));
	EXPECT_EQ(a->depParent, 2u);
	EXPECT_EQ(children(b), std::vector<uint32_t>{1});
	EXPECT_TRUE(app->attachParentChild(*a, *b, true));
	EXPECT_EQ(children(c), std::vector<uint32_t>{});
	EXPECT_EQ(children(a), (std::vector<uint32_t>{2, 3}));
	EXPECT_EQ(b->depParent, 1u);

	app->preventDependencyLoops = false;
	EXPECT_TRUE(app->attachParentChild(*c, *c));
}

// Two arcs cross when a cohort strictly between the ends of one is tied to a cohort outside them,
// whichever end is the parent. Neighbours have nothing between them.
TEST_F(ReflowFixture, CrossingGuard) {
	SingleWindow* sw = plain(5);
	auto n = [sw](size_t i) -> Cohort& { return *sw->cohorts[i]; };
	ASSERT_TRUE(app->attachParentChild(n(4), n(2)));  // arc 2 -> 4
	EXPECT_TRUE(app->wouldParentChildCross(&n(3), &n(1)));   // 1..3 holds 2, whose parent 4 is outside
	EXPECT_TRUE(app->wouldParentChildCross(&n(1), &n(3)));
	EXPECT_FALSE(app->wouldParentChildCross(&n(5), &n(1)));  // 2 -> 4 lies inside 1..5
	EXPECT_FALSE(app->wouldParentChildCross(&n(1), &n(2)));  // adjacent never cross
	EXPECT_FALSE(app->wouldParentChildCross(&n(3), &n(4)));
	EXPECT_FALSE(app->wouldParentChildCross(&n(5), &n(4)));

	EXPECT_TRUE(app->attachParentChild(n(3), n(1)));  // crossing is allowed by default
	app->preventDependencyCrossing = true;
	app->verbosityLevel = 1;
	// 3 under 1 (a loop, allowed here) would now cross 2 -> 4.
	EXPECT_FALSE(app->attachParentChild(n(1), n(3), true));
	EXPECT_EQ(errors.text(), "Warning: Dependency between 3 and 1 would cause crossing branches. Will not attach them.\n");
	EXPECT_EQ(n(3).depParent, DEP_NO_PARENT);
	// The third argument lets the loop through, as 1 already hangs under 3, and the fourth the
	// crossing.
	EXPECT_TRUE(app->attachParentChild(n(1), n(3), true, true));
	EXPECT_EQ(n(3).depParent, 1u);
}

// Here the child is the first argument, unlike in wouldParentChildLoop. The climb follows
// depParent upwards, and a cohort counts as its own child.
TEST_F(ReflowFixture, IsChildOf) {
	SingleWindow* sw = plain(4);
	Cohort* c1 = sw->cohorts[1];
	Cohort* c2 = sw->cohorts[2];
	Cohort* c3 = sw->cohorts[3];
	Cohort* c4 = sw->cohorts[4];
	ASSERT_TRUE(app->attachParentChild(*c1, *c2));
	ASSERT_TRUE(app->attachParentChild(*c2, *c3));
	EXPECT_TRUE(app->isChildOf(c3, c3));
	EXPECT_TRUE(app->isChildOf(c3, c2));
	EXPECT_TRUE(app->isChildOf(c3, c1));
	EXPECT_FALSE(app->isChildOf(c1, c3));
	EXPECT_FALSE(app->isChildOf(c4, c1));
	// Parent 0 stands for the window-start cohort, so the climb 3, 2, 1, 0 ends at cohorts[0].
	c1->depParent = 0;
	EXPECT_TRUE(app->isChildOf(c3, sw->cohorts[0]));
	// A loop above the child that never reaches the parent ends after 1000 steps.
	ASSERT_TRUE(app->attachParentChild(*c3, *c1, true));
	app->verbosityLevel = 1;
	// Now 3 hangs under 2, 2 under 1 and 1 under 3. As 4 is not on that ring, just the step
	// counter ends the climb, and the answer is false.
	EXPECT_FALSE(app->isChildOf(c3, c4));
	EXPECT_EQ(errors.text(),
	          "Warning: While testing whether 3 is a child of 4 the counter exceeded 1000 indicating a loop higher up in "
	          "the tree.\n");
	EXPECT_FALSE(app->wouldParentChildLoop(c1, c4));
	// The capture still holds the isChildOf warning, so the new one is searched for instead of
	// compared with the whole text.
	EXPECT_NE(errors.text().find("Warning: While testing whether 4 and 1 would loop the counter exceeded 1000 "
	                             "indicating a loop higher up in the tree.\n"),
	          std::string::npos);
}

// An attachment inside w2 leaves the flag alone. The first one between windows sets it and logs a
// message naming the child first; the second adds no message, which the comparison with the whole
// text shows.
TEST_F(ReflowFixture, AttachmentAcrossWindowsSwitchesToGlobalNumbering) {
	SingleWindow* w1 = addWindow({"a:N"});
	SingleWindow* w2 = addWindow({"b:N", "c:N"});
	makeCurrent(0);
	ASSERT_TRUE(app->attachParentChild(*w2->cohorts[1], *w2->cohorts[2]));
	EXPECT_FALSE(app->dependenciesSpanWindows);
	ASSERT_TRUE(app->attachParentChild(*w2->cohorts[1], *w1->cohorts[1]));
	EXPECT_TRUE(app->dependenciesSpanWindows);
	ASSERT_TRUE(app->attachParentChild(*w1->cohorts[1], *w2->cohorts[2]));
	EXPECT_EQ(errors.text(),
	          "Info: Dependency between 1 and 2 spans the window boundaries. Enumeration will be global from here on.\n");
}

TEST_F(ReflowFixture, ReflowTurnsInputNumbersIntoGlobalNumbers) {
	// Two sentences in one window, both numbered from 1; the second starts where a number repeats.
	SingleWindow* sw = addWindow({"a:N #1->2", "b:V #2->0", "c:N #3->2", "d:N #1->2", "e:V #2->0", "f:N"});
	makeCurrent(0);
	ASSERT_TRUE(app->hasDependencies);
	app->reflowDependencyWindow();
	auto c = [sw](size_t i) { return sw->cohorts[i]; };
	EXPECT_EQ(c(1)->depParent, 2u);
	EXPECT_EQ(c(2)->depParent, 0u);
	EXPECT_EQ(c(3)->depParent, 2u);
	// Cohort 4 carries #1->2, where 2 means the second word of its own sentence, and that is
	// cohort 5. In the first sentence input and global numbers happen to agree.
	EXPECT_EQ(c(4)->depParent, 5u);
	EXPECT_EQ(c(5)->depParent, 0u);
	EXPECT_EQ(c(6)->depParent, DEP_NO_PARENT);
	for (size_t i = 1; i <= 5; ++i) {
		EXPECT_EQ(c(i)->depSelf, c(i)->globalNumber);
		EXPECT_TRUE(c(i)->flags & CohortFlag::DepDone) << i;
	}
	EXPECT_EQ(c(6)->depSelf, 0u);
	EXPECT_EQ(children(c(2)), (std::vector<uint32_t>{1, 3}));
	EXPECT_EQ(children(c(5)), std::vector<uint32_t>{4});
	// Parent 0 is the window-start cohort of the cohort's own window.
	EXPECT_EQ(children(c(0)), (std::vector<uint32_t>{2, 5}));

	// Reflowing again changes nothing: every cohort is done.
	app->reflowDependencyWindow();
	EXPECT_EQ(children(c(2)), (std::vector<uint32_t>{1, 3}));
	EXPECT_EQ(c(4)->depParent, 5u);
}

// No word is numbered 7, so c gets no parent but keeps its own number 3, and the arc between a and
// b is resolved all the same.
TEST_F(ReflowFixture, ReflowWarnsAboutMissingParents) {
	SingleWindow* sw = addWindow({"a:N #1->2", "b:V #2->0", "c:N #3->7"});
	makeCurrent(0);
	app->verbosityLevel = 1;
	app->reflowDependencyWindow();
	EXPECT_EQ(sw->cohorts[3]->depParent, DEP_NO_PARENT);
	EXPECT_EQ(sw->cohorts[3]->depSelf, 3u);
	EXPECT_EQ(errors.text(), "Warning: Parent 7 of dep 3 in cohort 3 of window 1 does not exist - ignoring.\n");
	EXPECT_EQ(sw->cohorts[1]->depParent, 2u);
}

TEST_F(ReflowFixture, ReflowLeavesCohortsAtTheLimitForLater) {
	SingleWindow* w1 = addWindow({"a:N #1->2", "b:V #2->0"});
	SingleWindow* w2 = addWindow({"c:N #1->2", "d:V #2->0"});
	makeCurrent(0);
	// The limit is a global number, here 3, and cohorts from there on stay untouched. The later
	// call without a limit turns the #1->2 of cohort 3 into parent 4.
	app->reflowDependencyWindow(w2->cohorts[1]->globalNumber);
	EXPECT_EQ(w1->cohorts[1]->depParent, 2u);
	EXPECT_EQ(w2->cohorts[1]->depParent, 2u);  // still the input number
	EXPECT_EQ(w2->cohorts[1]->depSelf, 1u);
	EXPECT_FALSE(w2->cohorts[1]->flags & CohortFlag::DepDone);
	app->reflowDependencyWindow();
	EXPECT_EQ(w2->cohorts[1]->depParent, 4u);
	EXPECT_EQ(w2->cohorts[2]->depParent, 0u);
	EXPECT_EQ(children(w2->cohorts[0]), std::vector<uint32_t>{4});
	EXPECT_EQ(children(w1->cohorts[0]), std::vector<uint32_t>{2});

	// With a dependency delimiter and input still coming, the last read-ahead window waits.
	SingleWindow* w3 = addWindow({"e:N #1->2", "f:V #2->0"});
	queue->rebuildCohortLinks();
	app->depDelimit = 10;
	app->reflowDependencyWindow();
	EXPECT_FALSE(w3->cohorts[1]->flags & CohortFlag::DepDone);
	// The end of input lifts the wait: e is cohort 5 and gets parent 6.
	app->inputEnded = true;
	app->reflowDependencyWindow();
	EXPECT_EQ(w3->cohorts[1]->depParent, w3->cohorts[2]->globalNumber);
}

// ID:n names a cohort in the input and R:name:n points to that ID. Once the target is known, the
// relation moves from relationsInput to relations; R:obj:9 stays pending because no cohort has ID
// 9 yet.
TEST_F(ReflowFixture, RelationsResolveOnceTheirTargetIsKnown) {
	SingleWindow* w1 = addWindow({"a:N ID:1 R:subj:2", "b:V ID:2 R:subj:1 R:obj:9"});
	SingleWindow* w2 = addWindow({"c:N"});
	makeCurrent(0);
	ASSERT_TRUE(app->hasRelations);
	const uint32_t subj = grammar->allocateTag(u"subj", true)->hash;
	const uint32_t obj = grammar->allocateTag(u"obj", true)->hash;
	app->reflowRelationWindow();
	Cohort* a = w1->cohorts[1];
	Cohort* b = w1->cohorts[2];
	ASSERT_EQ(a->relations.count(subj), 1u);
	EXPECT_EQ(std::vector<uint32_t>(a->relations[subj].begin(), a->relations[subj].end()), std::vector<uint32_t>{2});
	EXPECT_EQ(std::vector<uint32_t>(b->relations[subj].begin(), b->relations[subj].end()), std::vector<uint32_t>{1});
	EXPECT_TRUE(a->relationsInput.empty());
	ASSERT_EQ(b->relationsInput.size(), 1u);
	EXPECT_EQ(b->relationsInput.begin()->first, obj);
	EXPECT_EQ(b->relations.count(obj), 0u);

	// The target turns up later, in another window.
	Cohort* c = w2->cohorts[1];
	reading(c, "ID:9");
	app->reflowRelationWindow();
	EXPECT_TRUE(b->relationsInput.empty());
	ASSERT_EQ(b->relations.count(obj), 1u);
	// What is stored is the target's global number, 3, and not the input ID 9.
	EXPECT_EQ(*b->relations[obj].begin(), c->globalNumber);
}

// The cut falls after the given cohort: a and b stay, while c and d move to a new window between
// sw and the one read ahead. The cut also puts the end tag on b.
TEST_F(ReflowFixture, DelimitSplitsTheCurrentWindow) {
	SingleWindow* sw = addWindow({"a:N", "b:N", "c:N", "d:N"});
	SingleWindow* ahead = addWindow({"e:N"});
	makeCurrent(0);
	const uint32_t counter = queue->cohortCounter;
	Cohort* b = sw->cohorts[2];
	EXPECT_EQ(app->delimitAt(*sw, b), b);
	// The split uses up one number, though the new window-start cohort itself is numbered 0.
	EXPECT_EQ(queue->cohortCounter, counter + 1);
	ASSERT_EQ(sw->cohorts.size(), 3u);
	ASSERT_EQ(queue->next.size(), 2u);
	SingleWindow* split = queue->next.front();
	EXPECT_EQ(queue->next.back(), ahead);
	EXPECT_EQ(sw->next, split);
	EXPECT_EQ(split->previous, sw);
	EXPECT_EQ(split->next, ahead);
	ASSERT_EQ(split->cohorts.size(), 3u);
	Cohort* start = split->cohorts[0];
	EXPECT_EQ(start->globalNumber, 0u);
	EXPECT_EQ(start->wordform, app->beginTag);
	ASSERT_EQ(start->readings.size(), 1u);
	EXPECT_EQ(start->readings[0]->baseform, app->beginTagHash);
	EXPECT_TRUE(start->readings[0]->tags.count(app->beginTagHash));
	EXPECT_EQ(split->cohorts[1]->wordform->tagString, u"\"<c>\"");
	EXPECT_EQ(split->cohorts[1]->localNumber, 1u);
	EXPECT_EQ(split->cohorts[2]->localNumber, 2u);
	EXPECT_EQ(split->cohorts[2]->parent, split);
	EXPECT_TRUE(b->readings[0]->tags.count(app->endTagHash));
	// Links run through the new window-start cohort.
	EXPECT_EQ(b->next, start);
	EXPECT_EQ(start->next, split->cohorts[1]);
	EXPECT_EQ(split->cohorts[2]->next, ahead->cohorts[0]);
}

// Three splits work on one queue in turn: the current window, one in next and one in previous. The
// new window must land right behind the one it was cut from.
TEST_F(ReflowFixture, DelimitOnTheLastCohortLeavesAnEmptyWindowAndWorksAhead) {
	SingleWindow* sw = addWindow({"a:N", "b:N"});
	SingleWindow* ahead = addWindow({"c:N", "d:N"});
	makeCurrent(0);
	sw->hasEnclosures = true;
	app->delimitAt(*sw, sw->cohorts[2]);
	ASSERT_EQ(queue->next.size(), 2u);
	SingleWindow* empty = queue->next.front();
	EXPECT_EQ(empty->cohorts.size(), 1u);
	EXPECT_TRUE(empty->hasEnclosures);
	EXPECT_EQ(sw->cohorts.size(), 3u);

	// A window read ahead is split in place; the new window follows it.
	app->delimitAt(*ahead, ahead->cohorts[1]);
	ASSERT_EQ(queue->next.size(), 3u);
	EXPECT_EQ(queue->next[1], ahead);
	SingleWindow* tail = queue->next[2];
	EXPECT_EQ(ahead->next, tail);
	EXPECT_EQ(tail->previous, ahead);
	ASSERT_EQ(tail->cohorts.size(), 2u);
	EXPECT_EQ(tail->cohorts[1]->wordform->tagString, u"\"<d>\"");
	EXPECT_GT(tail->number, ahead->number);

	// So is a window already processed; the new one follows it there.
	queue->shuffleWindowsDown();
	ASSERT_EQ(queue->previous.size(), 1u);
	app->delimitAt(*sw, sw->cohorts[1]);
	ASSERT_EQ(queue->previous.size(), 2u);
	SingleWindow* behind = queue->previous[1];
	EXPECT_EQ(sw->cohorts.size(), 2u);
	ASSERT_EQ(behind->cohorts.size(), 2u);
	EXPECT_EQ(behind->cohorts[1]->wordform->tagString, u"\"<b>\"");
	EXPECT_EQ(sw->next, behind);
	EXPECT_EQ(behind->next, queue->current);
	EXPECT_EQ(behind->cohorts[1]->next, queue->current->cohorts[0]);
}

}  // namespace
}  // namespace TRX
