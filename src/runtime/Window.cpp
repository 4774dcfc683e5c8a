// SPDX-License-Identifier: LGPL-3.0-or-later
#include "runtime/Window.hpp"

#include "runtime/Cohort.hpp"
#include "runtime/SingleWindow.hpp"

namespace TRX {

// Owns the windows and moves them from `next` through `current` to `previous`. The windows also
// form a linked list of their own, which the allocators extend and shuffleWindowsDown leaves
// untouched. After the containers are rearranged by hand, the window links have to be rebuilt
// before the cohort links, which are found by following them.
Window::Window(const VariableMap* variables)
  : variables(variables) {
}

Window::~Window() {
	clear();
}

// The windows' destructors still use this object's relationMap, so it must be alive here.
// windowCounter is not reset, and numbering goes on.
void Window::clear() {
	for (SingleWindow* sw : previous) {
		delete sw;
	}
	previous.clear();
	delete current;
	current = nullptr;
	for (SingleWindow* sw : next) {
		delete sw;
	}
	next.clear();
}

SingleWindow* Window::allocSingleWindow() {
	SingleWindow* sw = new SingleWindow(this);
	sw->number = ++windowCounter;
	return sw;
}

// With `next` empty, the new window gets no link to `current`.
SingleWindow* Window::allocAppendSingleWindow() {
	SingleWindow* sw = allocSingleWindow();
	if (!next.empty()) {
		sw->previous = next.back();
		next.back()->next = sw;
	}
	next.push_back(sw);
	return sw;
}

// Puts the window directly after `current`, ahead of those waiting. Numbers follow allocation, not
// position: pushed before windows 2 and 3, it becomes 4.
SingleWindow* Window::allocPushSingleWindow() {
	SingleWindow* sw = allocSingleWindow();
	if (!next.empty()) {
		sw->next = next.front();
		next.front()->previous = sw;
	}
	if (current) {
		sw->previous = current;
		current->next = sw;
	}
	next.insert(next.begin(), sw);
	return sw;
}

// Only the names the window echoes are written with it, so only their values are kept: a copy of every
// variable for every window would cost time quadratic in the number of variables.
void Window::keepEchoedVariables(SingleWindow& sw) const {
	// Emptied first, so an echoed name that is no longer set leaves no old value behind.
	sw.variablesSet.clear();
	for (uint32_t name : sw.variablesOutput) {
		auto value = variables->find(name);
		if (value != variables->end()) {
			sw.variablesSet[name] = value->second;
		}
	}
}

void Window::shuffleWindowsDown() {
	if (current) {
		if (variables) {
			keepEchoedVariables(*current);
		}
		current->variablesRemoved.clear();
		previous.push_back(current);
		current = nullptr;
	}
	if (!next.empty()) {
		current = next.front();
		next.erase(next.begin());
	}
}

void Window::rebuildSingleWindowLinks() {
	SingleWindow* before = nullptr;
	auto link = [&before](SingleWindow* sw) {
		sw->previous = before;
		// Cleared for the case that this is the last window; otherwise the following call fills it
		// in.
		sw->next = nullptr;
		if (before) {
			before->next = sw;
		}
		before = sw;
	};
	for (SingleWindow* sw : previous) {
		link(sw);
	}
	if (current) {
		link(current);
	}
	for (SingleWindow* sw : next) {
		link(sw);
	}
}

void Window::rebuildCohortLinks() {
	SingleWindow* sw = nullptr;
	if (!previous.empty()) {
		sw = previous.front();
	}
	else if (current) {
		sw = current;
	}
	else if (!next.empty()) {
		sw = next.front();
	}
	// Carried from window to window, so a window without cohorts is bridged.
	Cohort* before = nullptr;
	for (; sw; sw = sw->next) {
		for (Cohort* c : sw->cohorts) {
			c->prev = before;
			if (before) {
				before->next = c;
			}
			before = c;
		}
	}
	if (before) {
		// The last cohort may still point to one that used to follow it.
		before->next = nullptr;
	}
}

}  // namespace TRX
