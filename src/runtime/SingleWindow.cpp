// SPDX-License-Identifier: LGPL-3.0-or-later
#include "runtime/SingleWindow.hpp"

#include "runtime/Window.hpp"

namespace TRX {

// Holds a window's cohorts and frees them with it. Cohorts are chained across window borders, so
// appending one joins it to the neighbouring windows as well and enters it in the parent's lookup
// maps. A cohort's localNumber is its index in `cohorts`.
SingleWindow::SingleWindow(Window* parent)
  : parent(parent) {
}

SingleWindow::~SingleWindow() {
	if (parent && cohorts.size() > 1) {
		const uint32_t last = cohorts.back()->globalNumber;
		for (auto it = parent->relationMap.begin(); it != parent->relationMap.end(); ++it) {
			if (it->second <= last) {
				parent->relationMap.erase(it->first);
			}
		}
	}
	for (Cohort* c : cohorts) {
		delete c;
	}
	// Joins the two neighbours to each other, so neither keeps a pointer to the freed window.
	if (next) {
		next->previous = previous;
	}
	if (previous) {
		previous->next = next;
	}
}

void SingleWindow::renumberCohorts(size_t from) {
	for (size_t i = from; i < cohorts.size(); ++i) {
		cohorts[i]->localNumber = static_cast<uint32_t>(i);
	}
}

void SingleWindow::appendCohort(Cohort* cohort) {
	cohort->parent = this;
	cohort->localNumber = static_cast<uint32_t>(cohorts.size());

	if (cohorts.empty() && previous && !previous->cohorts.empty()) {
		Cohort* before = previous->cohorts.back();
		before->next = cohort;
		cohort->prev = before;
	}
	else {
		Cohort* before = cohorts.empty() ? nullptr : cohorts.back();
		cohort->prev = before;
		if (before) {
			before->next = cohort;
		}
	}
	// Windows read ahead may already hold cohorts; the new one goes in before their first.
	if (next && !next->cohorts.empty()) {
		Cohort* after = next->cohorts.front();
		after->prev = cohort;
		cohort->next = after;
	}

	cohorts.push_back(cohort);
	if (parent) {
		parent->cohortMap[cohort->globalNumber] = cohort;
		parent->depWindow[cohort->globalNumber] = cohort;
		// Key 0 stands for the first cohort of whichever window last received one.
		if (cohort->localNumber == 0) {
			parent->cohortMap[0] = cohort;
		}
	}
}

}  // namespace TRX
