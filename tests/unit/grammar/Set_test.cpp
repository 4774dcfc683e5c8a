// SPDX-License-Identifier: LGPL-3.0-or-later
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/Strings.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "test_helpers.hpp"

namespace TRX {
namespace {

using test::Capture;
using test::utf8;

// Lists and sets start from different bases, 3499 and 2683. The two constants differ by 0x330,
// which is 816, exactly 3499 - 2683, so empty tries add nothing to a list's hash.
TEST(SetHash, EmptyListAndEmptySetBases) {
	Set list;
	EXPECT_EQ(list.rehash(), 0x9B894D64u);
	EXPECT_TRUE(list.empty());
	EXPECT_EQ(hash_uint(2683, 0), 0x9B894A34u);
}

// The ordinary trie is folded in first, then the special one, where "*" goes. Swapping the steps
// would change the stored hashes.
TEST(SetHash, ListHashFoldsBothTries) {
	Grammar g;
	Set* set = g.allocateSet();
	Tag* a = g.allocateTag(u"a");
	Tag* star = g.allocateTag(u"*");
	g.addTagToSet(a, set);
	g.addTagToSet(star, set);
	uint32_t expected = hash_uint(3499, 0);
	expected = hash_uint(trie_rehash(set->trie), expected);
	expected = hash_uint(trie_rehash(set->trieSpecial), expected);
	EXPECT_EQ(set->rehash(), expected);
	EXPECT_EQ(set->hash, expected);
}

TEST(SetHash, KnownAnswersPinTheStoredHash) {
	// Computed outside this code base; binary grammars store these values.
	Grammar g;
	Tag* a = g.allocateTag(u"a");
	Tag* b = g.allocateTag(u"b");
	Set single;
	trie_insert(single.trie, {a});
	EXPECT_EQ(single.rehash(), 0x52BD6B43u);
	// This is one list of two tags, not two lists of one tag.
	Set pair;
	trie_insert(pair.trie, {a, b});
	EXPECT_EQ(pair.rehash(), 0x159FAA3Fu);
}

// Name and line stay out of the hash and insertion order has no effect; the merging of equal lists
// depends on this.
TEST(SetHash, ListsWithSameListsInAnyOrderAndNameAreEqual) {
	Grammar g;
	Set* first = g.allocateSet();
	first->setName(u"First");
	Set* second = g.allocateSet();
	second->setName(u"Second");
	second->line = 40;
	for (const char16_t* text : {u"x", u"y", u"z"}) {
		g.addTagToSet(g.allocateTag(text), first);
	}
	for (const char16_t* text : {u"z", u"x", u"y"}) {
		g.addTagToSet(g.allocateTag(text), second);
	}
	EXPECT_EQ(first->rehash(), second->rehash());
}

// For sets, order counts. The member hashes are folded first and then the operators, so 11, 22
// with S_OR gives the base, 11, 22 and finally 3, the value of S_OR.
TEST(SetHash, OperandOrderAndOperatorsMatter) {
	auto setHash = [](std::vector<uint32_t> sets, std::vector<uint32_t> ops) {
		Set set;
		set.sets = sets;
		set.setOps = ops;
		return set.rehash();
	};
	uint32_t xy = setHash({11, 22}, {S_OR});
	EXPECT_NE(xy, setHash({22, 11}, {S_OR}));
	EXPECT_NE(xy, setHash({11, 22}, {S_PLUS}));
	uint32_t expected = hash_uint(2683, 0);
	expected = hash_uint(11, expected);
	expected = hash_uint(22, expected);
	expected = hash_uint(3, expected);
	EXPECT_EQ(xy, expected);
}

// Both have the same single member, so the type has to enter the hash. Otherwise the grammar would
// treat the two kinds of unification as one set.
TEST(SetHash, TagAndSetUnificationOfOneSetDiffer) {
	Set tagUnify;
	tagUnify.sets = {11};
	tagUnify.type = SetType::TagUnify;
	Set setUnify;
	setUnify.sets = {11};
	setUnify.type = SetType::SetUnify;
	EXPECT_NE(tagUnify.rehash(), setUnify.rehash());
}

// A set with members is reported as SET, one without as LIST.
TEST(SetHash, DumpHashesNamesKind) {
	Capture dump;
	Set::dump_hashes_out = dump.ufile;
	Set list;
	list.setName(u"L");
	uint32_t listHash = list.rehash();
	Set set;
	set.setName(u"S");
	set.sets = {listHash};
	uint32_t setHash = set.rehash();
	// The stream pointer is static and shared by all sets. It must be cleared before the capture
	// ends, or a later rehash would write to a stream that is gone.
	Set::dump_hashes_out = nullptr;
	EXPECT_EQ(dump.text(), "DEBUG: Hash " + std::to_string(listHash) + " for set L (LIST)\nDEBUG: Hash " +
	                         std::to_string(setHash) + " for set S (SET)\n");
}

// Zero, an empty string and null all ask for a generated name, _G_, the line and a number. That
// number is not fixed, hence the patterns; a nonzero argument such as 5 is used as it is.
TEST(SetName, GeneratedAndGivenNames) {
	Set set;
	set.line = 12;
	set.setName(0);
	EXPECT_TRUE(std::regex_match(utf8(set.name), std::regex("_G_12_[0-9]+_"))) << utf8(set.name);
	set.setName(5u);
	EXPECT_EQ(utf8(set.name), "_G_12_5_");
	set.setName(u"Given");
	EXPECT_EQ(utf8(set.name), "Given");
	set.setName(U16String());
	EXPECT_TRUE(std::regex_match(utf8(set.name), std::regex("_G_12_[0-9]+_"))) << utf8(set.name);
	set.setName(U16String(u"Other"));
	EXPECT_EQ(utf8(set.name), "Other");
	set.setName(nullptr);
	EXPECT_TRUE(std::regex_match(utf8(set.name), std::regex("_G_12_[0-9]+_"))) << utf8(set.name);
}

// Operators alone do not make a set non-empty, but a member hash or a fail-fast tag does, even
// when both tries are empty.
TEST(SetEmpty, IgnoresOperatorsOnly) {
	Set set;
	set.setOps = {S_OR};
	EXPECT_TRUE(set.empty());
	set.sets = {1234};
	EXPECT_FALSE(set.empty());
	Grammar g;
	Set* ff = g.allocateSet();
	ff->ffTags.insert(g.allocateTag(u"^a"));
	EXPECT_FALSE(ff->empty());
}

TEST(SetStatistics, ResetClearsCounters) {
	Set set;
	set.numFail = 3;
	set.numMatch = 4;
	set.totalTime = 1.5;
	set.resetStatistics();
	EXPECT_EQ(set.numFail, 0u);
	EXPECT_EQ(set.numMatch, 0u);
	EXPECT_EQ(set.totalTime, 0);
}

// An ordinary tag goes to trie and leaves the type at 0. "*" and "^b" go to trieSpecial and set
// the Special bit; "*" also sets Any, and "^b" is recorded in ffTags too.
TEST(AddTagToSet, SortsTagsIntoTriesAndBits) {
	Grammar g;
	Set* set = g.allocateSet();
	Tag* plain = g.allocateTag(u"a");
	Tag* star = g.allocateTag(u"*");
	Tag* ff = g.allocateTag(u"^b");
	g.addTagToSet(plain, set);
	EXPECT_EQ(set->type, 0);
	g.addTagToSet(star, set);
	g.addTagToSet(ff, set);
	EXPECT_EQ(set->type, SetType::Any | SetType::Special);
	EXPECT_EQ(set->trie.size(), 1u);
	EXPECT_TRUE(set->trie[plain].terminal);
	EXPECT_EQ(set->trieSpecial.size(), 2u);
	EXPECT_TRUE(set->trieSpecial[star].terminal);
	EXPECT_TRUE(set->trieSpecial[ff].terminal);
	ASSERT_EQ(set->ffTags.size(), 1u);
	EXPECT_EQ(set->ffTags[0], ff);
}

// Whatever matches the list (a b) also matches a alone, so adding a ends the list at that node and
// drops the longer branch.
TEST(AddTagToSet, SingleTagEndsLongerListsStartingWithIt) {
	Grammar g;
	Set* set = g.allocateSet();
	Tag* a = g.allocateTag(u"a");
	Tag* b = g.allocateTag(u"b");
	trie_insert(set->trie, {a, b});
	g.addTagToSet(a, set);
	EXPECT_TRUE(set->trie[a].terminal);
	EXPECT_EQ(set->trie[a].trie, nullptr);
}

// The unification member passes ChildUnify and Special up to Outer. The wrapper also gets both
// bits itself, next to its TagUnify, while the plain inner list stays at 0.
TEST(SetReindex, ChildUnifyAndSpecialFromUnificationSubSet) {
	Grammar g;
	Set* inner = test::makeList(g, "Inner", {"x"});
	g.lines = 2;
	Set* unify = g.parseSet(u"$$Inner");
	Set* outer = test::makeSet(g, "Outer", {unify, inner}, {S_PLUS});
	outer->reindex(g);
	EXPECT_EQ(outer->type & (SetType::ChildUnify | SetType::Special), SetType::ChildUnify | SetType::Special);
	unify->reindex(g);
	EXPECT_EQ(unify->type, SetType::TagUnify | SetType::ChildUnify | SetType::Special);
	inner->reindex(g);
	EXPECT_EQ(inner->type, 0);
}

TEST(SetReindex, SpecialAndMappingComeFromTriesAndSubSets) {
	Grammar g;
	Set* special = test::makeList(g, "Sp", {"<W>5>"});
	Set* mapping = g.allocateSet();
	Tag* mapTag = g.allocateTag(u"@x");
	// The mapping bit is set by hand before the tag is added, so that reindex has a mapping tag to
	// find in the trie.
	mapTag->type |= TagType::Mapping;
	g.addTagToSet(mapTag, mapping);
	mapping->setName(u"Map");
	g.addSet(mapping);
	Set* plain = test::makeList(g, "Plain", {"y"});
	Set* outer = test::makeSet(g, "Outer", {special, mapping, plain}, {S_PLUS, S_MINUS});
	// Both sets start with a Special bit. Outer gets it back from its numeric member "<W>5>",
	// while Plain loses it; only Outer is reindexed here, so the call must also reach its members.
	outer->type |= SetType::Special;
	plain->type |= SetType::Special;
	outer->reindex(g);
	EXPECT_EQ(outer->type, SetType::Special | SetType::Mapping);
	EXPECT_EQ(plain->type, 0) << "stale Special bits are cleared";
}

// Marking goes down through members to their tags, including the subtracted operand. The tags can
// be checked through allocateTag because it returns the existing objects.
TEST(SetMarkUsed, MarksSubSetsAndTheirTags) {
	Grammar g;
	Set* a = test::makeList(g, "A", {"a"});
	Set* b = test::makeList(g, "B", {"b"});
	Set* outer = test::makeSet(g, "Outer", {a, b}, {S_MINUS});
	Set* unrelated = test::makeList(g, "C", {"c"});
	outer->markUsed(g);
	EXPECT_TRUE(outer->type & SetType::Used);
	EXPECT_TRUE(a->type & SetType::Used);
	EXPECT_TRUE(b->type & SetType::Used);
	EXPECT_FALSE(unrelated->type & SetType::Used);
	EXPECT_TRUE(g.allocateTag(u"a")->type & TagType::Used);
	EXPECT_FALSE(g.allocateTag(u"c")->type & TagType::Used);
}

}  // namespace
}  // namespace TRX
