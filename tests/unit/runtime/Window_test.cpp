// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/flat_unordered_map.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

// Checks the queue of windows, which is split into previous, current and next, together with the
// single chain of cohorts that runs through it. New windows enter next, at the back or at the
// front, and each shuffleWindowsDown moves the front of next to current and the old current to the
// end of previous. Cohorts join the chain when they are appended, and the rebuild calls restore
// links between windows or cohorts. The Window frees whatever is still queued, so a test that
// deletes a queued window by hand erases it from next first.
Cohort* append(SingleWindow* sw, uint32_t globalNumber) {
	Cohort* c = new Cohort(sw);
	// Must be set before appendCohort, which enters the cohort in the window's map under this
	// number.
	c->globalNumber = globalNumber;
	sw->appendCohort(c);
	return c;
}

// Every cohort of the queue in stream order, following Cohort.next from the first one.
std::vector<uint32_t> chain(Cohort* first) {
	std::vector<uint32_t> numbers;
	Cohort* before = nullptr;
	for (Cohort* c = first; c; c = c->next) {
		// Checking prev at each step proves that both directions of the chain agree, not just the
		// forward one.
		EXPECT_EQ(c->prev, before) << c->globalNumber;
		numbers.push_back(c->globalNumber);
		before = c;
	}
	return numbers;
}

TEST(Window, StartsEmpty) {
	VariableMap variables;
	Window w(&variables);
	EXPECT_EQ(w.variables, &variables);
	EXPECT_EQ(w.cohortCounter, 1u);
	EXPECT_EQ(w.windowCounter, 0u);
	EXPECT_EQ(w.current, nullptr);
	EXPECT_TRUE(w.previous.empty() && w.next.empty() && w.cohortMap.empty());
}

TEST(Window, WindowsAreNumberedFromOne) {
	Window w(nullptr);
	SingleWindow* a = w.allocSingleWindow();
	SingleWindow* b = w.allocAppendSingleWindow();
	SingleWindow* c = w.allocPushSingleWindow();
	EXPECT_EQ(a->number, 1u);
	EXPECT_EQ(b->number, 2u);
	EXPECT_EQ(c->number, 3u);
	EXPECT_EQ(a->parent, &w);
	EXPECT_EQ(w.windowCounter, 3u);
	// allocSingleWindow numbers the window and sets its parent but does not queue it, so it has to
	// be deleted here; the other two are freed with w.
	delete a;
}

TEST(Window, AppendLinksOnlyWithinNext) {
	Window w(nullptr);
	SingleWindow* cur = w.allocAppendSingleWindow();
	w.shuffleWindowsDown();
	ASSERT_EQ(w.current, cur);

	SingleWindow* a = w.allocAppendSingleWindow();
	// Append looks for a neighbour in next alone. That queue is empty here, so the window stays
	// unlinked from current until rebuildSingleWindowLinks runs.
	EXPECT_EQ(a->previous, nullptr);
	EXPECT_EQ(cur->next, nullptr);
	SingleWindow* b = w.allocAppendSingleWindow();
	EXPECT_EQ(b->previous, a);
	EXPECT_EQ(a->next, b);
	EXPECT_EQ(w.next, (std::vector<SingleWindow*>{a, b}));

	w.rebuildSingleWindowLinks();
	EXPECT_EQ(cur->previous, nullptr);
	EXPECT_EQ(cur->next, a);
	EXPECT_EQ(a->previous, cur);
	EXPECT_EQ(b->next, nullptr);
}

TEST(Window, PushGoesBetweenCurrentAndNext) {
	Window w(nullptr);
	SingleWindow* cur = w.allocAppendSingleWindow();
	w.shuffleWindowsDown();
	SingleWindow* later = w.allocAppendSingleWindow();
	// Unlike append, push links the new window to current at once, as well as to the former front
	// of next.
	SingleWindow* pushed = w.allocPushSingleWindow();
	EXPECT_EQ(w.next, (std::vector<SingleWindow*>{pushed, later}));
	EXPECT_EQ(pushed->previous, cur);
	EXPECT_EQ(cur->next, pushed);
	EXPECT_EQ(pushed->next, later);
	EXPECT_EQ(later->previous, pushed);

	Window empty(nullptr);
	SingleWindow* only = empty.allocPushSingleWindow();
	EXPECT_EQ(only->previous, nullptr);
	EXPECT_EQ(only->next, nullptr);
	EXPECT_EQ(empty.next, std::vector<SingleWindow*>{only});
}

