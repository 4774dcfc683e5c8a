// SPDX-License-Identifier: LGPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grammar/Grammar.hpp"
#include "grammar/set_walk.hpp"
#include "test_helpers.hpp"

namespace TRX {
namespace {

using test::makeList;
using test::makeSet;
using test::utf8;

// S holds A and B, which both hold C: a walk must reach C once, where a recursive walk first would.
struct Diamond {
	Grammar g;
	Set* c = makeList(g, "C", {"c"});
	Set* a = makeSet(g, "A", {c, c}, {S_MINUS});
	Set* b = makeSet(g, "B", {c, a}, {S_MINUS});
	Set* s = makeSet(g, "S", {a, b}, {S_PLUS});
};

std::string names(const std::vector<Set*>& sets) {
	std::string out;
	for (const Set* set : sets) {
		out += utf8(set->name);
	}
	return out;
}

TEST(SetWalk, RootFirstInWrittenOrderEachSetOnce) {
	Diamond d;
	std::vector<Set*> seen;
	walkSets(d.g, d.s, [&](Set* set) {
		seen.push_back(set);
		return true;
	});
	EXPECT_EQ(names(seen), "SACB");
	seen.clear();
	// A second walk sees every set again: the marks of the first one do not stay in the way.
	walkSets(d.g, d.s, [&](Set* set) {
		seen.push_back(set);
		return set != d.a;
	});
	EXPECT_EQ(names(seen), "SABC");
}

TEST(SetWalk, MembersFirstEachSetOnce) {
	Diamond d;
	std::vector<Set*> seen;
	auto visit = [&](Set* set) { seen.push_back(set); };
	walkSetsMembersFirst(d.g, d.s, [](Set*) { return true; }, visit);
	EXPECT_EQ(names(seen), "CABS");
	seen.clear();
	walkSetsMembersFirst(d.g, d.s, [&](Set* set) { return set != d.a; }, visit);
	EXPECT_EQ(names(seen), "CBS");
}

// Each level holds both sets of the level below: 2^levels paths, 2 * levels + 2 sets. (Content
// hashes of the two sets of a level meet after some thirty levels, which would merge them.)
TEST(SetWalk, SharedMembersAreNotWalkedPerPath) {
	Grammar g;
	Set* left = makeList(g, "L0", {"l"});
	Set* right = makeList(g, "R0", {"r"});
	const int levels = 24;
	for (int i = 1; i <= levels; ++i) {
		Set* l = makeSet(g, ("L" + std::to_string(i)).c_str(), {left, right}, {S_MINUS});
		Set* r = makeSet(g, ("R" + std::to_string(i)).c_str(), {right, left}, {S_MINUS});
		left = l;
		right = r;
	}
	size_t visits = 0;
	walkSets(g, left, [&](Set*) { return ++visits != 0; });
	EXPECT_EQ(visits, 2u * levels + 1u) << "R" << levels << " is not under L" << levels;
	visits = 0;
	walkSetsMembersFirst(g, left, [](Set*) { return true; }, [&](Set*) { ++visits; });
	EXPECT_EQ(visits, 2u * levels + 1u);
	Rule* rule = g.allocateRule();
	rule->target = left->hash;
	g.addRule(rule);
	g.reindex();
	// L0, both sets of every level between, and the top one.
	const uint32_t l = g.allocateTag(u"l")->hash;
	EXPECT_EQ(g.setsByTag[l].size(), 2u * levels);
	EXPECT_EQ(g.rulesByTag[l].size(), 1u);
	EXPECT_EQ(g.setsList.size(), 2u * levels + 1u);
}

// Registered directly, past the nesting limit of addSet: the walks themselves must not recurse.
TEST(SetWalk, ChainDeeperThanAnyStack) {
	Grammar g;
	Set* below = makeList(g, "L", {"x"});
	below->type |= SetType::Mapping;
	for (int i = 0; i < 200000; ++i) {
		Set* set = g.allocateSet();
		set->sets = {below->hash, below->hash};
		set->setOps = {S_PLUS};
		set->hash = below->hash + 1;
		g.setsByContents[set->hash] = set;
		below = set;
	}
	below->markUsed(g);
	below->reindex(g);
	g.addSetToList(below);
	EXPECT_TRUE(g.findSetByContents(below->hash - 100000)->type & SetType::Used);
	EXPECT_TRUE(below->type & SetType::Mapping) << "reindex reached the list at the bottom";
	EXPECT_EQ(g.setsList.size(), 200001u);
	EXPECT_EQ(g.setsList.back(), below);
}

}  // namespace
}  // namespace TRX
