// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/ContextRunner.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/ustdio.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/RunStatistics.hpp"
#include "apply/SetMatcher.hpp"
#include "base/Error.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "base/messages.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/CohortIterator.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

// Result bits of runSingleTest.
constexpr uint8_t TEST_STOP = 0x1;
constexpr uint8_t TEST_BARRIER = 0x2;

constexpr uint64_t SCAN_BITS = TestPos::Scan | TestPos::ScanAll;
constexpr uint64_t DIRECTION_BITS = TestPos::Leftward | TestPos::Rightward | TestPos::Leftmost | TestPos::Rightmost;
constexpr uint64_t SPAN_LEFT_BITS = TestPos::SpanLeft | TestPos::SpanBoth;
constexpr uint64_t SPAN_RIGHT_BITS = TestPos::SpanRight | TestPos::SpanBoth;

Cohort* cohortByNumber(const GrammarApplicator& ga, uint32_t number) {
	const auto& map = ga.window->cohortMap;
	auto it = map.find(number);
	return it == map.end() ? nullptr : it->second;
}

Cohort* windowStart(SingleWindow* window) {
	if (window == nullptr || window->cohorts.empty()) {
		return nullptr;
	}
	return window->cohorts.front();
}

// Whether the cohort an overridden template stopped at lies where the referring test's offset asks.
bool placementHolds(const ContextualTest& referrer, const SingleWindow* window, uint32_t position, const Cohort* d2) {
	if (d2 == nullptr || referrer.offset == 0) {
		return true;
	}
	const int64_t diff = static_cast<int64_t>(d2->localNumber) - static_cast<int64_t>(position);
	if (!(referrer.pos & (TestPos::Absolute | SCAN_BITS))) {
		if (d2->parent != window || diff != referrer.offset) {
			return false;
		}
	}
	if (!(referrer.pos & TestPos::PassOrigin)) {
		if ((diff >= 0 && referrer.offset < 0) || (diff <= 0 && referrer.offset > 0)) {
			return false;
		}
	}
	return true;
}

// The candidates of a dependency test in the order they are tried: the children list itself, or,
// with a direction bit, the part of it on one side of the start cohort with the start cohort's own
// number merged in, walked forwards or backwards. Elements are computed by position, nothing is copied.
class DependencyCandidates {
public:
	DependencyCandidates(const sorted_vector<uint32_t>& list, uint32_t self, uint64_t pos)
	  : list(list)
	  , self(self)
	  , hi(list.size()) {
		if (!(pos & DIRECTION_BITS)) {
			return;
		}
		const auto& v = list.elements;
		const size_t split = static_cast<size_t>(std::lower_bound(v.begin(), v.end(), self) - v.begin());
		if (pos & TestPos::Leftward) {
			hi = std::min(hi, split);
		}
		if (pos & TestPos::Rightward) {
			lo = std::max(lo, split);
		}
		hi = std::max(lo, hi);
		if (pos & TestPos::Self) {
			const size_t at = std::clamp(split, lo, hi);
			insertSelf = !(at < hi && v[at] == self);
			selfIndex = at - lo;
		}
		reverse = (pos & TestPos::Rightmost) != 0;
	}

	size_t size() const {
		return hi - lo + (insertSelf ? 1 : 0);
	}

	uint32_t operator[](size_t i) const {
		if (reverse) {
			i = size() - 1 - i;
		}
		if (!insertSelf || i < selfIndex) {
			return list[lo + i];
		}
		if (i == selfIndex) {
			return self;
		}
		return list[lo + i - 1];
	}

private:
	const sorted_vector<uint32_t>& list;
	uint32_t self;
	size_t lo = 0;
	size_t hi;
	bool insertSelf = false;
	size_t selfIndex = 0;
	bool reverse = false;
};

