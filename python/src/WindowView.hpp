// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineHooks.hpp"
#include "GrammarViews.hpp"
#include "runtime/SingleWindow.hpp"

namespace trxpy {

// A finished window as Python sees it: plain values, copied from the engine's window before the
// engine frees it, so they stay valid for as long as Python keeps them.

struct ReadingView {
	std::optional<std::string> baseform;  // without its quotes
	// As written, without the base form, the word form, the window markers, and the dependency and
	// relation tags (parent and relations say those).
	std::vector<std::string> tags;
	std::optional<std::string> mapping;
	// The rules that acted on the reading, in order (not the passes over enclosures).
	std::vector<std::shared_ptr<RuleInfo>> rules;
	std::shared_ptr<ReadingView> subreading;
};

struct CohortView {
	uint32_t number = 0;  // its place in the window, from 1, as the dependency numbers count
	uint32_t id = 0;      // its number in the stream, as relations name their targets
	std::string wordform;  // without its quotes and angle brackets
	std::vector<std::shared_ptr<ReadingView>> readings;
	std::vector<std::shared_ptr<ReadingView>> removed;
	std::optional<uint32_t> parent;  // the id of the dependency head, 0 for the window start
	std::map<std::string, std::vector<uint32_t>> relations;  // name -> ids of the targets
	std::string text;  // the text lines before it
};

struct WindowView {
	uint32_t number = 0;  // 0 for text outside any window
	std::vector<std::shared_ptr<CohortView>> cohorts;
	std::string textAfter;
	// What the command writes for the window, in UTF-8.
	std::string output;
};

// The window the applicator has just written, with the rules of its grammar by number.
std::shared_ptr<WindowView> viewWindow(const HookedApplicator& applicator, const TRX::SingleWindow& window,
                                       const std::vector<std::shared_ptr<RuleInfo>>& rules);

}  // namespace trxpy
