// SPDX-License-Identifier: LGPL-3.0-or-later
#include <memory>

#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include "base/Strings.hpp"
#include "grammar/Grammar.hpp"
#include "test_helpers.hpp"

namespace TRX {
namespace {

using test::Capture;
using test::makeList;
using test::makeSet;
using test::u16;
using test::utf8;

// Collects the tag lists of both tries into one set, so a test can state the expected lists
// without caring which trie each one went to. Each element is an ordered vector of tags, so {b, c}
// as one list differs from the two lists {b} and {c}.
TagVectorSet listsOf(const Set* set) {
	TagVectorSet all = trie_getTagsOrdered(set->trie);
	TagVectorSet special = trie_getTagsOrdered(set->trieSpecial);
	all.insert(special.begin(), special.end());
	return all;
}

// Tags are interned by their text, so comparing pointers is enough to compare tags. "!a" is a
// separate text and gets its own object. The list is indexed by the tag's number and the map by
// its hash, and both must lead back to the same pointer.
TEST(GrammarTags, InterningReturnsOneObjectPerText) {
	Grammar g;
	Tag* a = g.allocateTag(u"a");
	EXPECT_EQ(g.allocateTag(u"a"), a);
	EXPECT_EQ(g.allocateTag(U16String(u"a")), a);
	Tag* bang = g.allocateTag(u"!a");
	EXPECT_NE(bang, a);
	EXPECT_EQ(g.allocateTag(u"!a"), bang);
	EXPECT_TRUE(a->type & TagType::Grammar);
	ASSERT_EQ(g.singleTagsList.size(), 2u);
	EXPECT_EQ(g.singleTagsList[a->number], a);
	EXPECT_EQ(g.singleTagsList[bang->number], bang);
	EXPECT_EQ(g.singleTags[a->hash], a);
}

// Both spellings are stored as the same text, so the second call finds the first tag. The
// VarstringTag bit must be off even on the VSTR: form.
TEST(GrammarTags, VarstringPrefixAndSuffixGiveTheSameTag) {
	Grammar g;
	Tag* suffix = g.allocateTag(u"\"x\"v");
	Tag* prefix = g.allocateTag(u"VSTR:\"x\"");
	EXPECT_EQ(prefix, suffix);
	EXPECT_FALSE(prefix->type & TagType::VarstringTag);
}

// Two texts with the same hash must still become two tags. The later one probes upwards: the first
// keeps seed 0 and hash h, the second gets seed 1 and is stored under h + 1. Lookup has to compare
// texts, or the second text would return the first tag.
TEST(GrammarTags, CollidingTextsGetSeedOne) {
	auto [first, second] = test::findHashCollision();
	// An empty pair means the search found no collision; without this stop, the checks below would
	// run on two identical empty texts.
	ASSERT_FALSE(first.empty()) << "no collision among four-letter texts";
	ASSERT_EQ(hash_value(first), hash_value(second));
	Grammar g;
	g.verbosityLevel = 1;
	Capture err;
	g.uxStderr = err.ufile;
	Tag* a = g.allocateTag(first);
	Tag* b = g.allocateTag(second);
	ASSERT_NE(a, b);
	EXPECT_EQ(a->seed, 0u);
	EXPECT_EQ(b->seed, 1u);
	EXPECT_EQ(b->hash, a->hash + 1);
	EXPECT_EQ(err.text(), "Warning: Tag " + utf8(second) + " got hash seed 1.\n");
	// Looking up again must follow the same probing and find the seeded tag, not give it yet
	// another seed.
	EXPECT_EQ(g.allocateTag(second), b);
	EXPECT_EQ(g.allocateTag(first), a);
	EXPECT_EQ(g.singleTags[a->hash + 1], b);
}

TEST(GrammarTags, CollisionIsQuietAtVerbosityZero) {
	auto [first, second] = test::findHashCollision();
	Grammar g;
	Capture err;
	g.uxStderr = err.ufile;
	g.allocateTag(first);
	EXPECT_EQ(g.allocateTag(second)->seed, 1u);
	EXPECT_EQ(err.text(), "");
}

// The check ignores case, as "OR", "or" and "oR" show, and covers the whole text only, so "ORE"
// and "++" pass quietly. A true second argument to allocateTag turns the check off.
TEST(GrammarTags, SetOperatorLookalikesWarnUnlessRaw) {
	// "^" is a set operator too, but as a grammar tag it is the fail-fast prefix alone, which is fatal.
	for (const char16_t* text : {u"+", u"-", u"|", u"\u2206", u"\u2229", u"OR", u"or", u"oR"}) {
		Grammar g;
		g.lines = 4;
		Capture err;
		g.uxStderr = err.ufile;
		g.allocateTag(text);
		EXPECT_EQ(err.text(), "Warning: Tag '" + utf8(text) +
		                        "' on line 4 looks like a set operator. Maybe you meant to do SET instead of LIST?\n");
		Grammar raw;
		Capture rawErr;
		raw.uxStderr = rawErr.ufile;
		raw.allocateTag(text, true);
		EXPECT_EQ(rawErr.text(), "");
	}
	Grammar g;
	Capture err;
	g.uxStderr = err.ufile;
	g.allocateTag(u"ORE");
	g.allocateTag(u"++");
	EXPECT_EQ(err.text(), "");
}

// Sets are identified by their content hash, not by name. B has the same lists as A in another
// order, so addSet keeps A, destroys the new object and lets both names lead to A. Callers must go
// on with the returned pointer, because the one they passed in may be gone.
TEST(GrammarSets, EqualListsAreOneSetFoundByBothNames) {
	Grammar g;
	Set* a = makeList(g, "A", {"x", "y"}, 1);
	Set* b = makeList(g, "B", {"y", "x"}, 2);
	EXPECT_EQ(a, b);
	// The surviving set keeps its own name; B exists only as a second key to it.
	EXPECT_EQ(utf8(a->name), "A");
	EXPECT_EQ(g.getSet(hash_value(u"A")), a);
	EXPECT_EQ(g.getSet(hash_value(u"B")), a);
	EXPECT_EQ(g.parseSet(u"B"), a);
	EXPECT_EQ(g.getSet(a->hash), a);
	EXPECT_EQ(g.setsAll.size(), 1u) << "the duplicate was destroyed";
	EXPECT_EQ(g.getSet(hash_value(u"C")), nullptr);
}

// An OR of sets that hold one list each is folded into a plain LIST, and its operands and
// operators are emptied. B's single list is the two-tag list (b c), so the result is {a} and {b
// c}, not three separate tags.
TEST(GrammarSets, OrOfSingleListsBecomesList) {
	Grammar g;
	g.verbosityLevel = 2;
	Capture err;
	g.uxStderr = err.ufile;
	Set* a = makeList(g, "A", {"a"});
	Set* b = g.allocateSet();
	b->setName(u"B");
	// Inserted by hand as one list of two tags; makeList with "b" and "c" would give two lists and
	// prevent the folding.
	trie_insert(b->trie, {g.allocateTag(u"b"), g.allocateTag(u"c")});
	g.addSet(b);
	Set* s = makeSet(g, "S", {a, b}, {S_OR}, 5);
	EXPECT_TRUE(s->sets.empty());
	EXPECT_TRUE(s->setOps.empty());
	Tag* ta = g.allocateTag(u"a");
	Tag* tb = g.allocateTag(u"b");
	Tag* tc = g.allocateTag(u"c");
	TagVector bc{tb, tc};
	EXPECT_EQ(listsOf(s), (TagVectorSet{{ta}, bc}));
	EXPECT_EQ(err.text(), "Info: SET S on line 5 changed to a LIST.\n");

}

// Two cases where the folding must not happen: an operator other than OR, and an OR operand with
// more than one list, here Two with c and d.
TEST(GrammarSets, PlusAndMultiListOperandsStaySets) {
	Grammar g;
	Set* a = makeList(g, "A", {"a"});
	Set* b = makeList(g, "B", {"b"});
	Set* two = makeList(g, "Two", {"c", "d"});
	Set* plus = makeSet(g, "P", {a, b}, {S_PLUS});
	EXPECT_EQ(plus->sets.size(), 2u);
	Set* orTwo = makeSet(g, "O", {a, two}, {S_OR});
	EXPECT_EQ(orTwo->sets.size(), 2u);
	EXPECT_EQ(orTwo->setOps, std::vector<uint32_t>{S_OR});
}

// A list that mixes fail-fast and ordinary tags is rewritten as positive minus negative. For ^a,
// b, c the positive set holds b and c, the negative one holds a, and L itself keeps no tags, only
// the two hashes and one S_MINUS.
TEST(GrammarSets, FailFastTagsSplitTheList) {
	Grammar g;
	g.verbosityLevel = 2;
	Capture err;
	g.uxStderr = err.ufile;
	Set* l = makeList(g, "L", {"^a", "b", "c"}, 3);
	ASSERT_EQ(l->sets.size(), 2u);
	EXPECT_EQ(l->setOps, std::vector<uint32_t>{S_MINUS});
	EXPECT_TRUE(l->ffTags.empty());
	EXPECT_TRUE(l->trie.empty());
	EXPECT_TRUE(l->trieSpecial.empty());
	// Members of a set are stored as content hashes, not pointers, so they are looked up through
	// getSet.
	Set* positive = g.getSet(l->sets[0]);
	Set* negative = g.getSet(l->sets[1]);
	ASSERT_NE(positive, nullptr);
	ASSERT_NE(negative, nullptr);
	EXPECT_EQ(utf8(positive->name), "_G_L_POSITIVE");
	EXPECT_EQ(utf8(negative->name), "_G_L_NEGATIVE");
	EXPECT_EQ(listsOf(positive), (TagVectorSet{{g.allocateTag(u"b")}, {g.allocateTag(u"c")}}));
	// The negative set holds the plain tag "a", without the fail-fast prefix, because the
	// subtraction now does the excluding.
	EXPECT_EQ(listsOf(negative), (TagVectorSet{{g.allocateTag(u"a")}}));
	EXPECT_EQ(err.text(), "Info: LIST L on line 3 was split into two sets.\n");
	// The rewrite changes the content, yet the name L must still lead to the same object.
	EXPECT_EQ(g.getSet(hash_value(u"L")), l);
}

// With no ordinary tags there is nothing to subtract from, so the list stays whole. Both tags are
// then found in ffTags as well as in the special trie.
TEST(GrammarSets, ListOfOnlyFailFastTagsIsNotSplit) {
	Grammar g;
	Set* l = makeList(g, "L", {"^a", "^b"});
	EXPECT_TRUE(l->sets.empty());
	EXPECT_EQ(l->ffTags.size(), 2u);
	EXPECT_EQ(l->trieSpecial.size(), 2u);
}

// These two reserved names make addSet store the set in the grammar's delimiters and
// softDelimiters pointers.
TEST(GrammarSets, DelimiterSetsAreRemembered) {
	Grammar g;
	Set* d = makeList(g, "_S_DELIMITERS_", {"\".\""});
	Set* s = makeList(g, "_S_SOFT_DELIMITERS_", {"\",\""});
	EXPECT_EQ(g.delimiters, d);
	EXPECT_EQ(g.softDelimiters, s);
}

// The delimiter set has the same content as First and is merged into it. The delimiters pointer
// must be set to the surviving set; keeping the one passed in would leave it pointing at a
// destroyed object.
TEST(GrammarSets, DelimitersFollowAMergedSet) {
	Grammar g;
	Set* first = makeList(g, "First", {"\".\""});
	makeList(g, "_S_DELIMITERS_", {"\".\""});
	EXPECT_EQ(g.delimiters, first);
}

TEST(GrammarSets, TemplateLookalikeNameWarnsWhenVerbose) {
	Grammar g;
	g.verbosityLevel = 1;
	Capture err;
	g.uxStderr = err.ufile;
	makeList(g, "T:x", {"a"}, 8);
	EXPECT_EQ(err.text(), "Warning: Set name T:x looks like a misattempt of template usage on line 8.\n");
}

// Name collisions are resolved apart from content hashes. The second name gets seed 1 in
// setNameSeeds, and setsByName holds the set's content hash under name hash + 1. parseSet must
// apply that seed, or the second name would lead to the first set.
TEST(GrammarSets, CollidingNamesGetANameSeed) {
	auto [first, second] = test::findHashCollision();
	Grammar g;
	g.verbosityLevel = 1;
	Capture err;
	g.uxStderr = err.ufile;
	Set* a = makeList(g, utf8(first).c_str(), {"a"});
	Set* b = makeList(g, utf8(second).c_str(), {"b"});
	EXPECT_EQ(err.text(), "Warning: Set " + utf8(second) + " got hash seed 1.\n");
	EXPECT_EQ(g.setNameSeeds[second], 1u);
	EXPECT_EQ(g.setsByName[hash_value(second) + 1], b->hash);
	EXPECT_EQ(g.parseSet(first), a);
	EXPECT_EQ(g.parseSet(second), b);
}

// A list has depth 0 and a set is one deeper than its deepest member: S over two lists is 1, T
// over A and S is 2, and the unification set made for $$T is 3.
TEST(GrammarSets, NestingCountsTheDeepestMember) {
	Grammar g;
	Set* a = makeList(g, "A", {"a"});
	Set* b = makeList(g, "B", {"b"});
	Set* s = makeSet(g, "S", {a, b}, {S_MINUS});
	Set* t = makeSet(g, "T", {a, s}, {S_PLUS});
	g.lines = 3;
	Set* u = g.parseSet(u"$$T");
	EXPECT_EQ(a->nesting, 0u);
	EXPECT_EQ(s->nesting, 1u);
	EXPECT_EQ(t->nesting, 2u);
	EXPECT_EQ(u->nesting, 3u);
}

// Parsing "$$A" creates a wrapper whose only member is A and which takes its line from the
// grammar's current line. A second reference must find that wrapper by name and not add another
// set.
TEST(GrammarSets, UnificationSetIsCreatedOnce) {
	Grammar g;
	Set* a = makeList(g, "A", {"a"});
	g.lines = 6;
	Set* u = g.parseSet(u"$$A");
	ASSERT_NE(u, a);
	EXPECT_EQ(u->type & SetType::TagUnify, SetType::TagUnify);
	EXPECT_EQ(u->sets, std::vector<uint32_t>{a->hash});
	EXPECT_EQ(utf8(u->name), "$$A");
	EXPECT_EQ(u->line, 6u);
	size_t count = g.setsAll.size();
	EXPECT_EQ(g.parseSet(u"$$A"), u);
	EXPECT_EQ(g.setsAll.size(), count);
}

// The alias table maps the hash of a name to the content hash of a set, so an alias needs no entry
// in setsByName.
TEST(GrammarSets, AliasResolvesThroughSetAlias) {
	Grammar g;
	Set* a = makeList(g, "A", {"a"});
	g.setAlias[hash_value(u"Alias")] = a->hash;
	EXPECT_EQ(g.parseSet(u"Alias"), a);
}

// Numbering goes depth first: members are appended in operand order before the set that uses them,
// so a set's number is higher than those of its members. A set that is already listed is skipped,
// so repeated calls leave the list at three.
TEST(GrammarSets, SetsAreNumberedAfterTheirSubSets) {
	Grammar g;
	Set* a = makeList(g, "A", {"a"});
	Set* b = makeList(g, "B", {"b"});
	Set* s = makeSet(g, "S", {a, b}, {S_PLUS});
	g.addSetToList(s);
	ASSERT_EQ(g.setsList.size(), 3u);
	EXPECT_EQ(g.setsList[0], a);
	EXPECT_EQ(g.setsList[1], b);
	EXPECT_EQ(g.setsList[2], s);
	EXPECT_EQ(s->number, 2u);
	g.addSetToList(a);
	g.addSetToList(s);
	EXPECT_EQ(g.setsList.size(), 3u);
}

TEST(GrammarTests, EqualTestsAreRegisteredOnce) {
	Grammar g;
	// Builds a new pair of objects with the same content on each call, so a match can only come
	// from comparing content, not pointers.
	auto make = [&] {
		ContextualTest* link = g.allocateContextualTest();
		link->offset = 2;
		ContextualTest* t = g.allocateContextualTest();
		t->offset = 1;
		t->target = 42;
		t->linked = link;
		return t;
	};
	// The linked test is registered before the test that holds it. Numbers start at 1 while
	// contextsList starts at 0, so the link is entry 0 with number 1.
	ContextualTest* first = g.addContextualTest(make());
	ASSERT_EQ(g.contextsList.size(), 2u);
	EXPECT_EQ(g.contextsList[0], first->linked) << "links are registered first";
	EXPECT_EQ(first->linked->number, 1u);
	EXPECT_EQ(first->number, 2u);
	// The caller must use the returned pointer: an equal new test is replaced by the registered
	// one. Passing a registered test again, or null, returns it unchanged.
	EXPECT_EQ(g.addContextualTest(make()), first);
	EXPECT_EQ(g.contextsList.size(), 2u);
	EXPECT_EQ(g.addContextualTest(first), first);
	EXPECT_EQ(g.addContextualTest(nullptr), nullptr);
	EXPECT_EQ(g.contexts[first->hash], first);
}

// The hashes are set by hand to force a collision between tests with different offsets.
// Registration starts from the given hash, so the second test moves from 1000 to 1001 with seed 1.
TEST(GrammarTests, DifferentTestsWithEqualHashGetSeeds) {
	Grammar g;
	g.verbosityLevel = 2;
	Capture err;
	g.uxStderr = err.ufile;
	ContextualTest* a = g.allocateContextualTest();
	a->hash = 1000;
	a->offset = 1;
	ContextualTest* b = g.allocateContextualTest();
	b->hash = 1000;
	b->offset = 2;
	b->line = 4;
	EXPECT_EQ(g.addContextualTest(a), a);
	EXPECT_EQ(g.addContextualTest(b), b);
	EXPECT_EQ(b->seed, 1u);
	EXPECT_EQ(b->hash, 1001u);
	EXPECT_EQ(b->number, 2u);
	EXPECT_EQ(g.contexts[1001], b);
	EXPECT_EQ(err.text(), "Warning: Context on line 4 got hash seed 1.\n");
}

// Registering a template also registers its OR branches and writes the results back. The branch
// equal to an earlier test must end up as that test's pointer, or the template would keep using a
// duplicate.
TEST(GrammarTests, OrMembersAreReplacedByRegisteredTests) {
	Grammar g;
	ContextualTest* registered = g.allocateContextualTest();
	registered->offset = 3;
	g.addContextualTest(registered);
	ContextualTest* copy = g.allocateContextualTest();
	copy->offset = 3;
	ContextualTest* tmpl = g.allocateContextualTest();
	tmpl->ors = {copy};
	g.addContextualTest(tmpl);
	EXPECT_EQ(tmpl->ors, std::vector<ContextualTest*>{registered});
}

// Anchors are stored under the hash of their name as a raw tag and hold a rule index. Index 7 with
// two rules is clamped to 2, one past the last rule, after a warning. The third argument marks a
// primary anchor; a secondary one never replaces an existing entry.
TEST(GrammarAnchors, AnchorsPointAtRulesAndWarnBeyondTheEnd) {
	Grammar g;
	g.lines = 9;
	Capture err;
	g.uxStderr = err.ufile;
	g.addRule(g.allocateRule());
	g.addRule(g.allocateRule());
	g.addAnchor(u"END", 7, true);
	EXPECT_EQ(err.text(), "Warning: No corresponding rule available for anchor 'END' on line 9!\n");
	uint32_t key = g.allocateTag(u"END", true)->hash;
	EXPECT_EQ(g.anchors[key], 2u);
	g.addAnchor(u"END", 0, false);
	EXPECT_EQ(g.anchors[key], 2u) << "a secondary anchor keeps the existing one";
	g.addAnchor(u"A", 1, false);
	EXPECT_EQ(g.anchors[g.allocateTag(u"A", true)->hash], 1u);
}

// Rules are numbered from 0 as they are added, and renaming gives each the name "L" plus its line.
// Preferred targets are kept as text hashes in the order they were added, which the vector
// comparison checks.
TEST(GrammarRules, NumberingRenamingAndPreferredTargets) {
	Grammar g;
	Rule* r0 = g.allocateRule();
	r0->line = 12;
	Rule* r1 = g.allocateRule();
	r1->line = 30;
	g.addRule(r0);
	g.addRule(r1);
	EXPECT_EQ(r0->number, 0u);
	EXPECT_EQ(r1->number, 1u);
	g.renameAllRules();
	EXPECT_EQ(utf8(r0->name), "L12");
	EXPECT_EQ(utf8(r1->name), "L30");

	g.addPreferredTarget(u"N");
	g.addPreferredTarget(u"V");
	EXPECT_EQ(g.preferredTargets, (std::vector<uint32_t>{hash_value(u"N"), hash_value(u"V")}));
}

TEST(GrammarRules, ResetStatisticsCoversNumberedSectionRules) {
	Grammar g;
	Rule* r = g.allocateRule();
	g.addRule(r);
	// The counters are set only after reindex, so the zeros checked below can come only from
	// resetStatistics.
	g.reindex();
	r->numMatch = 3;
	g.totalTime = 5;
	g.resetStatistics();
	EXPECT_EQ(r->numMatch, 0u);
	EXPECT_EQ(g.totalTime, 0);
}

TEST(GrammarDefaults, NewGrammarIsEmptyWithAtPrefix) {
	Grammar g;
	EXPECT_EQ(g.mappingPrefix, u'@');
	EXPECT_EQ(g.uxStderr, nullptr);
	EXPECT_EQ(g.lines, 0u);
	EXPECT_TRUE(g.singleTags.empty());
	EXPECT_EQ(g.rulesAny, nullptr);
}

using GrammarFatal = ::testing::Test;

std::unique_ptr<Grammar> fatalGrammar() {
	auto g = std::make_unique<Grammar>();
	g->lines = 11;
	return g;
}

TEST_F(GrammarFatal, RedefiningASetNamesBothLines) {
	EXPECT_FATAL(
	  {
		  auto g = fatalGrammar();
		  makeList(*g, "A", {"a"}, 1);
		  makeList(*g, "A", {"b"}, 5);
	  }, "Error: Set A already defined at line 1. Redefinition attempted at line 5!");
}

TEST_F(GrammarFatal, ParseSetErrors) {
	EXPECT_FATAL(fatalGrammar()->parseSet(u"OR"),
	            "Error: Found set operator 'OR' where set name expected on line 11!");
	// The plus is escaped because the expected message is matched as a regular expression.
	EXPECT_FATAL(fatalGrammar()->parseSet(u"+"),
	            "Error: Found set operator '\\+' where set name expected on line 11!");
	EXPECT_FATAL(fatalGrammar()->parseSet(u"Nope"),
	            "Error: Attempted to reference undefined set 'Nope' on line 11!");
	// The unification prefix is removed before the lookup, so the message names only the inner
	// set.
	EXPECT_FATAL(fatalGrammar()->parseSet(u"&&Nope"),
	            "Error: Attempted to reference undefined set 'Nope' on line 11!");
}

// Builds a chain in which S1 has depth 1 and each later set is one deeper, until S1000 passes the
// limit of 999. S_MINUS keeps the sets from being folded into lists, and a list of its own for
// each level keeps the contents distinct.
TEST_F(GrammarFatal, SetsNestedBeyondTheLimit) {
	EXPECT_FATAL(
	  {
		  auto g = fatalGrammar();
		  Set* below = makeList(*g, "L", {"a"});
		  for (uint32_t i = 1; i <= Set::MAX_NESTING + 1; ++i) {
			  const std::string n = std::to_string(i);
			  Set* own = makeList(*g, ("X" + n).c_str(), {("x" + n).c_str()}, i);
			  below = makeSet(*g, ("S" + n).c_str(), {below, own}, {S_MINUS}, i);
		  }
	  }, "Error: Sets nested too deeply on line 1000: set S1000 is 1000 levels deep, at most 999 are allowed!");
}

// A template name may be defined once, and a primary anchor once, even when the second anchor
// gives the same rule index.
TEST_F(GrammarFatal, TemplateAndAnchorRedefinitions) {
	EXPECT_FATAL(
	  {
		  ContextualTest first;
		  ContextualTest second;
		  auto g = fatalGrammar();
		  g->addTemplate(&first, u"tmpl");
		  g->addTemplate(&second, u"tmpl");
	  }, "Error: Redefinition attempt for template 'tmpl' on line 11!");
	EXPECT_FATAL(
	  {
		  auto g = fatalGrammar();
		  g->addAnchor(u"here", 0, true);
		  g->addAnchor(u"here", 0, true);
	  }, "Error: Redefinition attempt for anchor 'here' on line 11!");
}

// A template's key is fixed by whichever comes first, reference or definition. The second name is
// looked up first and takes h, so the first name is moved to h + 1 although its template is
// defined earlier.
TEST(GrammarTemplates, CollidingNamesGetTheirOwnKeys) {
	auto [first, second] = test::findHashCollision();
	const uint32_t h = hash_value(first);
	Grammar g;
	g.verbosityLevel = 1;
	Capture err;
	g.uxStderr = err.ufile;
	// A reference may give a name its key before the template is defined.
	EXPECT_EQ(g.templateKey(second), h);
	ContextualTest* a = g.allocateContextualTest();
	ContextualTest* b = g.allocateContextualTest();
	// A different offset keeps the two tests from being equal, so they stay separate when
	// registered below.
	b->offset = 1;
	g.addTemplate(a, first.c_str());
	g.addTemplate(b, second.c_str());
	EXPECT_EQ(err.text(), "Warning: Template " + utf8(first) + " got hash seed 1.\n");
	EXPECT_EQ(b->name, h);
	EXPECT_EQ(a->name, h + 1);
	EXPECT_EQ(g.templates[h], b);
	EXPECT_EQ(g.templates[h + 1], a);
	EXPECT_EQ(g.templateKey(first), h + 1);
	EXPECT_EQ(g.templateKey(second), h);
	g.addContextualTest(a);
	g.addContextualTest(b);
}

// The first two names share a hash but differ in text, so both definitions must pass. Only the
// third, which repeats the second name, may stop the program, and the message must quote that
// name.
TEST_F(GrammarFatal, CollidingTemplateNameIsNoRedefinition) {
	auto [first, second] = test::findHashCollision();
	EXPECT_FATAL(
	  {
		  ContextualTest one;
		  ContextualTest two;
		  ContextualTest three;
		  auto g = fatalGrammar();
		  g->addTemplate(&one, first.c_str());
		  g->addTemplate(&two, second.c_str());
		  g->addTemplate(&three, second.c_str());
	  }, "Error: Redefinition attempt for template '" + utf8(second) + "' on line 11!");
}

// templateList keeps the order of definition, while templates is looked up by the hash of the
// name.
TEST(GrammarTemplates, TemplatesAreListedInOrder) {
	Grammar g;
	ContextualTest* a = g.allocateContextualTest();
	ContextualTest* b = g.allocateContextualTest();
	b->offset = 1;
	g.addTemplate(a, u"a");
	g.addTemplate(b, u"b");
	EXPECT_EQ(g.templateList, (std::vector<ContextualTest*>{a, b}));
	EXPECT_EQ(g.templates[hash_value(u"b")], b);
	g.addContextualTest(a);
	g.addContextualTest(b);
}

}  // namespace
}  // namespace TRX