// The relation candidates of a test, visited in ascending global-number order without collecting
// them: each step looks for the smallest known target above the previous one.
class RelationCandidates {
public:
	RelationCandidates(const GrammarApplicator& ga, Cohort* start, const ContextualTest& test)
	  : ga(ga)
	  , start(start)
	  , pos(test.pos) {
		if (test.relation == ga.grammar->tagAny) {
			all = true;
			return;
		}
		auto it = start->relations.find(test.relation);
		if (it != start->relations.end()) {
			one = &it->second;
		}
	}

	// The next candidate after the one with global number `after` (-1 for the first), or null.
	Cohort* next(int64_t after) const {
		best = std::numeric_limits<int64_t>::max();
		bestCohort = nullptr;
		if (all) {
			for (const auto& kv : start->relations) {
				consider(kv.second, after);
			}
		}
		else if (one) {
			consider(*one, after);
		}
		const int64_t self = start->globalNumber;
		if ((pos & TestPos::Self) && self > after && self < best) {
			best = self;
			bestCohort = start;
		}
		return bestCohort;
	}

private:
	void consider(const sorted_vector<uint32_t>& targets, int64_t after) const {
		const auto& v = targets.elements;
		auto it = after < 0 ? v.begin() : std::upper_bound(v.begin(), v.end(), static_cast<uint32_t>(after));
		const uint32_t self = start->globalNumber;
		for (; it != v.end(); ++it) {
			const uint32_t n = *it;
			if (static_cast<int64_t>(n) >= best || ((pos & TestPos::Leftward) && n >= self)) {
				return;
			}
			if ((pos & TestPos::Rightward) && n < self) {
				continue;
			}
			if (Cohort* x = cohortByNumber(ga, n)) {
				best = n;
				bestCohort = x;
				return;
			}
		}
	}

	const GrammarApplicator& ga;
	Cohort* start;
	uint64_t pos;
	bool all = false;
	const sorted_vector<uint32_t>* one = nullptr;
	mutable int64_t best = 0;
	mutable Cohort* bestCohort = nullptr;
};

// The verdict over the candidates of a dependency or relation test, tried in turn: under ALL every
// candidate must hold and the last one is the result; otherwise the first that holds is.
class CandidateVerdict {
public:
	explicit CandidateVerdict(uint64_t pos)
	  : all((pos & TestPos::All) != 0) {
	}

	// Takes a candidate's outcome; false when that decides the test, found() then being the result.
	bool goesOn(Cohort* candidate, bool held) {
		if (all) {
			result = held ? candidate : nullptr;
			return held;
		}
		if (held) {
			result = candidate;
		}
		return !held;
	}

	Cohort* found() const {
		return result;
	}

	const bool all;

private:
	Cohort* result = nullptr;
};

// One side of a two-way scan: the window it is in and the index it tries next.
struct ScanSide {
	SingleWindow* window = nullptr;
	int32_t index = 0;
	bool done = false;
};

// Moves a left side past index 0 into the previous window when spanning allows it.
void settleLeft(ScanSide& side, bool span) {
	if (side.index >= 0) {
		return;
	}
	SingleWindow* prev = side.window->previous;
	if (!span || prev == nullptr || prev->cohorts.empty()) {
		side.done = true;
		return;
	}
	side.window = prev;
	side.index = static_cast<int32_t>(prev->cohorts.size()) - 1;
}

// Moves a right side past the last cohort into the next window when spanning allows it.
void settleRight(ScanSide& side, bool span) {
	if (side.index < static_cast<int32_t>(side.window->cohorts.size())) {
		return;
	}
	SingleWindow* next = side.window->next;
	if (!span || next == nullptr || next->cohorts.empty()) {
		side.done = true;
		return;
	}
	side.window = next;
	side.index = 0;
}

}  // namespace

