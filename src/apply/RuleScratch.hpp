// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/clearable_set.hpp"
#include "base/flat_unordered_map.hpp"
#include "runtime/Reading.hpp"

namespace TRX {

class Cohort;

// The rule engine's scratch: lists and flags that live for one window, one rule or one action and
// are kept between them only so that their storage is reused.
struct RuleScratch {
	// actionJumpTo when no JUMP fired.
	static constexpr uint32_t NO_JUMP = 0xFFFFFFFF;

	// (rule, cohort global number) pairs already tried since the window last changed, as exact pairs;
	// cleared after every change, often when it holds a handful of pairs.
	clearable_set<uint64_t> triedRuleCohort;
	// Per plain reading hash, the first reading of the cohort whose target and test results the
	// others with that hash share.
	flat_unordered_map<uint32_t, Reading*> readingResultCache;
	// The disambiguation lists of the cohort being acted on.
	ReadingList toRemove;
	ReadingList toSelect;
	// Of indexSingleWindow: the rules with candidates, the (rule, cohort) pairs found, and per rule
	// number the count of its pairs (zero outside indexSingleWindow).
	std::vector<uint32_t> indexedRules;
	std::vector<std::pair<uint32_t, Cohort*>> indexPairs;
	std::vector<uint32_t> ruleCandidateCounts;
	// Set by actions to steer the engine: a DELIMIT split the window, a JUMP names where to go on.
	bool actionDelimited = false;
	uint32_t actionJumpTo = NO_JUMP;
	// Of MOVE, SETPARENT/SETCHILD and SUBSTITUTE.
	std::vector<Cohort*> movedCohorts;
	std::vector<Cohort*> referenceCohorts;
	std::vector<uint32_t> triedCohorts;
	std::vector<uint32_t> substitutedTags;
	std::vector<uint32_t> replacementTags;
	std::vector<uint32_t> substitutedList;
};

}  // namespace TRX
