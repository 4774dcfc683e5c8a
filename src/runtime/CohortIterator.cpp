// SPDX-License-Identifier: LGPL-3.0-or-later
#include "runtime/CohortIterator.hpp"

#include <algorithm>

#include "grammar/ContextualTest.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

// The cohort with global number n in the queue that `from` belongs to, or null.
Cohort* lookupCohort(const Cohort* from, uint32_t n) {
	if (from->parent == nullptr || from->parent->parent == nullptr) {
		return nullptr;
	}
	const auto& map = from->parent->parent->cohortMap;
	auto it = map.find(n);
	return it == map.end() ? nullptr : it->second;
}

// Parent 0 is the window-start cohort of c's own window; key 0 of the shared map names only the window
// being worked on, which for a cohort of a neighbouring window is the wrong one.
Cohort* lookupParent(const Cohort* c) {
	if (c->depParent == DEP_NO_PARENT) {
		return nullptr;
	}
	if (c->depParent == 0 && c->parent && !c->parent->cohorts.empty()) {
		return c->parent->cohorts.front();
	}
	return lookupCohort(c, c->depParent);
}

uint64_t posOf(const ContextualTest* test) {
	return test ? test->pos : 0;
}

// Keeps the collected cohorts on the side of the start cohort that the direction bits ask for,
// and adds the start cohort itself when the test includes it.
void narrowCollection(CohortSet& cohorts, Cohort* start, uint64_t pos) {
	auto& v = cohorts.elements;
	auto splitAt = [&v, start]() {
		return std::lower_bound(v.begin(), v.end(), start->globalNumber,
		                        [](const Cohort* c, uint32_t n) { return c->globalNumber < n; });
	};
	if (pos & TestPos::Leftward) {
		v.erase(splitAt(), v.end());
	}
	if (pos & TestPos::Rightward) {
		v.erase(v.begin(), splitAt());
	}
	if (pos & TestPos::Self) {
		cohorts.insert(start);
	}
}

// The cohort at a position of a collection, counted from its end when the test wants rightmost first.
Cohort* collectedAt(const CohortSet& cohorts, size_t position, uint64_t pos) {
	if (position >= cohorts.size()) {
		return nullptr;
	}
	if (pos & TestPos::Rightmost) {
		return cohorts[cohorts.size() - 1 - position];
	}
	return cohorts[position];
}

// One step along link (prev or next), passing over enclosed cohorts; a step into another window needs
// span or one of spanBits. Without a test there are no bits to steer by, so the walk ends instead of
// standing still.
void stepTopology(CohortIterator& it, Cohort* Cohort::*link, uint64_t spanBits) {
	if (it.current == nullptr) {
		return;
	}
	if (it.test == nullptr) {
		it.current = nullptr;
		return;
	}
	Cohort* c = it.current->*link;
	if (c && c->parent != it.current->parent && !it.span && !(it.test->pos & spanBits)) {
		c = nullptr;
	}
	while (c && (c->flags & CohortFlag::Enclosed)) {
		c = c->*link;
	}
	it.current = c;
}

}  // namespace

bool spanningAllows(const Cohort* origin, const Cohort* x, uint64_t pos) {
	if (x->parent == origin->parent) {
		return true;
	}
	if (x->parent == nullptr || origin->parent == nullptr) {
		return false;
	}
	if (x->parent->number < origin->parent->number) {
		return (pos & (TestPos::SpanLeft | TestPos::SpanBoth)) != 0;
	}
	if (x->parent->number > origin->parent->number) {
		return (pos & (TestPos::SpanRight | TestPos::SpanBoth)) != 0;
	}
	return false;
}

CohortIterator::CohortIterator(Cohort* start, const ContextualTest* test, bool span)
  : span(span)
  , current(start)
  , test(test) {
}

CohortIterator& CohortIterator::operator++() {
	current = nullptr;
	return *this;
}

void CohortIterator::reset(Cohort* start, const ContextualTest* test_, bool span_) {
	span = span_;
	current = start;
	test = test_;
}

TopologyLeftIter& TopologyLeftIter::operator++() {
	stepTopology(*this, &Cohort::prev, TestPos::SpanLeft | TestPos::SpanBoth);
	return *this;
}

TopologyRightIter& TopologyRightIter::operator++() {
	stepTopology(*this, &Cohort::next, TestPos::SpanRight | TestPos::SpanBoth);
	return *this;
}

DepParentIter::DepParentIter(Cohort* start, const ContextualTest* test, bool span)
  : CohortIterator(start, test, span) {
	DepParentIter::operator++();
}

void DepParentIter::reset(Cohort* start, const ContextualTest* test_, bool span_) {
	CohortIterator::reset(start, test_, span_);
	visited.clear();
	DepParentIter::operator++();
}