TEST(Window, ShuffleMovesTheQueueDown) {
	VariableMap variables;
	variables[7] = 70;
	variables[5] = 50;
	Window w(&variables);
	SingleWindow* a = w.allocAppendSingleWindow();
	SingleWindow* b = w.allocAppendSingleWindow();

	// There is no current window yet, so nothing moves to previous.
	w.shuffleWindowsDown();
	EXPECT_EQ(w.current, a);
	EXPECT_EQ(w.next, std::vector<SingleWindow*>{b});
	EXPECT_TRUE(w.previous.empty());

	// Both entries must be gone after the shuffle, which replaces the window's own record with the
	// snapshot.
	a->variablesSet[1] = 10;
	a->variablesRemoved.insert(3);
	// What the window echoes: a variable, one removed since, and one echoed twice; 5 is not echoed.
	a->variablesOutput = {7, 3, 7};
	w.shuffleWindowsDown();
	EXPECT_EQ(w.current, b);
	EXPECT_EQ(w.previous, std::vector<SingleWindow*>{a});
	EXPECT_TRUE(w.next.empty());
	// Of the echoed names 7, 3 and 7, the repeated 7 gives one entry with value 70, and 3 gives
	// none because it has no value now. Name 1 was the window's own entry and is dropped; 5 has a
	// value but is not echoed.
	EXPECT_EQ(a->variablesSet.size(), 1u);
	EXPECT_EQ(a->variablesSet.count(1), 0u);
	EXPECT_EQ(a->variablesSet.count(3), 0u);
	EXPECT_EQ(a->variablesSet.count(5), 0u);
	EXPECT_EQ(a->variablesSet[7], 70u);
	EXPECT_TRUE(a->variablesRemoved.empty());

	// The snapshot is a copy: later changes of the applicator's variables do not reach it.
	variables[8] = 80;
	variables[7] = 71;
	EXPECT_EQ(a->variablesSet.count(8), 0u);
	EXPECT_EQ(a->variablesSet[7], 70u);

	// With next empty, current becomes null while the old current is still kept in previous.
	w.shuffleWindowsDown();
	EXPECT_EQ(w.current, nullptr);
	EXPECT_EQ(w.previous, (std::vector<SingleWindow*>{a, b}));
	// With nothing current and nothing waiting, another shuffle changes nothing; no null pointer
	// is added to previous.
	w.shuffleWindowsDown();
	EXPECT_EQ(w.current, nullptr);
	EXPECT_EQ(w.previous.size(), 2u);
}

TEST(Window, AppendCohortNumbersLinksAndIndexes) {
	Window w(nullptr);
	SingleWindow* first = w.allocAppendSingleWindow();
	Cohort* s1 = append(first, 0);
	Cohort* c1 = append(first, 1);
	Cohort* c2 = append(first, 2);
	EXPECT_EQ(c2->parent, first);
	// The local number is the position within the window, independent of the global number.
	EXPECT_EQ(s1->localNumber, 0u);
	EXPECT_EQ(c1->localNumber, 1u);
	EXPECT_EQ(c2->localNumber, 2u);
	EXPECT_EQ(w.cohortMap.at(0), s1);
	EXPECT_EQ(w.cohortMap.at(2), c2);
	EXPECT_EQ(w.depWindow.size(), 3u);

	// The first cohort of a window joins the last cohort of the window before it.
	SingleWindow* second = w.allocAppendSingleWindow();
	Cohort* s2 = append(second, 0);
	Cohort* c3 = append(second, 3);
	EXPECT_EQ(s2->prev, c2);
	EXPECT_EQ(c2->next, s2);
	EXPECT_EQ(chain(s1), (std::vector<uint32_t>{0, 1, 2, 0, 3}));
	// Each window's first cohort uses number 0, so the map entry follows the latest one appended.
	EXPECT_EQ(w.cohortMap.at(0), s2);
	EXPECT_EQ(w.cohortMap.at(3), c3);

	// Appending to an earlier window splices the cohort in front of the next window's first cohort.
	Cohort* c4 = append(first, 4);
	EXPECT_EQ(c4->prev, c2);
	EXPECT_EQ(c4->next, s2);
	EXPECT_EQ(s2->prev, c4);
	EXPECT_EQ(c2->next, c4);
	// Three cohorts were already in the first window, so the position is 3 even though the global
	// number is 4.
	EXPECT_EQ(c4->localNumber, 3u);
	EXPECT_EQ(w.cohortMap.at(0), s2);
}