Cohort* getCohortInWindow(SingleWindow*& window, uint32_t position, const ContextualTest* test, int32_t& index) {
	// A grammar may write any offset; past the end of the range it points nowhere, so it saturates.
	const int64_t target = static_cast<int64_t>(position) + test->offset;
	index = static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX));
	if (window == nullptr) {
		return nullptr;
	}
	if (test->pos & TestPos::Absolute) {
		index = test->offset >= 0 ? test->offset : test->offset + static_cast<int32_t>(window->cohorts.size());
	}
	if (index < 0) {
		// However far left the offset points, the previous window is entered at its last cohort.
		if (!(test->pos & SPAN_LEFT_BITS) || window->previous == nullptr) {
			return nullptr;
		}
		window = window->previous;
		index = static_cast<int32_t>(window->cohorts.size()) - 1;
		return index < 0 ? nullptr : window->cohorts[static_cast<size_t>(index)];
	}
	if (index >= static_cast<int32_t>(window->cohorts.size()) && (test->pos & SPAN_RIGHT_BITS) && window->next) {
		window = window->next;
		index = 0;
	}
	if (index >= static_cast<int32_t>(window->cohorts.size())) {
		return nullptr;
	}
	return window->cohorts[static_cast<size_t>(index)];
}

Cohort* ContextRunner::runSingleTest(Cohort* c, const ContextualTest* test, uint8_t& bits, bool* result, Cohort** deep,
                                     Cohort* origin) {
	const size_t captures = matcher.regexpMatches.size();
	const uint64_t pos = test->pos;
	if (pos & TestPos::MarkSet) {
		matcher.mark = c;
	}
	if (pos & TestPos::Attach) {
		matcher.attachTo = c;
	}
	if (deep) {
		*deep = c;
	}

	// A test without a target set has nothing a cohort could match, so it never matches.
	bool normal = false;
	// Tested together: most tests have neither.
	if (pos & (TestPos::Careful | TestPos::TriedReading)) {
		// One reading is looked at, so careful and normal are alike.
		if (pos & TestPos::TriedReading) {
			normal = test->target && matcher.doesSetMatchTriedReading(*c, *test);
			*result = normal;
		}
		else {
			*result = test->target && matcher.doesSetMatchCohortCareful(*c, test->target, test, pos);
			normal = *result || (test->target && matcher.doesSetMatchCohortNormal(*c, test->target, test, pos));
		}
	}
	else {
		normal = test->target && matcher.doesSetMatchCohortNormal(*c, test->target, test, pos);
		*result = normal;
	}

	// Offsets and scans may not land on the origin, unless it is a window-start cohort.
	if (origin && (test->offset != 0 || (pos & SCAN_BITS)) && c == origin && origin->localNumber != 0) {
		*result = false;
		bits |= TEST_STOP;
	}
	if (pos & TestPos::Not) {
		*result = !*result;
	}
	if (*result && test->linked) {
		const ContextualTest* linked = test->linked;
		Cohort* linkedOrigin = (linked->pos & TestPos::NoPassOrigin) ? c : origin;
		*result = c->parent && runContextualTest(c->parent, c->localNumber, linked, deep, linkedOrigin) != nullptr;
	}

	if (!(pos & (SCAN_BITS | TestPos::Self)) || ((pos & TestPos::Scan) && normal)) {
		bits |= TEST_STOP;
	}
	if (test->barrier && matcher.doesSetMatchCohortNormal(*c, test->barrier, test, pos & ~TestPos::Careful)) {
		barrierHit = true;
		bits |= TEST_STOP | TEST_BARRIER;
	}
	if (test->cbarrier && matcher.doesSetMatchCohortCareful(*c, test->cbarrier, test, pos | TestPos::Careful)) {
		barrierHit = true;
		bits |= TEST_STOP | TEST_BARRIER;
	}
	if (normal && *result) {
		bits |= TEST_STOP;
	}
	if (!*result) {
		matcher.dropCapturesFrom(captures);
	}
	return c;
}

Cohort* ContextRunner::runSingleTest(SingleWindow* window, uint32_t index, const ContextualTest* test, uint8_t& bits,
                                     bool* result, Cohort** deep, Cohort* origin) {
	if (window == nullptr || index >= window->cohorts.size()) {
		bits |= TEST_STOP;
		*result = false;
		return nullptr;
	}
	return runSingleTest(window->cohorts[index], test, bits, result, deep, origin);
}


