// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/GrammarApplicator.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

#include <unicode/ustdio.h>

#include "base/messages.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

// Upward walks stop after this many steps: the tree above has a loop.
constexpr uint32_t MAX_TREE_STEPS = 1000;

// A number missing from the map gives null, and the tree walks below treat that as the top of the
// tree.
Cohort* cohortByNumber(const Window& window, uint32_t number) {
	auto it = window.cohortMap.find(number);
	return it == window.cohortMap.end() ? nullptr : it->second;
}

// The cohort a dependency parent number names. Parent 0 is the window-start cohort of the child's own
// window: the shared map key 0 names whichever window was read last, which may be another one.
Cohort* dependencyParent(const Window& window, const Cohort& child, uint32_t parent) {
	if (parent == DEP_NO_PARENT) {
		return nullptr;
	}
	if (parent == 0 && child.parent && !child.parent->cohorts.empty()) {
		return child.parent->cohorts.front();
	}
	return cohortByNumber(window, parent);
}

// The global number of cohort 1 of the last window read ahead, where a reflow must stop while input
// is still coming; 0 when there is no such cohort.
uint32_t lookaheadLimit(const Window& window) {
	if (window.next.empty() || window.next.back()->cohorts.size() < 2) {
		return 0;
	}
	return window.next.back()->cohorts[1]->globalNumber;
}

bool belowLimit(const Cohort* c, uint32_t limit) {
	return limit == 0 || c->globalNumber < limit;
}

// Makes key 0 of a cohort map name a window-start cohort, as dependency parent 0 expects.
void anchorRoot(std::map<uint32_t, Cohort*>& map, const Window& window) {
	if (map.empty()) {
		if (window.current && !window.current->cohorts.empty()) {
			map[0] = window.current->cohorts.front();
		}
		return;
	}
	if (map.begin()->first == 0) {
		return;
	}
	const SingleWindow* first = map.begin()->second->parent;
	if (first && !first->cohorts.empty()) {
		map[0] = first->cohorts.front();
	}
}

bool awaitsReflow(const Cohort* c) {
	return !(c->flags & CohortFlag::DepDone) && c->depSelf != 0;
}

}  // namespace

// Tells whether hanging child under parent would close a cycle, by walking up from parent and
// looking for child. With 7 under 5 and 5 under 3, attaching 3 to 7 is a loop: the walk goes 5,
// then 3. Reaching 0, no parent, an unknown number or the step cap counts as no loop.
bool GrammarApplicator::wouldParentChildLoop(const Cohort* parent, const Cohort* child) {
	if (parent->globalNumber == child->globalNumber) {
		return true;
	}
	if (child->depParent == parent->globalNumber) {
		return false;
	}
	uint32_t c = parent->depParent;
	// A cohort that is its own parent would otherwise lead the walk back to itself until the step
	// cap.
	if (c == parent->globalNumber) {
		return false;
	}
	if (c == child->globalNumber) {
		return true;
	}
	for (uint32_t steps = 0; c != 0 && c != DEP_NO_PARENT; ) {
		const Cohort* up = cohortByNumber(*window, c);
		if (up == nullptr) {
			break;
		}
		c = up->depParent;
		if (c == child->globalNumber) {
			return true;
		}
		if (++steps >= MAX_TREE_STEPS) {
			if (verbosityLevel) {
				warn(
				     "Warning: While testing whether %u and %u would loop the counter exceeded 1000 indicating a "
				     "loop higher up in the tree.\n",
				     child->globalNumber, parent->globalNumber);
			}
			break;
		}
	}
	return false;
}

// Climbs from child through its ancestors, and a cohort counts as its own child. The parent
// numbers must already be global, since they are looked up in cohortMap.
bool GrammarApplicator::isChildOf(const Cohort* child, const Cohort* parent) {
	if (child->globalNumber == parent->globalNumber) {
		return true;
	}
	uint32_t c = child->depParent;
	for (uint32_t steps = 0;; ) {
		// Tested before the check for 0, so that a window-start cohort, whose number is 0, can
		// still be found as the ancestor.
		if (c == parent->globalNumber) {
			return true;
		}
		if (c == 0 || c == DEP_NO_PARENT) {
			return false;
		}
		const Cohort* up = cohortByNumber(*window, c);
		if (up == nullptr) {
			return false;
		}
		c = up->depParent;
		if (++steps >= MAX_TREE_STEPS) {
			if (verbosityLevel) {
				warn(
				     "Warning: While testing whether %u is a child of %u the counter exceeded 1000 indicating a loop "
				     "higher up in the tree.\n",
				     child->globalNumber, parent->globalNumber);
			}
			return false;
		}
	}
}