TEST(Window, RebuildCohortLinksWalksAllThreePlaces) {
	Window w(nullptr);
	SingleWindow* a = w.allocAppendSingleWindow();
	SingleWindow* b = w.allocAppendSingleWindow();
	SingleWindow* c = w.allocAppendSingleWindow();
	// Two shuffles put a in previous and b in current, and leave c in next, so the rebuild has to
	// cross from one place to another twice.
	w.shuffleWindowsDown();
	w.shuffleWindowsDown();
	ASSERT_EQ(w.current, b);
	append(a, 1);
	append(a, 2);
	append(b, 3);
	append(c, 4);
	append(c, 5);
	// Appending has already linked the cohorts. Clearing every link means the chain checked below
	// can come only from the rebuild.
	for (SingleWindow* sw : {a, b, c}) {
		for (Cohort* x : sw->cohorts) {
			x->prev = nullptr;
			x->next = nullptr;
		}
	}
	w.rebuildSingleWindowLinks();
	w.rebuildCohortLinks();
	EXPECT_EQ(chain(a->cohorts.front()), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
	EXPECT_EQ(c->cohorts.back()->next, nullptr);
}

TEST(Window, SingleWindowDestructorCleansUp) {
	Window w(nullptr);
	SingleWindow* a = w.allocAppendSingleWindow();
	SingleWindow* b = w.allocAppendSingleWindow();
	SingleWindow* c = w.allocAppendSingleWindow();
	append(a, 0);
	append(a, 1);
	append(a, 2);
	append(b, 0);
	Cohort* c3 = append(b, 3);
	// The values are cohort numbers: 10 and 11 point to cohorts 1 and 2 of window a, and 12 to
	// cohort 3 of window b. Deleting a must drop the first two entries and keep the third.
	w.relationMap[10] = 1;
	w.relationMap[11] = 2;
	w.relationMap[12] = 3;

	w.next.erase(w.next.begin());
	delete a;
	EXPECT_EQ(w.relationMap.count(10), 0u);
	EXPECT_EQ(w.relationMap.count(11), 0u);
	EXPECT_EQ(w.relationMap[12], 3u);
	EXPECT_EQ(w.cohortMap.count(1), 0u);
	EXPECT_EQ(w.cohortMap.count(2), 0u);
	EXPECT_EQ(w.cohortMap.at(3), c3);
	EXPECT_EQ(b->previous, nullptr);
	// The cohort before it was freed with window a, so a link left here would dangle.
	EXPECT_EQ(b->cohorts.front()->prev, nullptr);

	// A middle window joins its neighbours when it goes.
	w.next.erase(w.next.begin());
	delete b;
	EXPECT_EQ(c->previous, nullptr);
	EXPECT_EQ(w.relationMap.count(12), 0u);
	EXPECT_EQ(w.cohortMap.count(3), 0u);
}

TEST(Window, SingleWindowWithOnlyItsStartCohortKeepsRelations) {
	Window w(nullptr);
	SingleWindow* a = w.allocSingleWindow();
	append(a, 0);
	// The value 0 is the start cohort's number, and a window holding nothing but that cohort
	// removes no relation entries.
	w.relationMap[1] = 0;
	delete a;
	EXPECT_EQ(w.relationMap.count(1), 1u);
}

TEST(Window, MiddleWindowUnlinks) {
	Window w(nullptr);
	SingleWindow* a = w.allocAppendSingleWindow();
	SingleWindow* b = w.allocAppendSingleWindow();
	SingleWindow* c = w.allocAppendSingleWindow();
	// Index 1 is b, the middle one of the three queued windows.
	w.next.erase(w.next.begin() + 1);
	delete b;
	EXPECT_EQ(a->next, c);
	EXPECT_EQ(c->previous, a);
}

TEST(Window, DestructorFreesEveryPlace) {
	// The sanitizer build checks that every window, cohort and reading is freed exactly once.
	Window* w = new Window(nullptr);
	SingleWindow* a = w->allocAppendSingleWindow();
	SingleWindow* b = w->allocAppendSingleWindow();
	SingleWindow* c = w->allocAppendSingleWindow();
	w->shuffleWindowsDown();
	w->shuffleWindowsDown();
	for (SingleWindow* sw : {a, b, c}) {
		append(sw, 0);
		// The counter starts at 1, so the ordinary cohorts get 1, 2 and 3 and do not collide with
		// the start cohorts' 0.
		Cohort* x = append(sw, w->cohortCounter++);
		x->allocateAppendReading();
	}
	// Confirms that each of the three places holds a window before the delete, so that the
	// destructor has something to free in every one.
	ASSERT_EQ(w->previous.size(), 1u);
	ASSERT_NE(w->current, nullptr);
	ASSERT_EQ(w->next.size(), 1u);
	delete w;
}

}  // namespace
}  // namespace TRX
