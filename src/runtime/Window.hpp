// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/flat_unordered_map.hpp"

namespace TRX {

class Cohort;
class GrammarApplicator;
class SingleWindow;

// The queue of windows of one applicator: processed windows, the current one, and those read ahead.
class Window {
public:
	GrammarApplicator* applicator = nullptr;
	uint32_t cohortCounter = 1;
	uint32_t windowCounter = 0;
	std::map<uint32_t, Cohort*> cohortMap;
	flat_unordered_map<uint32_t, uint32_t> depMap;
	std::map<uint32_t, Cohort*> depWindow;
	flat_unordered_map<uint32_t, uint32_t> relationMap;
	std::vector<SingleWindow*> previous;
	SingleWindow* current = nullptr;
	std::vector<SingleWindow*> next;

	explicit Window(GrammarApplicator* applicator);
	Window(const Window&) = delete;
	Window& operator=(const Window&) = delete;
	~Window();

	SingleWindow* allocSingleWindow();
	SingleWindow* allocAppendSingleWindow();
	SingleWindow* allocPushSingleWindow();
	void shuffleWindowsDown();
	void rebuildSingleWindowLinks();
	void rebuildCohortLinks();
};

// The two things the window queue needs from its applicator; their bodies live with the applicator.
// The global stream variables (name tag hash -> value tag hash), snapshot into a window leaving `current`.
const flat_unordered_map<uint32_t, uint32_t>& applicatorVariables(const GrammarApplicator& applicator);
// Records the dependency number of the cohort most recently appended to a window.
void applicatorNoteDepSelf(GrammarApplicator& applicator, uint32_t depSelf);

}  // namespace TRX
