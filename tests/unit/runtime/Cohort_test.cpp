// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {
namespace {

// Exercises a cohort's numeric minimum and maximum per key, the numbering of its readings, its
// dependency children, its named relations, and its links to neighbouring cohorts. The helpers
// build tags by value and wrap pointers to them in a heap reading, so the tags must outlive every
// minimum or maximum query on that reading. Most tests use a cohort that has no window. The
// destructor test builds a real Window, because the number maps it checks belong to that object,
// and there a cohort has to leave its window's list before it is deleted.
Tag numericTag(uint32_t hash, uint32_t key, int32_t value) {
	Tag t;
	t.hash = hash;
	t.type = TagType::Numeric;
	t.comparisonHash = key;
	t.comparisonValue = value;
	t.comparisonOp = CMP_EQUAL;
	return t;
}

// The map is keyed by tag hash, not by comparison key, so several tags of one key can sit in the
// same reading. The reading comes back in no list; the caller must hand it to one of the cohort's
// lists, which then frees it.
Reading* readingWith(Cohort& c, std::vector<Tag*> numeric) {
	Reading* r = new Reading(&c);
	for (Tag* t : numeric) {
		r->tagsNumerical[t->hash] = t;
	}
	return r;
}

TEST(Cohort, StartsEmpty) {
	Cohort c(nullptr);
	EXPECT_EQ(c.flags, 0);
	EXPECT_EQ(c.globalNumber, 0u);
	EXPECT_EQ(c.depSelf, 0u);
	// A new cohort's parent is the largest uint32_t rather than 0, because 0 is the number a
	// window's first cohort carries.
	EXPECT_EQ(c.depParent, 0xFFFFFFFFu);
	EXPECT_EQ(c.leftParen, 0u);
	EXPECT_EQ(c.wordformReading, nullptr);
	EXPECT_TRUE(c.readings.empty());
	EXPECT_TRUE(c.relations.empty());
}

TEST(Cohort, NoReadingsGivesTheExtremes) {
	Cohort c(nullptr);
	c.updateMinMax();
	EXPECT_TRUE(c.numMin.empty());
	EXPECT_TRUE(c.numMax.empty());
	// Computing over no readings still marks the cache valid: a key missing from the maps is
	// itself an answer, which the getters turn into the widest int32_t bounds.
	EXPECT_TRUE(c.flags & CohortFlag::NumCacheValid);
	EXPECT_EQ(c.getMin(42), INT32_MIN);
	EXPECT_EQ(c.getMax(42), INT32_MAX);
}

TEST(Cohort, MinMaxPerKeyIsSignedAndCountsOnlyLiveReadings) {
	Tag neg = numericTag(11, 100, -5);
	Tag pos = numericTag(12, 100, 7);
	Tag big = numericTag(13, 100, 1000);
	Tag small = numericTag(14, 100, -1000);
	Tag other = numericTag(15, 200, 3);
	Cohort c(nullptr);
	c.appendReading(readingWith(c, {&neg, &other}));
	c.appendReading(readingWith(c, {&pos}));
	c.deleted.push_back(readingWith(c, {&big}));
	c.delayed.push_back(readingWith(c, {&small}));

	// Key 100 is -5 and 7 in the live readings, 1000 in a deleted one and -1000 in a delayed one,
	// so counting either of those lists would show here. Compared as unsigned, -5 would be
	// 4294967291 and 7 would wrongly become the minimum.
	EXPECT_EQ(c.getMin(100), -5);
	EXPECT_EQ(c.getMax(100), 7);
	EXPECT_EQ(c.getMin(200), 3);
	EXPECT_EQ(c.getMax(200), 3);
	EXPECT_EQ(c.getMin(300), INT32_MIN);
	EXPECT_EQ(c.getMax(300), INT32_MAX);
}

TEST(Cohort, MinMaxIsACacheClearedByAppendingAReading) {
	Tag five = numericTag(21, 100, 5);
	Tag nine = numericTag(22, 100, 9);
	Tag one = numericTag(23, 100, 1);
	Cohort c(nullptr);
	Reading* r = readingWith(c, {&five});
	c.appendReading(r);
	// This query fills the cache, which is why the direct edit below goes unseen.
	EXPECT_EQ(c.getMax(100), 5);

	// Changing a reading behind the cohort's back is not seen until the cache is invalidated.
	r->tagsNumerical[nine.hash] = &nine;
	EXPECT_EQ(c.getMax(100), 5);
	c.flags &= static_cast<uint8_t>(~CohortFlag::NumCacheValid);
	EXPECT_EQ(c.getMax(100), 9);

	c.appendReading(readingWith(c, {&one}));
	// Checked before the next getter, since a getter recomputes and makes the cache valid again.
	EXPECT_FALSE(c.flags & CohortFlag::NumCacheValid);
	EXPECT_EQ(c.getMin(100), 1);
	EXPECT_EQ(c.getMax(100), 9);
}

TEST(Cohort, AppendedReadingsAreNumbered) {
	Cohort c(nullptr);
	Reading* first = c.allocateAppendReading();
	EXPECT_EQ(first->number, 1000u);
	EXPECT_EQ(first->parent, &c);
	Reading* unnumbered = new Reading(&c);
	// The constructor already gave a number; zero is what makes appendReading assign a new one.
	unnumbered->number = 0;
	c.appendReading(unnumbered);
	// The number is taken after insertion: two readings are then in the list, so 2 * 1000 + 1000 =
	// 3000. The constructor counts before insertion, which is why 2000 is never handed out here.
	EXPECT_EQ(unnumbered->number, 3000u);
	Reading* numbered = new Reading(&c);
	numbered->number = 1234;
	c.appendReading(numbered);
	EXPECT_EQ(numbered->number, 1234u);
	Reading* fourth = c.allocateAppendReading();
	EXPECT_EQ(fourth->number, 4000u);
	EXPECT_EQ(c.readings, (ReadingList{first, unnumbered, numbered, fourth}));
}

TEST(Cohort, Children) {
	Cohort c(nullptr);
	c.addChild(9);
	c.addChild(3);
	c.addChild(9);
	c.addChild(5);
	EXPECT_EQ(c.depChildren.elements, (std::vector<uint32_t>{3, 5, 9}));
	c.remChild(4);
	c.remChild(5);
	EXPECT_EQ(c.depChildren.elements, (std::vector<uint32_t>{3, 9}));
}

TEST(Cohort, Relations) {
	enum Op { Add, Set, Rem };
	// The rows run in order on one cohort, so each depends on the state left by the row before.
	// Set replaces the whole target set with one target, and the result tells whether the set
	// changed.
	const struct {
		Op op;
		uint32_t name;
		uint32_t target;
		bool changed;
		std::vector<uint32_t> after;
	} steps[] = {
	    {Rem, 1, 5, false, {}},   // unknown name
	    {Set, 1, 5, true, {5}},   // creates the entry
	    {Set, 1, 5, false, {5}},  // same pair again
	    {Add, 1, 5, false, {5}},  // already there
	    {Add, 1, 3, true, {3, 5}},
	    {Set, 1, 3, true, {3}},   // 3 is there, but not alone
	    {Rem, 1, 9, false, {3}},
	    {Rem, 1, 3, true, {}},    // emptied entry stays
	    {Add, 1, 4, true, {4}},
	};
	Cohort c(nullptr);
	int i = 0;
	for (const auto& s : steps) {
		bool changed = false;
		switch (s.op) {
		case Add:
			changed = c.addRelation(s.name, s.target);
			break;
		case Set:
			changed = c.setRelation(s.name, s.target);
			break;
		case Rem:
			changed = c.remRelation(s.name, s.target);
			break;
		}
		EXPECT_EQ(changed, s.changed) << "step " << i;
		if (c.relations.count(s.name)) {
			EXPECT_EQ(c.relations[s.name].elements, s.after) << "step " << i;
		}
		else {
			EXPECT_TRUE(s.after.empty()) << "step " << i;
		}
		// Step 7 removes the last target. The check above would also accept a missing entry, so
		// this one pins that the empty entry stays.
		if (i == 7) {
			EXPECT_EQ(c.relations.count(1), 1u);
		}
		++i;
	}
	EXPECT_FALSE(c.remRelation(2, 4));
	EXPECT_EQ(c.relations.count(2), 0u);
}

TEST(Cohort, DetachJoinsTheNeighbours) {
	Cohort a(nullptr), b(nullptr), c(nullptr);
	a.next = &b;
	b.prev = &a;
	b.next = &c;
	c.prev = &b;
	b.detach();
	EXPECT_EQ(a.next, &c);
	EXPECT_EQ(c.prev, &a);
	EXPECT_EQ(b.prev, nullptr);
	EXPECT_EQ(b.next, nullptr);
	a.detach();
	EXPECT_EQ(c.prev, nullptr);
}

TEST(Cohort, DestructorLeavesTheQueueConsistent) {
	Window w(nullptr);
	SingleWindow* sw = w.allocAppendSingleWindow();
	Cohort* start = new Cohort(sw);
	sw->appendCohort(start);
	Cohort* a = new Cohort(sw);
	a->globalNumber = 1;
	sw->appendCohort(a);
	Cohort* b = new Cohort(sw);
	b->globalNumber = 2;
	sw->appendCohort(b);
	Cohort* c = new Cohort(sw);
	c->globalNumber = 3;
	sw->appendCohort(c);

	// Everything the cohort owns goes with it; the sanitizer build reports anything left behind.
	b->allocateAppendReading()->next = new Reading(b);
	b->deleted.push_back(new Reading(b));
	b->delayed.push_back(new Reading(b));
	b->wordformReading = new Reading(b);
	Cohort* gone = new Cohort(nullptr);
	gone->flags = CohortFlag::Removed;
	gone->allocateAppendReading();
	b->removed.push_back(gone);

	// The window's list is start, a, b, c, so index 2 is b. It must leave the list before the
	// delete, or the window would free it a second time.
	sw->cohorts.erase(sw->cohorts.begin() + 2);
	delete b;
	EXPECT_EQ(w.cohortMap.count(2), 0u);
	EXPECT_EQ(w.depWindow.count(2), 0u);
	EXPECT_EQ(w.cohortMap.at(1), a);
	EXPECT_EQ(a->next, c);
	EXPECT_EQ(c->prev, a);

	// A window-start cohort of an older window must not take the current window's number 0 with it.
	SingleWindow* sw2 = w.allocAppendSingleWindow();
	Cohort* start2 = new Cohort(sw2);
	sw2->appendCohort(start2);
	// Both start cohorts have number 0, so appending the newer one takes over that key in the map.
	EXPECT_EQ(w.cohortMap.at(0), start2);
	sw->cohorts.erase(sw->cohorts.begin());
	delete start;
	EXPECT_EQ(w.cohortMap.at(0), start2);
}

}  // namespace
}  // namespace TRX
