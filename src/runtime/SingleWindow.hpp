// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/flat_unordered_map.hpp"
#include "base/flat_unordered_set.hpp"
#include "base/interval_vector.hpp"
#include "base/sorted_vector.hpp"
#include "base/types.hpp"
#include "runtime/Cohort.hpp"

namespace TRX {

class Window;

class SingleWindow {
public:
	uint32_t number = 0;
	bool hasEnclosures = false;
	SingleWindow* next = nullptr;
	SingleWindow* previous = nullptr;
	Window* parent = nullptr;
	U16String text;
	CohortVector cohorts;
	interval_vector<uint32_t> validRules;
	sorted_vector<uint32_t> onceRulesRun;
	// Looked up for every rule tried on the window, so an open-addressing map.
	flat_unordered_map<uint32_t, CohortSet> ruleToCohorts;
	flat_unordered_map<uint32_t, uint32_t> variablesSet;
	flat_unordered_set<uint32_t> variablesRemoved;
	std::vector<uint32_t> variablesOutput;

	explicit SingleWindow(Window* parent);
	SingleWindow(const SingleWindow&) = delete;
	SingleWindow& operator=(const SingleWindow&) = delete;
	~SingleWindow();

	void appendCohort(Cohort* cohort);
	// Gives the cohorts from index `from` on their place as local number, after cohorts moved.
	void renumberCohorts(size_t from = 0);
};

}  // namespace TRX