namespace {

// Where an evaluation ended: the cohort found (may be null), whether the test held, and the window
// it ended in.
struct Outcome {
	Cohort* found = nullptr;
	bool result = false;
	SingleWindow* window = nullptr;
};

// Walks an iterator from the start of a test, trying each cohort it delivers (Self first when the
// iterator does not deliver the start cohort itself).
void iterateTest(ContextRunner& runner, CohortIterator& it, Outcome& out, int32_t index, Cohort* found,
                 const Cohort* start, const ContextualTest* test, Cohort** deep, Cohort* origin) {
	const uint64_t pos = test->pos;
	it.reset(found, test, runner.applicator().alwaysSpan);
	uint8_t bits = 0;
	bool result = false;
	size_t tried = 0;
	Cohort* last = nullptr;

	const bool plainParent = (pos & TestPos::DepParent) && !(pos & TestPos::DepGlob);
	if ((pos & TestPos::Self) && (!(pos & DIRECTION_BITS) || plainParent)) {
		last = runner.runSingleTest(out.window, static_cast<uint32_t>(index), test, bits, &result, deep, origin);
		++tried;
		// The start cohort is one of the cohorts visited, so ALL and NONE judge it as they judge the others.
		if (((pos & TestPos::All) && !result) || ((pos & TestPos::None) && result)) {
			last = nullptr;
			bits |= TEST_STOP;
		}
	}
	if (!(bits & TEST_STOP)) {
		// Directions are measured from the cohort the test is taken from, not from where an offset led:
		// a topology walk delivers that cohort first and could never be left or right of itself.
		const Cohort* previous = start;
		for (; it.current; ++it) {
			Cohort* x = it.current;
			if ((pos & TestPos::Leftward) && !(x->globalNumber < previous->globalNumber)) {
				last = nullptr;
				break;
			}
			if ((pos & TestPos::Rightward) && !(x->globalNumber > previous->globalNumber)) {
				last = nullptr;
				break;
			}
			runner.runSingleTest(x, test, bits, &result, deep, origin);
			last = x;
			++tried;
			if (((pos & TestPos::All) && !result) || ((pos & TestPos::None) && result)) {
				last = nullptr;
				break;
			}
			if (bits & TEST_STOP) {
				break;
			}
			previous = x;
		}
	}
	if (tried == 0) {
		result = false;
	}
	if (!result && (pos & TestPos::None)) {
		out.found = found;
		out.result = true;
		return;
	}
	out.found = last;
	out.result = result;
}

// Scans outward from the start cohort on both sides at once, nearest cohorts first, left before right.
void twoWayScan(ContextRunner& runner, Outcome& out, int32_t index, Cohort* found, const ContextualTest* test, Cohort** deep,
                Cohort* origin) {
	const uint64_t pos = test->pos;
	const bool spanLeft = runner.applicator().alwaysSpan || (pos & SPAN_LEFT_BITS);
	const bool spanRight = runner.applicator().alwaysSpan || (pos & SPAN_RIGHT_BITS);
	out.found = nullptr;
	out.result = false;
	if (pos & TestPos::Self) {
		uint8_t bits = 0;
		runner.runSingleTest(found, test, bits, &out.result, deep, origin);
		out.found = found;
		if (out.result && (bits & TEST_STOP)) {
			return;
		}
	}
	ScanSide left{out.window, index - 1};
	ScanSide right{out.window, index + 1};
	settleLeft(left, spanLeft);
	settleRight(right, spanRight);
	while (!left.done || !right.done) {
		for (ScanSide* side : {&left, &right}) {
			if (side->done) {
				continue;
			}
			Cohort* c = side->window->cohorts[static_cast<size_t>(side->index)];
			uint8_t bits = 0;
			runner.runSingleTest(c, test, bits, &out.result, deep, origin);
			out.found = c;
			if (bits & TEST_STOP) {
				// A hit ends the scan; so does a stop under NOT, which means the forbidden set was seen.
				if (out.result || (pos & TestPos::Not)) {
					return;
				}
				side->done = true;
				continue;
			}
			if (side == &left) {
				--left.index;
				settleLeft(left, spanLeft);
			}
			else {
				++right.index;
				settleRight(right, spanRight);
			}
		}
	}
}

// A test with its own position: find the start cohort, then hand it to the walk its bits ask for.
Outcome positionalTest(ContextRunner& runner, SingleWindow* window, uint32_t position, const ContextualTest* test,
                       Cohort** deep, Cohort* origin) {
	Outcome out;
	out.window = window;
	const Cohort* start = (window && position < window->cohorts.size()) ? window->cohorts[position] : nullptr;
	int32_t index = 0;
	Cohort* found = getCohortInWindow(out.window, position, test, index);
	if (found == nullptr) {
		return out;
	}
	if (start == nullptr) {
		start = found;
	}
	const uint64_t pos = test->pos;
	if (pos & TestPos::PassOrigin) {
		origin = windowStart(out.window);
	}
	if (deep) {
		*deep = found;
	}

	IteratorPool& pool = runner.iterators;
	CohortIterator* it = nullptr;
	if ((pos & TestPos::DepParent) && (pos & TestPos::DepGlob)) {
		it = &pool.take<DepAncestorIter>(IteratorPool::ITER_DEP_ANCESTOR);
	}
	else if (pos & TestPos::DepParent) {
		it = &pool.take<DepParentIter>(IteratorPool::ITER_DEP_PARENT);
	}
	else if (pos & TestPos::DepGlob) {
		it = &pool.take<DepDescendentIter>(IteratorPool::ITER_DEP_DESCENDENT);
	}
	else if ((pos & (TestPos::DepChild | TestPos::DepSibling)) ||
	         ((pos & TestPos::Relation) && !(pos & (TestPos::EnclLeft | TestPos::EnclRight)))) {
		// An enclosure edge outranks a relation when a position carries both.
		Cohort* r = (pos & (TestPos::DepChild | TestPos::DepSibling))
		              ? runner.runDependencyTest(out.window, found, test, deep, origin, nullptr)
		              : runner.runRelationTest(out.window, found, test, deep, origin);
		out.result = (r != nullptr) != ((pos & TestPos::None) != 0);
		out.found = r ? r : found;
		if (r) {
			out.window = r->parent;
		}
		return out;
	}
	else if (pos & (TestPos::EnclLeft | TestPos::EnclRight)) {
		Cohort* r = runner.runParenthesisTest(out.window, found, test, deep, origin);
		out.result = r != nullptr;
		out.found = r ? r : found;
		return out;
	}
	else if (test->offset < 0) {
		it = &pool.take<TopologyLeftIter>(IteratorPool::ITER_TOPOLOGY_LEFT);
	}
	else if (test->offset > 0) {
		it = &pool.take<TopologyRightIter>(IteratorPool::ITER_TOPOLOGY_RIGHT);
	}
	else if (!(pos & SCAN_BITS)) {
		it = &pool.take<CohortIterator>(IteratorPool::ITER_PLAIN);
	}
	else {
		twoWayScan(runner, out, index, found, test, deep, origin);
		return out;
	}
	iterateTest(runner, *it, out, index, found, start, test, deep, origin);
	return out;
}

// Fields of a template or alternative that a referring test may override, and that it gets back.
constexpr uint64_t TEMPLATE_DROPPED = TestPos::MarkJump | TestPos::Not | TestPos::Negate;

// A test that refers to a template: evaluate the template (under the referring test's position when
// it overrides), then the referring test's own LINK from where the template ended.
Cohort* templateTest(ContextRunner& runner, SingleWindow* window, uint32_t position, const ContextualTest* test,
                     Cohort** deep, Cohort* origin) {
	Cohort* d2 = nullptr;
	const bool overrides = (test->pos & TestPos::TmplOverride) != 0;
	const ContextualTest* tmpl = overrides ? &runner.overridden(*test->tmpl, *test, TEMPLATE_DROPPED) : test->tmpl;
	Cohort* r = runner.runContextualTest(window, position, tmpl, &d2, origin);
	if (overrides && !placementHolds(*test, window, position, d2)) {
		r = nullptr;
	}
	if (r && d2 && test->linked) {
		r = runner.runContextualTest(d2->parent, d2->localNumber, test->linked, &d2, origin);
	}
	if (deep) {
		*deep = d2;
	}
	return r;
}

// An OR-list: the first alternative that holds decides; its LINK failing does not try the next one.
Cohort* alternativesTest(ContextRunner& runner, SingleWindow* window, uint32_t position, const ContextualTest* test,
                         Cohort** deep, Cohort* origin) {
	Cohort* d2 = nullptr;
	Cohort* r = nullptr;
	const bool overrides = (test->pos & TestPos::TmplOverride) != 0;
	for (const ContextualTest* alternative : test->ors) {
		d2 = nullptr;
		if (overrides) {
			alternative = &runner.overridden(*alternative, *test, TEMPLATE_DROPPED | TestPos::TmplOverride);
		}
		runner.forgetVisited();
		r = runner.runContextualTest(window, position, alternative, &d2, origin);
		if (overrides && !placementHolds(*test, window, position, d2)) {
			r = nullptr;
		}
		if (r == nullptr) {
			continue;
		}
		if (d2 && test->linked) {
			r = runner.runContextualTest(d2->parent, d2->localNumber, test->linked, &d2, origin);
		}
		break;
	}
	if (deep) {
		*deep = d2;
	}
	return r;
}

}  // namespace

