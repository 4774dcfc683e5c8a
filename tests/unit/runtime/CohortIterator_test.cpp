// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "grammar/ContextualTest.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/CohortIterator.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {
namespace {

using Numbers = std::vector<uint32_t>;

// A queue of windows built by hand: every window begins with its window-start cohort (number 0),
// real cohorts are numbered from 1 across the stream.
struct Queue {
	Window w{nullptr};

	SingleWindow* window() {
		SingleWindow* sw = w.allocAppendSingleWindow();
		sw->appendCohort(new Cohort(sw));
		return sw;
	}

	Cohort* cohort(SingleWindow* sw) {
		Cohort* c = new Cohort(sw);
		// The counter belongs to the queue's Window, so numbers run on from one window to the
		// next: three cohorts and then two get 1 2 3 and 4 5.
		c->globalNumber = w.cohortCounter++;
		sw->appendCohort(c);
		return c;
	}

	std::vector<Cohort*> cohorts(SingleWindow* sw, int n) {
		std::vector<Cohort*> out;
		for (int i = 0; i < n; ++i) {
			out.push_back(cohort(sw));
		}
		return out;
	}

	// The cohorts of two new windows, n in the first and m in the second.
	std::pair<std::vector<Cohort*>, std::vector<Cohort*>> twoWindows(int n, int m) {
		// The first window is filled before the second is created, so the numbers rise in stream
		// order. twoWindows(2, 2) gives 1 2 in the first and 3 4 in the second.
		SingleWindow* first = window();
		std::vector<Cohort*> a = cohorts(first, n);
		SingleWindow* second = window();
		return {a, cohorts(second, m)};
	}
};

// Sets the link in both directions, because the upward iterators follow depParent and the downward
// ones follow the child list. A former parent is not told: attaching a child again leaves its
// number in the old parent's list.
void attach(Cohort* child, Cohort* parent) {
	child->depParent = parent->globalNumber;
	parent->addChild(child->globalNumber);
}

// What the iterator delivers from where it stands, with a bound so that a broken loop guard fails the test.
template<typename It>
Numbers walk(It& it) {
	Numbers out;
	for (int steps = 0; it.current && steps < 50; ++steps, ++it) {
		out.push_back(it.current->globalNumber);
	}
	return out;
}

// The iterators take the test by pointer, so each caller keeps the result in a variable that
// outlives the walk.
ContextualTest withPos(uint64_t pos) {
	ContextualTest t;
	t.pos = pos;
	return t;
}

TEST(CohortIterator, VisitsOnlyTheStartCohort) {
	Queue q;
	SingleWindow* sw = q.window();
	auto c = q.cohorts(sw, 2);
	ContextualTest t = withPos(0);
	CohortIterator it(c[0], &t, false);
	EXPECT_EQ(*it, c[0]);
	EXPECT_EQ(walk(it), Numbers{1});
	// An iterator built on null serves as the end marker, and one that has run out must compare
	// equal to it.
	EXPECT_TRUE(it == CohortIterator(nullptr, nullptr, false));
	it.reset(c[1], &t, true);
	EXPECT_TRUE(it.span);
	EXPECT_TRUE(it != CohortIterator(nullptr, nullptr, false));
	EXPECT_EQ(walk(it), Numbers{2});
}

// Members are initialised in the order they are declared, so q must come first and the windows
// must follow in stream order. The result is 0 1 2 3 | 0 4 5 | 0 6, where each 0 is a window
// start.
class Topology : public ::testing::Test {
protected:
	Queue q;
	SingleWindow* w1 = q.window();
	std::vector<Cohort*> a = q.cohorts(w1, 3);  // 1 2 3
	SingleWindow* w2 = q.window();
	std::vector<Cohort*> b = q.cohorts(w2, 2);  // 4 5
	SingleWindow* w3 = q.window();
	std::vector<Cohort*> c = q.cohorts(w3, 1);  // 6
};

TEST_F(Topology, WindowBoundariesAndSpanning) {
	using namespace TestPos;
	// The start cohort is always delivered first. Crossing a boundary takes the span bit of the
	// walking direction, SpanBoth, or the iterator's own span flag; the bit for the opposite
	// direction changes nothing. Window starts are delivered too: leftward from 5 with SpanLeft
	// gives 5 4 0, then 3 2 1 0. The last case starts at the very first cohort, where even full
	// spanning finds nothing further.
	const struct {
		bool right;
		Cohort* start;
		uint64_t pos;
		bool span;
		Numbers expected;
	} cases[] = {
	    {true, a[0], 0, false, {1, 2, 3}},
	    {true, a[0], SpanRight, false, {1, 2, 3, 0, 4, 5, 0, 6}},
	    {true, a[0], SpanBoth, false, {1, 2, 3, 0, 4, 5, 0, 6}},
	    {true, a[0], 0, true, {1, 2, 3, 0, 4, 5, 0, 6}},
	    {true, a[0], SpanLeft, false, {1, 2, 3}},
	    {true, b[1], 0, false, {5}},
	    {false, b[1], 0, false, {5, 4, 0}},
	    {false, b[1], SpanLeft, false, {5, 4, 0, 3, 2, 1, 0}},
	    {false, b[1], SpanBoth, false, {5, 4, 0, 3, 2, 1, 0}},
	    {false, b[1], 0, true, {5, 4, 0, 3, 2, 1, 0}},
	    {false, b[1], SpanRight, false, {5, 4, 0}},
	    {false, w1->cohorts[0], SpanBoth, true, {0}},
	};
	int i = 0;
	for (const auto& k : cases) {
		ContextualTest t = withPos(k.pos);
		if (k.right) {
			TopologyRightIter it(k.start, &t, k.span);
			EXPECT_EQ(walk(it), k.expected) << "case " << i;
		}
		else {
			TopologyLeftIter it(k.start, &t, k.span);
			EXPECT_EQ(walk(it), k.expected) << "case " << i;
		}
		++i;
	}
}

TEST_F(Topology, EnclosedCohortsArePassedOver) {
	ContextualTest t = withPos(0);
	// With cohort 2 enclosed, both directions step straight from 1 to 3 or from 3 to 1.
	a[1]->flags |= CohortFlag::Enclosed;
	TopologyRightIter right(a[0], &t, false);
	EXPECT_EQ(walk(right), (Numbers{1, 3}));
	TopologyLeftIter left(a[2], &t, false);
	EXPECT_EQ(walk(left), (Numbers{3, 1, 0}));

	// Only the immediate neighbour is checked for the window; what lies past an enclosed one is not.
	a[1]->flags = 0;
	a[2]->flags |= CohortFlag::Enclosed;
	// From 2 the immediate neighbour is 3, in the same window, so the step is allowed; passing
	// over 3 then lands on the start of the second window. The walk stops after 5, because the
	// neighbour there is the start of the third.
	TopologyRightIter past(a[1], &t, false);
	EXPECT_EQ(walk(past), (Numbers{2, 0, 4, 5}));
}

// A null test leaves only the start cohort, even though the span flag is set.
TEST_F(Topology, WithoutATestTheWalkEnds) {
	TopologyRightIter right(a[0], nullptr, true);
	EXPECT_EQ(walk(right), Numbers{1});
	TopologyLeftIter left(a[2], nullptr, true);
	EXPECT_EQ(walk(left), Numbers{3});
}

TEST(DepParentIter, ClimbsFromTheParent) {
	Queue q;
	SingleWindow* sw = q.window();
	auto c = q.cohorts(sw, 3);
	c[0]->depParent = 0;
	attach(c[1], c[0]);
	attach(c[2], c[1]);
	ContextualTest t = withPos(0);
	// The start cohort itself is not delivered. The climb from 3 gives 2 and 1, and then the
	// window start, because cohort 1 has parent 0.
	DepParentIter it(c[2], &t, false);
	EXPECT_EQ(walk(it), (Numbers{2, 1, 0}));

	// The window-start cohort has no parent, so there is nothing to deliver from the outset.
	DepParentIter none(c[2]->parent->cohorts[0], &t, false);
	EXPECT_EQ(none.current, nullptr);

	c[0]->depParent = 77;  // a number no live cohort has
	DepParentIter dangling(c[0], &t, false);
	EXPECT_EQ(dangling.current, nullptr);
}

TEST(DepParentIter, LoopDeliversEachCohortOnce) {
	Queue q;
	SingleWindow* sw = q.window();
	auto c = q.cohorts(sw, 2);
	attach(c[0], c[1]);
	attach(c[1], c[0]);
	ContextualTest t = withPos(0);
	// Cohorts 1 and 2 are each other's parent. The climb from 1 delivers 2 and then 1 itself, and
	// stops when 2 comes round again: the start counts as visited only once it has been delivered.
	DepParentIter it(c[0], &t, false);
	EXPECT_EQ(walk(it), (Numbers{2, 1}));

	// reset forgets what was visited.
	it.reset(c[0], &t, false);
	EXPECT_EQ(walk(it), (Numbers{2, 1}));
	it.reset(c[1], &t, false);
	EXPECT_EQ(walk(it), (Numbers{1, 2}));

	// A cohort that is its own parent is delivered once, by the same rule.
	Cohort* self = q.cohort(sw);
	attach(self, self);
	DepParentIter own(self, &t, false);
	EXPECT_EQ(walk(own), Numbers{3});
}

TEST(DepParentIter, ParentInAnotherWindow) {
	using namespace TestPos;
	Queue q;
	auto [a, b] = q.twoWindows(2, 2);
	// A parent to the left needs SpanLeft and one to the right needs SpanRight. SpanBoth or the
	// iterator's own flag also opens the way to a parent on the left.
	const struct {
		Cohort* child;
		Cohort* parent;
		uint64_t pos;
		bool span;
		bool reached;
	} cases[] = {
	    {b[0], a[1], 0, false, false},        {b[0], a[1], SpanLeft, false, true},
	    {b[0], a[1], SpanRight, false, false}, {b[0], a[1], SpanBoth, false, true},
	    {b[0], a[1], 0, true, true},          {a[0], b[1], SpanRight, false, true},
	    {a[0], b[1], SpanLeft, false, false}, {a[0], b[1], 0, false, false},
	};
	int i = 0;
	for (const auto& k : cases) {
		// Only depParent is set here, without attach, because this iterator climbs and needs no
		// child lists.
		k.child->depParent = k.parent->globalNumber;
		ContextualTest t = withPos(k.pos);
		DepParentIter it(k.child, &t, k.span);
		EXPECT_EQ(it.current, k.reached ? k.parent : nullptr) << "case " << i;
		// Takes the link away again so that the next case starts from unlinked cohorts.
		k.child->depParent = DEP_NO_PARENT;
		++i;
	}
}

// Parent 0 names the window-start cohort of the child's own window, whichever window key 0 of the
// queue's map was last given to.
TEST(DepParentIter, ParentZeroIsTheOwnWindowStart) {
	using namespace TestPos;
	Queue q;
	SingleWindow* w1 = q.window();
	Cohort* a = q.cohort(w1);
	SingleWindow* w2 = q.window();
	Cohort* b = q.cohort(w2);
	SingleWindow* w3 = q.window();
	q.cohort(w3);
	// Confirms the trap is set: key 0 now leads to the third window, so a plain map lookup would
	// return the wrong start cohort for both a and b.
	ASSERT_EQ(q.w.cohortMap[0], w3->cohorts[0]);
	a->depParent = 0;
	b->depParent = 0;
	const struct {
		Cohort* child;
		uint64_t pos;
		bool span;
	} cases[] = {
	    {a, 0, false}, {a, SpanBoth, false}, {a, 0, true}, {b, SpanLeft, false}, {b, SpanRight, false},
	};
	int i = 0;
	for (const auto& k : cases) {
		ContextualTest t = withPos(k.pos);
		Cohort* own = k.child->parent->cohorts[0];
		// The own window start must be reached whatever the span settings, since no boundary is
		// crossed.
		DepParentIter up(k.child, &t, k.span);
		EXPECT_EQ(up.current, own) << "case " << i;
		DepAncestorIter all(k.child, &t, k.span);
		EXPECT_EQ(all.current, own) << "case " << i;
		++i;
	}
}

// One tree in one window, with the root 3 in the middle, so that descendents lie on both sides of
// it and the direction bits have something to choose between.
class Tree : public ::testing::Test {
protected:
	Queue q;
	SingleWindow* sw = q.window();
	std::vector<Cohort*> c = q.cohorts(sw, 6);  // 1..6