DepParentIter& DepParentIter::operator++() {
	if (current == nullptr) {
		return *this;
	}
	if (test == nullptr) {
		current = nullptr;
		return *this;
	}
	Cohort* p = lookupParent(current);
	if (p == nullptr || !visited.insert(p).second) {
		current = nullptr;
		return *this;
	}
	if (p->parent != current->parent && !span && !(test->pos & TestPos::SpanBoth) &&
	    !spanningAllows(current, p, test->pos)) {
		current = nullptr;
		return *this;
	}
	current = p;
	return *this;
}

DepDescendentIter::DepDescendentIter(Cohort* start, const ContextualTest* test, bool span)
  : CohortIterator(start, test, span) {
	DepDescendentIter::reset(start, test, span);
}

void DepDescendentIter::reset(Cohort* start, const ContextualTest* test_, bool span_) {
	CohortIterator::reset(start, test_, span_);
	cohorts.clear();
	pending.clear();
	position = 0;
	if (start == nullptr || test == nullptr) {
		current = nullptr;
		return;
	}
	const uint64_t pos = test->pos;
	auto collectChildren = [this, start, pos](const Cohort* of) {
		for (uint32_t n : of->depChildren) {
			Cohort* child = lookupCohort(start, n);
			if (child && spanningAllows(start, child, pos) && cohorts.insert(child).second) {
				pending.push_back(child);
			}
		}
	};
	collectChildren(start);
	// Each cohort enters `pending` once, when it is first collected, so loops in the tree end.
	for (size_t i = 0; i < pending.size(); ++i) {
		collectChildren(pending[i]);
	}
	narrowCollection(cohorts, start, pos);
	current = collectedAt(cohorts, position, pos);
}

DepDescendentIter& DepDescendentIter::operator++() {
	if (current == nullptr) {
		return *this;
	}
	current = collectedAt(cohorts, ++position, posOf(test));
	return *this;
}

DepAncestorIter::DepAncestorIter(Cohort* start, const ContextualTest* test, bool span)
  : CohortIterator(start, test, span) {
	DepAncestorIter::reset(start, test, span);
}

void DepAncestorIter::reset(Cohort* start, const ContextualTest* test_, bool span_) {
	CohortIterator::reset(start, test_, span_);
	cohorts.clear();
	walked.clear();
	position = 0;
	if (start == nullptr || test == nullptr) {
		current = nullptr;
		return;
	}
	const uint64_t pos = test->pos;
	// A parent in a window the test may not reach is passed over, not collected; the walk goes on above it.
	for (Cohort* p = lookupParent(start); p && walked.insert(p).second; p = lookupParent(p)) {
		if (spanningAllows(start, p, pos)) {
			cohorts.insert(p);
		}
	}
	narrowCollection(cohorts, start, pos);
	current = collectedAt(cohorts, position, pos);
}

DepAncestorIter& DepAncestorIter::operator++() {
	if (current == nullptr) {
		return *this;
	}
	current = collectedAt(cohorts, ++position, posOf(test));
	return *this;
}

CohortSetIter::CohortSetIter(Cohort* start, const ContextualTest* test, bool span)
  : CohortIterator(start, test, span)
  , origin(start) {
}

void CohortSetIter::addCohort(Cohort* cohort) {
	cohorts.insert(cohort);
	position = 0;
}

// Moves past the cohort it delivers, so that repeated steps walk the whole collection.
CohortSetIter& CohortSetIter::operator++() {
	current = nullptr;
	if (origin == nullptr || test == nullptr) {
		return *this;
	}
	const uint64_t pos = test->pos;
	while (position < cohorts.size()) {
		Cohort* c = cohorts[position++];
		if (span || (pos & TestPos::SpanBoth) || spanningAllows(origin, c, pos)) {
			current = c;
			return *this;
		}
	}
	return *this;
}

MultiCohortIterator::MultiCohortIterator(Cohort* start, const ContextualTest* test, bool span)
  : span(span)
  , current(start)
  , test(test) {
}

MultiCohortIterator::~MultiCohortIterator() {
	delete subIterator;
}

MultiCohortIterator& MultiCohortIterator::operator++() {
	current = nullptr;
	return *this;
}

ChildrenIterator::ChildrenIterator(Cohort* start, const ContextualTest* test, bool span)
  : MultiCohortIterator(start, test, span) {
	ChildrenIterator::operator++();
}

ChildrenIterator& ChildrenIterator::operator++() {
	delete subIterator;
	subIterator = nullptr;
	++count;
	cohorts.clear();
	if (current == nullptr || count > 1 || current->depChildren.empty()) {
		current = nullptr;
		return *this;
	}
	auto* children = new CohortSetIter(current, test, span);
	for (uint32_t n : current->depChildren) {
		if (Cohort* child = lookupCohort(current, n)) {
			cohorts.insert(child);
			children->addCohort(child);
		}
	}
	++*children;
	subIterator = children;
	return *this;
}

}  // namespace TRX