// Looks at the cohorts strictly between the two and asks whether one has its parent outside the
// span. For 3 and 7, cohort 5 under 9 crosses, while 5 under 7 does not, because the ends belong
// to the span.
bool GrammarApplicator::wouldParentChildCross(const Cohort* parent, const Cohort* child) {
	const uint32_t lo = std::min(parent->globalNumber, child->globalNumber);
	const uint32_t hi = std::max(parent->globalNumber, child->globalNumber);
	const auto& map = window->cohortMap;
	for (auto it = map.upper_bound(lo); it != map.end() && it->first < hi; ++it) {
		const uint32_t p = it->second->depParent;
		if (p != DEP_NO_PARENT && (p < lo || p > hi)) {
			return true;
		}
	}
	return false;
}

// When a check refuses, the old link stays untouched and only depSelf has changed. The allow
// arguments switch a check off for one call, the prevent settings for every call.
bool GrammarApplicator::attachParentChild(Cohort& parent, Cohort& child, bool allowLoop, bool allowCrossing) {
	parent.depSelf = parent.globalNumber;
	child.depSelf = child.globalNumber;

	if (!allowLoop && preventDependencyLoops && wouldParentChildLoop(&parent, &child)) {
		if (verbosityLevel) {
			warn("Warning: Dependency between %u and %u would cause a loop. Will not attach them.\n",
			     child.globalNumber, parent.globalNumber);
		}
		return false;
	}
	if (!allowCrossing && preventDependencyCrossing && wouldParentChildCross(&parent, &child)) {
		if (verbosityLevel) {
			warn(
			     "Warning: Dependency between %u and %u would cause crossing branches. Will not attach them.\n",
			     child.globalNumber, parent.globalNumber);
		}
		return false;
	}

	if (child.depParent == DEP_NO_PARENT) {
		child.depParent = child.globalNumber;
	}
	// The old parent is found through child.depParent, so the child must be taken off its list
	// before that field is overwritten.
	if (Cohort* old = dependencyParent(*window, child, child.depParent)) {
		old->remChild(child.globalNumber);
	}
	child.depParent = parent.globalNumber;
	parent.addChild(child.globalNumber);
	// DepDone keeps reflowDependencyWindow from reading these global numbers as input numbers.
	parent.flags |= CohortFlag::DepDone;
	child.flags |= CohortFlag::DepDone;

	if (!dependenciesSpanWindows && parent.parent != child.parent) {
		printFlushedTo(errorOutput,
		               "Info: Dependency between %u and %u spans the window boundaries. Enumeration will be global from "
		               "here on.\n",
		               child.globalNumber, parent.globalNumber);
		dependenciesSpanWindows = true;
	}
	return true;
}