// A template reference being evaluated, linked to the one it is nested in.
struct ContextRunner::ActiveTemplate {
	const ContextualTest* test;
	const SingleWindow* window;
	uint32_t position;
	const ActiveTemplate* outer;
};

// Enters a template reference for the time of its evaluation. A grammar may make a template refer to
// itself through T:, directly or through other templates; coming back to the same reference at the
// same cohort would then recurse without end, so such a re-entry is refused and counts as no match.
class ContextRunner::TemplateEntry {
public:
	TemplateEntry(const ActiveTemplate*& chain, const ContextualTest* test, const SingleWindow* window,
	              uint32_t position)
	  : chain(chain)
	  , entry{test, window, position, chain} {
		for (const ActiveTemplate* a = entry.outer; a; a = a->outer) {
			if (a->test == test && a->window == window && a->position == position) {
				return;
			}
		}
		chain = &entry;
		entered = true;
	}
	~TemplateEntry() {
		if (entered) {
			chain = entry.outer;
		}
	}
	TemplateEntry(const TemplateEntry&) = delete;
	TemplateEntry& operator=(const TemplateEntry&) = delete;

	bool entered = false;

private:
	const ActiveTemplate*& chain;
	ActiveTemplate entry;
};

ContextRunner::ContextRunner(GrammarApplicator& applicator)
  : ga(applicator)
  , matcher(applicator.setMatcher())
  , stats(applicator.runStatistics()) {
}

