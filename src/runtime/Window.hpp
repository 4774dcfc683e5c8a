// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/flat_unordered_map.hpp"

namespace TRX {

class Cohort;
class SingleWindow;

// Stream variables: name tag hash -> value tag hash.
using VariableMap = flat_unordered_map<uint32_t, uint32_t>;

// The queue of windows of one applicator: processed windows, the current one, and those read ahead.
class Window {
public:
	// The applicator's global stream variables: a window leaving `current` keeps a copy of those it
	// echoes, so that it is written with the values it was processed with. Null: nothing to copy.
	const VariableMap* variables = nullptr;
	uint32_t cohortCounter = 1;
	uint32_t windowCounter = 0;
	std::map<uint32_t, Cohort*> cohortMap;
	flat_unordered_map<uint32_t, uint32_t> depMap;
	std::map<uint32_t, Cohort*> depWindow;
	flat_unordered_map<uint32_t, uint32_t> relationMap;
	std::vector<SingleWindow*> previous;
	SingleWindow* current = nullptr;
	std::vector<SingleWindow*> next;

	explicit Window(const VariableMap* variables);
	Window(const Window&) = delete;
	Window& operator=(const Window&) = delete;
	~Window();

	// Frees every window of the queue, the cohorts in them with them.
	void clear();
	SingleWindow* allocSingleWindow();
	SingleWindow* allocAppendSingleWindow();
	SingleWindow* allocPushSingleWindow();
	void shuffleWindowsDown();
	void rebuildSingleWindowLinks();
	void rebuildCohortLinks();

private:
	void keepEchoedVariables(SingleWindow& sw) const;
};

}  // namespace TRX