// Turns the sentence-local numbers of the input into global ones, segment by segment and in two
// passes, because a parent may come after its child. With input 1, 2, 3 held by cohorts 11, 12,
// 13, depMap takes 1 to 11, 2 to 12 and 3 to 13, and a parent 2 becomes 12.
void GrammarApplicator::reflowDependencyWindow(uint32_t limit) {
	Window& w = *window;
	if (limit == 0 && depDelimit != 0 && !inputEnded) {
		limit = lookaheadLimit(w);
	}
	anchorRoot(w.depWindow, w);
	anchorRoot(w.cohortMap, w);

	auto it = w.depWindow.begin();
	while (true) {
		while (it != w.depWindow.end() && !awaitsReflow(it->second)) {
			++it;
		}
		// Collect one segment: input numbers are per sentence, so a repeated number starts the next one.
		w.depMap.clear();
		const auto segmentBegin = it;
		bool atLimit = false;
		for (; it != w.depWindow.end(); ++it) {
			Cohort* c = it->second;
			if (!awaitsReflow(c)) {
				continue;
			}
			if (!belowLimit(c, limit)) {
				atLimit = true;
				break;
			}
			// The iterator stays on the repeated number, so the next round of the outer loop
			// begins its segment there.
			if (w.depMap.contains(c->depSelf)) {
				break;
			}
			w.depMap[c->depSelf] = c->globalNumber;
			c->depSelf = c->globalNumber;
		}
		if (w.depMap.empty()) {
			return;
		}

		// Added only after the test for an empty map, which it would defeat. Parent 0 thus stays
		// 0, and dependencyParent resolves it to the child's own window start.
		w.depMap[0] = 0;
		for (auto s = segmentBegin; s != it; ++s) {
			Cohort* c = s->second;
			// The first pass skips linked cohorts without testing the limit, so the range may hold
			// some above it.
			if (!belowLimit(c, limit)) {
				break;
			}
			if (c->depParent == DEP_NO_PARENT || c->depSelf != c->globalNumber) {
				continue;
			}
			// A linked cohort already has a global parent, and translating that again could pick a
			// wrong one, so it is only entered in its parent's child list.
			if (!(c->flags & CohortFlag::DepDone)) {
				auto mapped = w.depMap.find(c->depParent);
				if (mapped == w.depMap.end()) {
					if (verbosityLevel) {
						warn(
						     "Warning: Parent %u of dep %u in cohort %u of window %u does not exist - ignoring.\n",
						     c->depParent, c->depSelf, c->localNumber, c->parent ? c->parent->number : 0);
					}
					c->depParent = DEP_NO_PARENT;
					continue;
				}
				c->depParent = mapped->second;
			}
			if (Cohort* parent = dependencyParent(w, *c, c->depParent)) {
				parent->addChild(c->globalNumber);
			}
			c->flags |= CohortFlag::DepDone;
		}
		// Everything from the cohort that cut the segment on is at or above the limit (the keys ascend),
		// so going on would only find that cohort again.
		if (atLimit) {
			return;
		}
	}
}

// Resolves relation ids for the cohorts linked to the current window, from the first of the chain
// up to the limit. With ids 4 and 9 waiting and only 4 in relationMap, 4 moves to relations and 9
// stays for a later call.
void GrammarApplicator::reflowRelationWindow(uint32_t limit) {
	Window& w = *window;
	if (limit == 0 && !inputEnded) {
		limit = lookaheadLimit(w);
	}
	if (w.current == nullptr || w.current->cohorts.empty()) {
		return;
	}
	Cohort* c = w.current->cohorts.size() > 1 ? w.current->cohorts[1] : w.current->cohorts[0];
	while (c->prev) {
		c = c->prev;
	}
	for (; c && belowLimit(c, limit); c = c->next) {
		for (auto entry = c->relationsInput.begin(); entry != c->relationsInput.end();) {
			auto& ids = entry->second.elements;
			auto unresolved = std::remove_if(ids.begin(), ids.end(), [&w, c, name = entry->first](uint32_t id) {
				auto found = w.relationMap.find(id);
				if (found == w.relationMap.end()) {
					return false;
				}
				c->relations[name].insert(found->second);
				return true;
			});
			ids.erase(unresolved, ids.end());
			entry = ids.empty() ? c->relationsInput.erase(entry) : std::next(entry);
		}
	}
}

// Splits a window after the given cohort. With localNumber 4, cohorts 0 to 4 stay and those from 5
// on move to a new window, behind the start cohort made there.
Cohort* GrammarApplicator::delimitAt(SingleWindow& sw, Cohort* cohort) {
	Window& w = *window;
	SingleWindow* nw = nullptr;
	if (&sw == w.current) {
		nw = w.allocPushSingleWindow();
	}
	else {
		for (auto* list : {&w.next, &w.previous}) {
			auto at = std::find(list->begin(), list->end(), &sw);
			if (at != list->end()) {
				nw = w.allocSingleWindow();
				list->insert(at + 1, nw);
				w.rebuildSingleWindowLinks();
				break;
			}
		}
	}
	// A window outside the queue has nowhere to put its second half.
	if (nw == nullptr) {
		return cohort;
	}
	nw->hasEnclosures = sw.hasEnclosures;
	++w.cohortCounter;

	initEmptySingleWindow(nw);

	const size_t keep = static_cast<size_t>(cohort->localNumber) + 1;
	for (size_t i = keep; i < sw.cohorts.size(); ++i) {
		nw->appendCohort(sw.cohorts[i]);
	}
	// The pointers now sit in the new window; shrinking the list drops them here and frees no
	// cohort.
	if (sw.cohorts.size() > keep) {
		sw.cohorts.resize(keep);
	}
	for (Reading* r : cohort->readings) {
		addTagToReading(*r, endTagHash);
	}
	w.rebuildCohortLinks();
	return cohort;
}

}  // namespace TRX