void ContextRunner::forgetGrammar() {
	variants.clear();
}

const ContextualTest& ContextRunner::overridden(const ContextualTest& target, const ContextualTest& referrer,
                                                uint64_t dropped) {
	auto& copy = variants[{&target, &referrer}];
	if (!copy) {
		copy = std::make_unique<ContextualTest>(target);
		copy->pos = referrer.pos & ~dropped;
		copy->offset = referrer.offset;
		if (referrer.barrier) {
			copy->barrier = referrer.barrier;
		}
		if (referrer.cbarrier) {
			copy->cbarrier = referrer.cbarrier;
		}
		// An offset that is not itself a scan is found by scanning; placementHolds then checks the distance.
		if (referrer.offset != 0 && !(referrer.pos & (TestPos::Absolute | SCAN_BITS))) {
			copy->pos |= TestPos::ScanAll;
		}
	}
	return *copy;
}

const ContextualTest& ContextRunner::stepped(const ContextualTest& target) {
	if (target.offset == 0) {
		return target;
	}
	auto& copy = variants[{&target, nullptr}];
	if (!copy) {
		copy = std::make_unique<ContextualTest>(target);
		copy->offset = target.offset > 0 ? 1 : -1;
	}
	return *copy;
}

void ContextRunner::startTest() {
	iterators.start();
	depVisited.clear();
}

