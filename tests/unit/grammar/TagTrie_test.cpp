// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "grammar/Grammar.hpp"
#include "grammar/TagTrie.hpp"
#include "test_helpers.hpp"

namespace TRX {
namespace {

// Checks what the tag trie functions store by inserting short tag lists and reading them back as
// list sets, flat tag lists, hashes, type bits or index entries in the grammar. A list that a
// shorter one covers is not kept, which the first tests establish. Every test starts with a new
// grammar and four tags allocated in the order A, B, C, D, which matters where reading order is
// checked. The fixture deletes its own trie afterwards, and a test that builds more tries must
// delete those itself.
class TagTrieTest : public ::testing::Test {
protected:
	void SetUp() override {
		A = g.allocateTag(u"A");
		B = g.allocateTag(u"B");
		C = g.allocateTag(u"C");
		D = g.allocateTag(u"D");
	}
	void TearDown() override {
		trie_delete(trie);
	}

	Grammar g;
	trie_t trie;
	Tag* A = nullptr;
	Tag* B = nullptr;
	Tag* C = nullptr;
	Tag* D = nullptr;
};

TEST_F(TagTrieTest, LongerListAfterCoveringListIsDropped) {
	ASSERT_TRUE(trie_insert(trie, {A}));
	// {A} ends at a terminal entry, so {A, B} adds nothing: the call returns false and A gets no
	// child level.
	EXPECT_FALSE(trie_insert(trie, {A, B}));
	ASSERT_EQ(trie.size(), 1u);
	EXPECT_TRUE(trie[A].terminal);
	EXPECT_EQ(trie[A].trie, nullptr);
}

TEST_F(TagTrieTest, ShorterListReplacesLongerOnes) {
	ASSERT_TRUE(trie_insert(trie, {A, B, C}));
	ASSERT_TRUE(trie_insert(trie, {A, D}));
	ASSERT_NE(trie[A].trie, nullptr);
	// {A} covers both {A, B, C} and {A, D}, so this insert drops the level below A and still
	// returns true.
	EXPECT_TRUE(trie_insert(trie, {A}));
	EXPECT_TRUE(trie[A].terminal);
	EXPECT_EQ(trie[A].trie, nullptr);
	EXPECT_EQ(trie_getTagsOrdered(trie), (TagVectorSet{{A}}));
}

TEST_F(TagTrieTest, InsertFromOffsetAndRepeatedInsert) {
	// Offset 1 skips A, so the stored list is {B, C}, and inserting that list again returns false.
	EXPECT_TRUE(trie_insert(trie, {A, B, C}, 1));
	EXPECT_EQ(trie_getTagsOrdered(trie), (TagVectorSet{{B, C}}));
	EXPECT_FALSE(trie_insert(trie, {B, C}));
}

TEST_F(TagTrieTest, TagsOrderedYieldsEachCompleteListOnce) {
	trie_insert(trie, {A, B, C});
	trie_insert(trie, {A, D});
	EXPECT_EQ(trie_getTagsOrdered(trie), (TagVectorSet{{A, B, C}, {A, D}}));

	TagVectorSet out;
	// The path acts as a prefix of the results and must hold just D again afterwards.
	TagVector path{D};
	trie_getTagsOrdered(trie, out, path);
	EXPECT_EQ(out, (TagVectorSet{{D, A, B, C}, {D, A, D}}));
	EXPECT_EQ(path, TagVector{D});
}

// The order tags were read in, whatever their addresses: sets built from these lists must not change with the heap.
TEST_F(TagTrieTest, TagsSortsEachListInReadingOrder) {
	trie_insert(trie, {C, A, B});
	TagVectorSet out;
	TagVector path;
	trie_getTags(trie, out, path);
	EXPECT_EQ(out, (TagVectorSet{{A, B, C}}));
	EXPECT_TRUE(path.empty());
}

TEST_F(TagTrieTest, LevelsAreOrderedByHashAndTagListIsPreOrder) {
	trie_insert(trie, {D, C});
	trie_insert(trie, {A, B});
	// Hashes decide the order of a level, so the expected list is worked out with compare_Tag
	// instead of written down.
	std::vector<Tag*> roots{A, D};
	std::sort(roots.begin(), roots.end(), compare_Tag());
	std::vector<Tag*> list;
	trie_getTagList(trie, list);
	std::vector<Tag*> expected;
	for (Tag* root : roots) {
		expected.push_back(root);
		expected.push_back(root == A ? B : C);
	}
	EXPECT_EQ(list, expected);
}

TEST_F(TagTrieTest, RehashFoldsTagsAndChildLevelsButNotTerminalFlags) {
	trie_insert(trie, {A, B});
	uint32_t expected = hash_uint(A->hash, 0);
	expected = hash_uint(hash_uint(B->hash, 0), expected);
	EXPECT_EQ(trie_rehash(trie), expected);

	trie_t other;
	trie_insert(other, {A});
	trie_insert(other, {B});
	trie_t reversed;
	trie_insert(reversed, {B});
	trie_insert(reversed, {A});
	EXPECT_EQ(trie_rehash(other), trie_rehash(reversed));
	// {A, B} as one list hashes differently from {A} and {B} as two, since B is then folded in as
	// a child level.
	EXPECT_NE(trie_rehash(other), trie_rehash(trie));
	EXPECT_EQ(trie_rehash(trie_t{}), 0u);
	trie_delete(other);
	trie_delete(reversed);
}

TEST_F(TagTrieTest, ReindexReportsSpecialAndMappingTags) {
	trie_insert(trie, {A, B});
	EXPECT_EQ(trie_reindex(trie), 0);
	Tag* star = g.allocateTag(u"*");
	trie_insert(trie, {C, star});
	EXPECT_EQ(trie_reindex(trie), SetType::Special);
	D->type |= TagType::Mapping;
	trie_insert(trie, {D});
	EXPECT_EQ(trie_reindex(trie), SetType::Special | SetType::Mapping);
}

TEST_F(TagTrieTest, MarkUsedReachesEveryLevel) {
	trie_insert(trie, {A, B, C});
	trie_markused(trie);
	for (Tag* tag : {A, B, C}) {
		EXPECT_TRUE(tag->type & TagType::Used);
	}
	EXPECT_FALSE(D->type & TagType::Used);
}

TEST_F(TagTrieTest, IndexToSetAndRuleCoverEveryTag) {
	trie_insert(trie, {A, B});
	trie_insert(trie, {C});
	trie_indexToSet(trie, g, 77);
	trie_indexToRule(trie, g, 5);
	for (Tag* tag : {A, B, C}) {
		ASSERT_EQ(g.setsByTag.count(tag->hash), 1u);
		EXPECT_EQ(g.setsByTag[tag->hash].count(77), 1u);
		ASSERT_EQ(g.rulesByTag.count(tag->hash), 1u);
		EXPECT_NE(g.rulesByTag[tag->hash].find(5), g.rulesByTag[tag->hash].end());
	}
	// D was allocated but never inserted, so it must have no entry.
	EXPECT_EQ(g.setsByTag.count(D->hash), 0u);
}

}  // namespace
}  // namespace TRX
