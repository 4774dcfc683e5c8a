// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "runtime/Cohort.hpp"

namespace TRX {

class ContextualTest;

// Whether cohort x may be reached from origin under the window-spanning bits of a test position:
// always within the origin's window, to earlier windows with SpanLeft or SpanBoth, to later ones
// with SpanRight or SpanBoth.
bool spanningAllows(const Cohort* origin, const Cohort* x, uint64_t pos);

// Visits the start cohort only; the kinds below walk further. Exhausted when current is null.
class CohortIterator {
public:
	using iterator_category = std::input_iterator_tag;
	using value_type = Cohort*;
	using difference_type = std::ptrdiff_t;
	using pointer = Cohort**;
	using reference = Cohort*;

	bool span = false;
	Cohort* current = nullptr;
	const ContextualTest* test = nullptr;

	explicit CohortIterator(Cohort* start = nullptr, const ContextualTest* test = nullptr, bool span = false);
	virtual ~CohortIterator() = default;
	virtual CohortIterator& operator++();
	virtual void reset(Cohort* start, const ContextualTest* test, bool span);

	Cohort* operator*() const {
		return current;
	}

	bool operator==(const CohortIterator& other) const {
		return current == other.current;
	}
};

// Steps along Cohort.prev, passing over enclosed cohorts.
class TopologyLeftIter : public CohortIterator {
public:
	using CohortIterator::CohortIterator;
	TopologyLeftIter& operator++() override;
};

// Steps along Cohort.next, passing over enclosed cohorts.
class TopologyRightIter : public CohortIterator {
public:
	using CohortIterator::CohortIterator;
	TopologyRightIter& operator++() override;
};

// Walks up the dependency tree one parent at a time, starting with the start cohort's parent.
class DepParentIter : public CohortIterator {
public:
	// Cohorts already delivered, so that a loop in the tree ends the walk. Holding the delivered cohorts
	// rather than the ones stepped from lets a loop A -> B -> A deliver both B and A before it ends.
	CohortSet visited;

	explicit DepParentIter(Cohort* start = nullptr, const ContextualTest* test = nullptr, bool span = false);
	DepParentIter& operator++() override;
	void reset(Cohort* start, const ContextualTest* test, bool span) override;
};

// All dependency descendants of the start cohort, collected once by reset and then delivered in order.
class DepDescendentIter : public CohortIterator {
public:
	CohortSet cohorts;
	size_t position = 0;
	// Work list of the closure; kept as a member so that a pooled iterator does not allocate again.
	CohortVector pending;

	explicit DepDescendentIter(Cohort* start = nullptr, const ContextualTest* test = nullptr, bool span = false);
	DepDescendentIter& operator++() override;
	void reset(Cohort* start, const ContextualTest* test, bool span) override;
};

// All dependency ancestors of the start cohort, collected once by reset and then delivered in order.
class DepAncestorIter : public CohortIterator {
public:
	CohortSet cohorts;
	size_t position = 0;
	// Every cohort the upward walk has passed, collected or not, so that a loop ends the walk.
	CohortSet walked;

	explicit DepAncestorIter(Cohort* start = nullptr, const ContextualTest* test = nullptr, bool span = false);
	DepAncestorIter& operator++() override;
	void reset(Cohort* start, const ContextualTest* test, bool span) override;
};

// Delivers the cohorts given to addCohort in stream order; each operator++ delivers the next one that
// the origin may reach, so a loop is `for (++it; *it; ++it)`.
class CohortSetIter : public CohortIterator {
public:
	Cohort* origin = nullptr;
	CohortSet cohorts;
	size_t position = 0;

	explicit CohortSetIter(Cohort* start = nullptr, const ContextualTest* test = nullptr, bool span = false);
	CohortSetIter& operator++() override;
	void addCohort(Cohort* cohort);
};

// Iterates over groups of cohorts; each step offers one group through its own sub-iterator.
class MultiCohortIterator {
public:
	bool span = false;
	Cohort* current = nullptr;
	const ContextualTest* test = nullptr;
	CohortSet cohorts;
	CohortIterator* subIterator = nullptr;

	explicit MultiCohortIterator(Cohort* start = nullptr, const ContextualTest* test = nullptr, bool span = false);
	MultiCohortIterator(const MultiCohortIterator&) = delete;
	MultiCohortIterator& operator=(const MultiCohortIterator&) = delete;
	virtual ~MultiCohortIterator();
	virtual MultiCohortIterator& operator++();

	CohortIterator* operator*() const {
		return subIterator;
	}

	bool operator==(const MultiCohortIterator& other) const {
		return current == other.current;
	}
};

// One group: the dependency children of the start cohort, offered right after construction through a
// CohortSetIter; the next step ends the iteration.
class ChildrenIterator : public MultiCohortIterator {
public:
	int32_t count = 0;

	explicit ChildrenIterator(Cohort* start = nullptr, const ContextualTest* test = nullptr, bool span = false);
	ChildrenIterator& operator++() override;
};

}  // namespace TRX