void ContextRunner::forgetVisited() {
	depVisited.clear();
}

Cohort* ContextRunner::runContextualTest(SingleWindow* window, uint32_t position, const ContextualTest* test,
                                         Cohort** deep, Cohort* origin) {
	if (test->pos & TestPos::Unknown) {
		fail("Error: Contextual tests with position '?' cannot be used directly. Provide an override position.\n");
	}
	const uint64_t ticks = ga.statistics ? GrammarApplicator::getTicks() : 0;

	const Cohort* mark = matcher.mark;
	if ((test->pos & TestPos::MarkJump) && mark && mark->parent) {
		window = mark->parent;
		position = mark->localNumber;
	}
	if (const uint32_t n = TestPos::contextCohortOf(test->pos)) {
		// Outside a WITH block, or where its test found no cohort, there is nowhere to start.
		const Cohort* start = matcher.contextCohort(n);
		if (!start) {
			return nullptr;
		}
		window = start->parent;
		position = start->localNumber;
	}

	Outcome out;
	out.window = window;
	if (test->tmpl || !test->ors.empty()) {
		const TemplateEntry entry(activeTemplates, test, window, position);
		if (!entry.entered) {
			out.found = nullptr;
		}
		else if (test->tmpl) {
			out.found = templateTest(*this, window, position, test, deep, origin);
		}
		else {
			out.found = alternativesTest(*this, window, position, test, deep, origin);
		}
		// Finding a cohort is success; NOT in front of a template reference inverts it.
		out.result = (out.found != nullptr) != ((test->pos & TestPos::Not) != 0);
	}
	else {
		out = positionalTest(*this, window, position, test, deep, origin);
		// A missing cohort at the tested position satisfies a NOT test that links nowhere.
		if (out.found == nullptr) {
			out.result = (test->pos & TestPos::Not) && test->linked == nullptr;
		}
	}
	if (test->pos & TestPos::Negate) {
		out.result = !out.result;
	}

	RunStatistics::Counts& counts = stats.test(test->number);
	++(out.result ? counts.numMatch : counts.numFail);
	if (ga.statistics) {
		counts.totalTime += static_cast<double>(GrammarApplicator::getTicks() - ticks);
	}

	if (!out.result) {
		return nullptr;
	}
	return out.found ? out.found : windowStart(out.window);
}

// The cohorts a dependency position names: c's children, or its siblings (the children of its
// parent, or of the window-start cohort for a cohort at the root). Null when there are none to walk.
const sorted_vector<uint32_t>* ContextRunner::dependencyList(const Cohort& c, uint64_t pos) {
	if (pos & TestPos::DepChild) {
		return &c.depChildren;
	}
	if (c.depParent == 0) {
		Cohort* root = c.parent ? windowStart(c.parent) : nullptr;
		return root ? &root->depChildren : nullptr;
	}
	Cohort* parent = cohortByNumber(ga, c.depParent);
	if (parent == nullptr || parent->depChildren.empty()) {
		if (ga.verbosityLevel) {
			ga.warn("Warning: Cohort %u (parent %u) did not have any siblings.\n", c.depSelf,
			        c.depParent);
		}
		return nullptr;
	}
	return &parent->depChildren;
}

