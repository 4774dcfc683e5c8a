// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"

namespace TRX {

// Walks over a set and the sets it holds, without recursion and each set once: members are shared
// (a recursive walk takes time exponential in the depth) and chains of sets may be long.

// Visits root, then its members in the order they are written, depth first: the order of a recursive
// walk. `visit(set)` returns whether to go on into the set's members.
template<typename Visit>
void walkSets(Grammar& grammar, Set* root, Visit visit) {
	const uint32_t mark = grammar.newSetWalkMark();
	std::vector<Set*> pending{root};
	while (!pending.empty()) {
		Set* set = pending.back();
		pending.pop_back();
		if (set->walkMark == mark) {
			continue;
		}
		set->walkMark = mark;
		if (!visit(set)) {
			continue;
		}
		for (auto it = set->sets.rbegin(); it != set->sets.rend(); ++it) {
			if (Set* member = grammar.findSetByContents(*it)) {
				pending.push_back(member);
			}
		}
	}
}

// Visits every set under root after the sets it holds, root last. `enter(set)` returns whether to
// take the set (and the sets it holds) at all.
template<typename Enter, typename Visit>
void walkSetsMembersFirst(Grammar& grammar, Set* root, Enter enter, Visit visit) {
	const uint32_t mark = grammar.newSetWalkMark();
	std::vector<std::pair<Set*, size_t>> path;
	auto open = [&](Set* set) {
		if (set->walkMark != mark && enter(set)) {
			set->walkMark = mark;
			path.emplace_back(set, 0);
		}
	};
	open(root);
	while (!path.empty()) {
		auto& [set, next] = path.back();
		if (next == set->sets.size()) {
			Set* done = set;
			path.pop_back();
			visit(done);
			continue;
		}
		if (Set* member = grammar.findSetByContents(set->sets[next++])) {
			open(member);
		}
	}
}

}  // namespace TRX