	// 3 has children 1 and 5; 1 has 2; 5 has 4 and 6.
	void SetUp() override {
		attach(c[0], c[2]);
		attach(c[4], c[2]);
		attach(c[1], c[0]);
		attach(c[3], c[4]);
		attach(c[5], c[4]);
	}
};

TEST_F(Tree, DescendentsOrderingAndDirection) {
	using namespace TestPos;
	// Descendents come in stream order, not tree order, and Rightmost reverses that. Leftward and
	// Rightward keep only those before or after the start, and Self adds the start. Leftward with
	// Rightmost therefore narrows 1 2 4 5 6 to 1 2 and delivers 2 1.
	const struct {
		uint64_t pos;
		Numbers expected;
	} cases[] = {
	    {0, {1, 2, 4, 5, 6}},
	    {Leftmost, {1, 2, 4, 5, 6}},
	    {Rightmost, {6, 5, 4, 2, 1}},
	    {Leftward, {1, 2}},
	    {Rightward, {4, 5, 6}},
	    {Leftward | Rightmost, {2, 1}},
	    {Self, {1, 2, 3, 4, 5, 6}},
	    {Self | Rightmost, {6, 5, 4, 3, 2, 1}},
	    {Self | Leftward, {1, 2, 3}},
	    {Self | Rightward, {3, 4, 5, 6}},
	};
	for (const auto& k : cases) {
		ContextualTest t = withPos(k.pos);
		DepDescendentIter it(c[2], &t, false);
		EXPECT_EQ(walk(it), k.expected) << k.pos;
	}
}

TEST_F(Tree, DescendentsOfALeaf) {
	ContextualTest self = withPos(TestPos::Self);
	DepDescendentIter it(c[1], &self, false);
	EXPECT_EQ(walk(it), Numbers{2});
	ContextualTest plain = withPos(0);
	// A reset drops the earlier collection, so the same iterator can go from one result to none
	// and back to 4 6.
	it.reset(c[1], &plain, false);
	EXPECT_EQ(it.current, nullptr);
	it.reset(c[4], &plain, false);
	EXPECT_EQ(walk(it), (Numbers{4, 6}));
	// Without a test nothing is delivered at all, whereas the topology iterators still give their
	// start cohort.
	it.reset(c[4], nullptr, false);
	EXPECT_EQ(it.current, nullptr);
}

TEST_F(Tree, AncestorsOrderingAndDirection) {
	using namespace TestPos;
	// Ancestors are sorted as well: the climb from 4 meets 5 before 3 but delivers 3 5. Leftward
	// and Rightward are judged from the start, so from 4 they keep 3 and 5 respectively. The root
	// has no parent and yields nothing unless Self is set.
	const struct {
		Cohort* start;
		uint64_t pos;
		Numbers expected;
	} cases[] = {
	    {c[3], 0, {3, 5}},
	    {c[3], Rightmost, {5, 3}},
	    {c[3], Self, {3, 4, 5}},
	    {c[3], Self | Rightmost, {5, 4, 3}},
	    {c[3], Leftward, {3}},
	    {c[3], Rightward, {5}},
	    {c[1], 0, {1, 3}},
	    {c[2], 0, {}},
	    {c[2], Self, {3}},
	};
	for (const auto& k : cases) {
		ContextualTest t = withPos(k.pos);
		DepAncestorIter it(k.start, &t, false);
		EXPECT_EQ(walk(it), k.expected) << k.start->globalNumber << " " << k.pos;
	}
}

TEST_F(Tree, LoopsEndTheCollection) {
	ContextualTest t = withPos(0);
	// The loop now runs 3, 1, 2 and back to 3. Each start is reached again through it and so
	// appears in its own result, although Self is not set.
	attach(c[2], c[1]);  // 3 becomes a child of 2, which descends from 3
	DepDescendentIter down(c[2], &t, false);
	EXPECT_EQ(walk(down), (Numbers{1, 2, 3, 4, 5, 6}));
	DepAncestorIter up(c[1], &t, false);
	EXPECT_EQ(walk(up), (Numbers{1, 2, 3}));
}

TEST(DepDescendentIter, ChildrenInOtherWindowsNeedSpanning) {
	using namespace TestPos;
	Queue q;
	auto [a, b] = q.twoWindows(2, 2);  // 1 2 | 3 4
	attach(a[1], a[0]);
	attach(b[0], a[0]);
	attach(b[1], b[0]);
	const struct {
		uint64_t pos;
		bool span;
		Numbers expected;
	} cases[] = {
	    {0, false, {2}},
	    {0, true, {2}},  // the iterator's own span flag is not consulted
	    {SpanLeft, false, {2}},
	    {SpanRight, false, {2, 3, 4}},
	    {SpanBoth, false, {2, 3, 4}},
	};
	for (const auto& k : cases) {
		ContextualTest t = withPos(k.pos);
		DepDescendentIter it(a[0], &t, k.span);
		EXPECT_EQ(walk(it), k.expected) << k.pos << " " << k.span;
	}
}

TEST(DepAncestorIter, ParentsInOtherWindowsArePassedNotCollected) {
	using namespace TestPos;
	Queue q;
	auto [a, b] = q.twoWindows(2, 2);  // 1 2 | 3 4
	// The chain climbs from 4 to 1 in the first window and back to 3 in the second. Without
	// spanning, 1 is left out of the result but the climb continues through it, so 3 is still
	// found. SpanLeft lets 1 in as well.
	attach(b[1], a[0]);
	attach(a[0], b[0]);
	ContextualTest plain = withPos(0);
	DepAncestorIter it(b[1], &plain, false);
	EXPECT_EQ(walk(it), Numbers{3});
	ContextualTest left = withPos(SpanLeft);
	it.reset(b[1], &left, false);
	EXPECT_EQ(walk(it), (Numbers{1, 3}));

	// A loop among cohorts the test may not reach ends the walk as well.
	attach(a[0], a[1]);
	// Cohort 4 still has 1 as its parent, and 1 and 2 now point at each other in the first window.
	// Neither may be collected, so the loop must be noticed even though the result stays empty.
	attach(a[1], a[0]);
	it.reset(b[1], &plain, false);
	EXPECT_EQ(it.current, nullptr);
}

TEST(CohortSetIter, DeliversReachableCohortsInStreamOrder) {
	using namespace TestPos;
	Queue q;
	auto [a, b] = q.twoWindows(3, 1);  // 1 2 3 | 4
	// A different object with the same number as a[0]. Being declared after q, it is destroyed
	// before the window it refers to.
	Cohort twin(a[0]->parent);
	twin.globalNumber = 1;
	const struct {
		uint64_t pos;
		bool span;
		Numbers expected;
	} cases[] = {
	    {0, false, {1, 3}},
	    {SpanLeft, false, {1, 3}},
	    {SpanRight, false, {1, 3, 4}},
	    {SpanBoth, false, {1, 3, 4}},
	    {0, true, {1, 3, 4}},
	};
	for (const auto& k : cases) {
		// The origin is cohort 2. Cohort 4 is delivered only when the test spans right or the
		// iterator's own flag is set; unlike DepDescendentIter, this iterator does honour that
		// flag.
		ContextualTest t = withPos(k.pos);
		CohortSetIter it(a[1], &t, k.span);
		EXPECT_EQ(it.origin, a[1]);
		// Added out of order and with a[0] twice, to check both the sorting and the dropping of
		// duplicates.
		for (Cohort* x : {b[0], a[2], a[0], a[0]}) {
			it.addCohort(x);
		}
		it.addCohort(&twin);
		// Three remain of the five added, so cohorts are told apart by number rather than by
		// address, and the first one added keeps its place.
		EXPECT_EQ(it.cohorts.size(), 3u);
		EXPECT_EQ(it.cohorts[0], a[0]);
		// The added cohorts are delivered only after an advance, so the iterator is stepped once
		// before the walk.
		++it;
		EXPECT_EQ(walk(it), k.expected) << k.pos << " " << k.span;
	}
}

TEST(ChildrenIterator, OffersTheChildrenAsOneGroup) {
	Queue q;
	SingleWindow* sw = q.window();
	auto c = q.cohorts(sw, 4);
	// Attached with 4 before 2, so the order 2 4 below comes from the iterator and not from the
	// order of linking.
	attach(c[3], c[0]);
	attach(c[1], c[0]);
	ContextualTest t = withPos(0);
	ChildrenIterator it(c[0], &t, false);
	EXPECT_EQ(it.count, 1);
	EXPECT_EQ(it.current, c[0]);
	ASSERT_NE(*it, nullptr);
	// The first dereference gives the group, a pointer to an iterator over the children, and the
	// second gives that iterator for the walk.
	EXPECT_EQ(walk(**it), (Numbers{2, 4}));
	++it;
	EXPECT_EQ(it.current, nullptr);
	EXPECT_EQ(*it, nullptr);
	EXPECT_TRUE(it == MultiCohortIterator(nullptr, nullptr, false));

	// A cohort without children offers no group at all, rather than an empty one.
	ChildrenIterator leaf(c[2], &t, false);
	EXPECT_EQ(leaf.current, nullptr);
	EXPECT_EQ(*leaf, nullptr);

	// The base class stands on its start cohort for a single step and then ends.
	MultiCohortIterator base(c[0], &t, false);
	EXPECT_EQ(base.current, c[0]);
	++base;
	EXPECT_EQ(base.current, nullptr);
}

}  // namespace
}  // namespace TRX