Cohort* ContextRunner::runDependencyTest(SingleWindow*, Cohort* c, const ContextualTest* test, Cohort** deep,
                                         Cohort* origin, const Cohort* self) {
	if (self == c) {
		return nullptr;
	}
	if (self == nullptr) {
		self = c;
	}
	const uint64_t pos = test->pos;
	if (pos & TestPos::DepDeep) {
		if (!depVisited.insert(c->globalNumber).second) {
			return nullptr;
		}
	}
	if ((pos & TestPos::Self) && !(pos & DIRECTION_BITS)) {
		uint8_t bits = 0;
		if (holds(c, test, bits, deep, origin)) {
			return c;
		}
		if (bits & TEST_BARRIER) {
			return nullptr;
		}
	}
	const sorted_vector<uint32_t>* list = dependencyList(*c, pos);
	if (list == nullptr) {
		return nullptr;
	}

	const DependencyCandidates candidates(*list, c->globalNumber, pos);
	CandidateVerdict verdict(pos);
	for (size_t i = 0; i < candidates.size(); ++i) {
		const uint32_t n = candidates[i];
		if (n == c->globalNumber && !(pos & TestPos::Self)) {
			continue;
		}
		Cohort* x = cohortByNumber(ga, n);
		if (x == nullptr) {
			if (ga.verbosityLevel) {
				printFlushedTo(ga.errorOutput,
				               (pos & TestPos::DepChild) ? "Warning: Child dependency %u -> %u does not exist - ignoring.\n"
				               : "Warning: Sibling dependency %u -> %u does not exist - ignoring.\n",
				               c->depSelf, n);
			}
			continue;
		}
		if (spanningAllows(c, x, pos)) {
			uint8_t bits = 0;
			if (!verdict.goesOn(x, holds(x, test, bits, deep, origin))) {
				return verdict.found();
			}
			// Outside ALL, a candidate that failed on its barrier ends the walk.
			if (!verdict.all && (bits & TEST_BARRIER)) {
				return nullptr;
			}
		}
		else if (verdict.all) {
			return nullptr;
		}
		if (pos & TestPos::DepDeep) {
			if (Cohort* r = runDependencyTest(x->parent, x, test, deep, origin, self)) {
				return r;
			}
		}
	}
	return verdict.found();
}

Cohort* ContextRunner::runRelationTest(SingleWindow*, Cohort* c, const ContextualTest* test, Cohort** deep,
                                       Cohort* origin) {
	if (!(c->flags & CohortFlag::Related) || c->relations.empty()) {
		return nullptr;
	}
	const uint64_t pos = test->pos;
	const RelationCandidates candidates(ga, c, *test);

	Cohort* only = nullptr;
	if (pos & TestPos::Leftmost) {
		only = candidates.next(-1);
	}
	else if (pos & TestPos::Rightmost) {
		for (Cohort* x = candidates.next(-1); x; x = candidates.next(x->globalNumber)) {
			only = x;
		}
	}
	if ((pos & (TestPos::Leftmost | TestPos::Rightmost)) && only == nullptr) {
		return nullptr;
	}

	CandidateVerdict verdict(pos);
	for (Cohort* x = only ? only : candidates.next(-1); x; x = only ? nullptr : candidates.next(x->globalNumber)) {
		uint8_t bits = 0;
		if (!verdict.goesOn(x, holds(x, test, bits, deep, origin))) {
			return verdict.found();
		}
	}
	return verdict.found();
}

// Whether the test holds on the cohort; bits tell whether it stopped there, and why.
bool ContextRunner::holds(Cohort* cohort, const ContextualTest* test, uint8_t& bits, Cohort** deep, Cohort* origin) {
	bool result = false;
	runSingleTest(cohort, test, bits, &result, deep, origin);
	return result;
}

Cohort* ContextRunner::runParenthesisTest(SingleWindow* window, Cohort* c, const ContextualTest* test, Cohort** deep,
                                          Cohort* origin) {
	if (window == nullptr || c->localNumber < ga.ruleEngine().parLeftPos || c->localNumber > ga.ruleEngine().parRightPos) {
		return nullptr;
	}
	const uint32_t at = (test->pos & TestPos::EnclLeft) ? ga.ruleEngine().parLeftPos : ga.ruleEngine().parRightPos;
	if (at >= window->cohorts.size()) {
		return nullptr;
	}
	Cohort* x = window->cohorts[at];
	uint8_t bits = 0;
	bool result = false;
	runSingleTest(x, test, bits, &result, deep, origin);
	return result ? x : nullptr;
}

}  // namespace TRX
