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
using test::utf8;

// Pins what Grammar::reindex() works out from the sets, rules and tags: which sets are used and
// how they are numbered, the indexes from tags and sets to rules, the lists by section, and the
// names that static sets keep. Each test builds a small grammar, runs reindex() and reads the
// results from the grammar's fields. A set counts as used only when something leads to it, so
// addRule() is the usual way to bring one in; it stores the target by hash, with 0 for none.
Rule* addRule(Grammar& g, Set* target, int32_t section = 0, uint32_t line = 1) {
	Rule* rule = g.allocateRule();
	rule->target = target ? target->hash : 0;
	rule->section = section;
	rule->line = line;
	rule->type = K_SELECT;
	g.addRule(rule);
	return rule;
}

// Writes an index entry out in ascending order, so that it can be compared with a plain list of
// rule numbers.
std::vector<uint32_t> numbers(const interval_vector<uint32_t>& v) {
	return std::vector<uint32_t>(v.begin(), v.end());
}

TEST(GrammarReindex, UnusedSetsReportSkipsUsedAndGeneratedSets) {
	Grammar g;
	Capture out;
	g.uxStdout = out.ufile;
	Set* used = makeList(g, "Used", {"a"}, 1);
	makeList(g, "Unused", {"b"}, 3);
	makeList(g, "Later", {"c"}, 7);
	Set* generated = g.allocateSet();
	generated->line = 4;
	// Named by a number and not by a text. It is unused and has a line, yet it must not appear in
	// the report.
	generated->setName(9u);
	g.addTagToSet(g.allocateTag(u"d"), generated);
	g.addSet(generated);
	addRule(g, used);
	g.reindex(true);
	EXPECT_EQ(out.text(), "Unused sets:\nLine 3 set Unused\nLine 7 set Later\nEnd of unused sets.\n");
	EXPECT_TRUE(used->type & SetType::Used);
}

TEST(GrammarReindex, NoReportUnlessAsked) {
	Grammar g;
	Capture out;
	g.uxStdout = out.ufile;
	makeList(g, "Unused", {"b"}, 3);
	g.reindex();
	EXPECT_EQ(out.text(), "");
}

TEST(GrammarReindex, SetsReachedOnlyThroughVarstringTagsCountAsUsed) {
	Grammar g;
	Capture out;
	g.uxStdout = out.ufile;
	Set* named = makeList(g, "Named", {"n"}, 2);
	// The tag holds the name Named in braces, and nothing else leads to that set. reindex() has to
	// look inside the tag to find it, or the report would list it.
	Set* target = makeList(g, "Target", {"\"x{Named}\"v"}, 3);
	addRule(g, target);
	g.reindex(true);
	EXPECT_TRUE(named->type & SetType::Used);
	EXPECT_EQ(out.text(), "Unused sets:\nEnd of unused sets.\n");
}

TEST(GrammarReindex, UsedSetsAreNumberedAfterTheirSubSets) {
	Grammar g;
	Set* a = makeList(g, "A", {"a"});
	Set* b = makeList(g, "B", {"b"});
	Set* s = makeSet(g, "S", {a, b}, {S_MINUS});
	Set* unused = makeList(g, "U", {"u"});
	// Only S has a rule; A and B become used as its parts, which makes three numbered sets.
	addRule(g, s);
	g.reindex();
	ASSERT_EQ(g.setsList.size(), 3u);
	// The number of a set is its index in setsList, so a set's parts can be handled before the set
	// by going through the list in order.
	for (size_t i = 0; i < g.setsList.size(); ++i) {
		EXPECT_EQ(g.setsList[i]->number, i);
	}
	EXPECT_LT(a->number, s->number);
	EXPECT_LT(b->number, s->number);
	EXPECT_EQ(unused->number, 0u);
	// An unused set keeps the number 0, which is also that of the first used set, so the number
	// alone does not tell whether a set is used.
	EXPECT_NE(g.setsList[0], unused);
}

TEST(GrammarReindex, TagAndRuleIndexes) {
	Grammar g;
	Set* a = makeList(g, "A", {"a", "b"});
	Set* c = makeList(g, "C", {"c"});
	Set* s = makeSet(g, "S", {a, c}, {S_MINUS});
	Rule* r0 = addRule(g, a);
	Rule* r1 = addRule(g, s);
	g.reindex();
	// Allocating a text that already has a tag returns that tag, so this serves as a lookup.
	uint32_t ha = g.allocateTag(u"a")->hash;
	uint32_t hc = g.allocateTag(u"c")->hash;
	EXPECT_EQ(g.setsByTag[ha].count(a->hash), 1u);
	EXPECT_EQ(g.setsByTag[ha].count(s->hash), 1u) << "sub-set tags index the containing set";
	EXPECT_EQ(g.setsByTag[ha].size(), 2u);
	EXPECT_EQ(g.setsByTag[hc].count(s->hash), 1u);
	// Tag a leads to r0 through A and to r1 through S, which contains A.
	EXPECT_EQ(numbers(g.rulesByTag[ha]), (std::vector<uint32_t>{r0->number, r1->number}));
	// C is the subtracted part of S, and its tag still leads to the rule on S.
	EXPECT_EQ(numbers(g.rulesByTag[hc]), (std::vector<uint32_t>{r1->number}));
	EXPECT_EQ(numbers(g.rulesBySet[a->hash]), (std::vector<uint32_t>{r0->number}));
	EXPECT_EQ(numbers(g.rulesBySet[s->hash]), (std::vector<uint32_t>{r1->number}));
	EXPECT_EQ(g.setsAny, nullptr);
	EXPECT_EQ(g.rulesAny, nullptr);
}

TEST(GrammarReindex, SpecialTargetsAreIndexedUnderTheAnyTag) {
	Grammar g;
	// Has to be set before reindex(), which files special targets under this hash.
	g.tagAny = g.allocateTag(u"*")->hash;
	Set* special = makeList(g, "Sp", {"<W>5>", "x"});
	Rule* rule = addRule(g, special);
	g.reindex();
	ASSERT_NE(g.rulesAny, nullptr);
	// rulesAny points at the entry inside rulesByTag and is not a copy of it. It stays null when
	// no target is special, as in the test before.
	EXPECT_EQ(g.rulesAny, &g.rulesByTag[g.tagAny]);
	EXPECT_EQ(numbers(*g.rulesAny), std::vector<uint32_t>{rule->number});
	ASSERT_NE(g.setsAny, nullptr);
	EXPECT_EQ(g.setsAny->count(special->hash), 1u);
	// One special tag is enough to move the whole set under the any tag, so the ordinary tag x
	// gets no entry of its own.
	EXPECT_EQ(g.rulesByTag.count(g.allocateTag(u"x")->hash), 0u);
}

TEST(GrammarReindex, MappingPrefixMarksTagsAndSets) {
	Grammar g;
	Set* map = makeList(g, "Map", {"@x"});
	Set* plain = makeList(g, "Plain", {"%y"});
	addRule(g, map);
	addRule(g, plain);
	g.reindex();
	Tag* at = g.allocateTag(u"@x");
	Tag* percent = g.allocateTag(u"%y");
	// No prefix has been set yet, so this also pins '@' as the default.
	EXPECT_TRUE(at->type & TagType::Mapping);
	EXPECT_FALSE(percent->type & TagType::Mapping);
	EXPECT_TRUE(map->type & SetType::Mapping);

	g.mappingPrefix = u'%';
	// The second run must take back marks as well as set them: @x loses its mapping mark once the
	// prefix is '%'.
	g.reindex();
	EXPECT_FALSE(at->type & TagType::Mapping);
	EXPECT_TRUE(percent->type & TagType::Mapping);
	EXPECT_TRUE(plain->type & SetType::Mapping);
}

TEST(GrammarReindex, SectionListsAndRepeatedReindex) {
	Grammar g;
	Capture err;
	g.uxStderr = err.ufile;
	Set* t = makeList(g, "T", {"t"});
	Rule* s0 = addRule(g, t, 0);
	Rule* s2a = addRule(g, t, 2);
	Rule* before = addRule(g, t, SECTION_BEFORE);
	Rule* s2b = addRule(g, t, 2);
	Rule* after = addRule(g, t, SECTION_AFTER);
	Rule* null = addRule(g, t, SECTION_NULL);
	// The second round shows that the lists are built anew; if they were only added to, each rule
	// would appear twice.
	for (int round = 0; round < 2; ++round) {
		g.reindex();
		// Lists the numbered sections that have rules, each once. Section 1 is not filled in, and
		// the before, after and null sections are kept in lists of their own.
		EXPECT_EQ(g.sections, (std::vector<uint32_t>{0, 2}));
		EXPECT_EQ(g.rules, (std::vector<Rule*>{s0, s2a, s2b}));
		EXPECT_EQ(g.beforeSections, std::vector<Rule*>{before});
		EXPECT_EQ(g.afterSections, std::vector<Rule*>{after});
		EXPECT_EQ(g.nullSection, std::vector<Rule*>{null});
	}
	EXPECT_EQ(err.text(), "");
}

TEST(GrammarReindex, WordformRulesAndMissingTargets) {
	Grammar g;
	Capture err;
	g.uxStderr = err.ufile;
	Set* t = makeList(g, "T", {"t"});
	Rule* wf = addRule(g, t);
	// Set after the rule was added, which works because reindex() reads it only when it runs.
	wf->wordform = g.allocateTag(u"\"<w>\"");
	addRule(g, nullptr, 0, 9);
	g.reindex();
	// The repeated run must not list the wordform rule twice, while the warning about the missing
	// target comes once per run.
	g.reindex();
	EXPECT_EQ(g.wfRules, std::vector<Rule*>{wf});
	EXPECT_EQ(err.text(), "Warning: Rule on line 9 had no target.\nWarning: Rule on line 9 had no target.\n");
}

TEST(GrammarReindex, RulePartsTestsDelimitersAndTemplatesMarkSetsUsed) {
	Grammar g;
	Set* target = makeList(g, "Target", {"t"});
	Set* child1 = makeList(g, "Child1", {"c1"});
	Set* child2 = makeList(g, "Child2", {"c2"});
	Set* maplist = makeList(g, "Maplist", {"m"});
	Set* sublist = makeList(g, "Sublist", {"s"});
	Set* inTest = makeList(g, "InTest", {"it"});
	Set* inDep = makeList(g, "InDep", {"id"});
	Set* inDepTarget = makeList(g, "InDepTarget", {"idt"});
	Set* inTemplate = makeList(g, "InTemplate", {"itm"});
	// No rule or test refers to the two delimiter sets; reindex() has to find them by these names.
	Set* delimiters = makeList(g, "_S_DELIMITERS_", {"\".\""});
	Set* soft = makeList(g, "_S_SOFT_DELIMITERS_", {"\",\""});
	Set* unused = makeList(g, "Unused", {"u"});

	// Makes a test on one set. The pointer that addContextualTest() returns is the one to keep.
	auto test = [&](Set* set) {
		ContextualTest* t = g.allocateContextualTest();
		t->target = set->hash;
		return g.addContextualTest(t);
	};
	Rule* rule = addRule(g, target);
	// The child sets are given by hash, whereas maplist and sublist are pointers, so marking has
	// to follow both kinds of reference.
	rule->childset1 = child1->hash;
	rule->childset2 = child2->hash;
	rule->maplist = maplist;
	rule->sublist = sublist;
	rule->tests = {test(inTest)};
	rule->depTests = {test(inDep)};
	rule->depTarget = test(inDepTarget);
	// No rule refers to this template, yet its set must be marked.
	g.addTemplate(test(inTemplate), u"tmpl");
	g.reindex();
	for (Set* set : {target, child1, child2, maplist, sublist, inTest, inDep, inDepTarget, inTemplate, delimiters, soft}) {
		EXPECT_TRUE(set->type & SetType::Used) << utf8(set->name);
	}
	EXPECT_FALSE(unused->type & SetType::Used);
}

TEST(GrammarReindex, PatternTagsMarkOtherTagsTextual) {
	Grammar g;
	Tag* rx = g.allocateTag(u"/b/r");
	Tag* ic = g.allocateTag(u"/x/i");
	Tag* partial = g.allocateTag(u"abc");
	Tag* none = g.allocateTag(u"xyz");
	// The grammar has no rules or sets of its own here, so the textual marks come from comparing
	// the tags with each other: b is found within abc but not in xyz.
	g.reindex();
	EXPECT_EQ(g.regexTags.count(rx->regexp), 1u);
	EXPECT_TRUE(partial->type & TagType::Textual) << "a match anywhere is enough here";
	EXPECT_FALSE(none->type & TagType::Textual);
	EXPECT_TRUE(g.icaseTags.empty()) << "case-insensitive tags lose their slashes when parsed";
	EXPECT_EQ(utf8(ic->tagString), "x");
}

TEST(GrammarReindex, StaticSetsKeepTheirNames) {
	Grammar g;
	Capture err;
	g.uxStderr = err.ufile;
	g.verbosityLevel = 1;
	Set* a = makeList(g, "A", {"a"});
	Set* b = makeList(g, "B", {"b"});
	Set* alsoA = makeList(g, "AlsoA", {"a"});
	// A list with the same content gives back the set already there, so both names stand for one
	// set. The rest of the test relies on this.
	ASSERT_EQ(alsoA, a);
	// A name that no set has brings a warning only, and the run goes on.
	g.staticSets = {u"AlsoA", u"Missing"};
	g.reindex();
	EXPECT_EQ(err.text(), "Warning: Set Missing was not defined, so cannot make it static.\n");
	EXPECT_EQ(utf8(a->name), "AlsoA") << "the set takes the name it was made static by";
	EXPECT_TRUE(a->type & SetType::Static);
	EXPECT_TRUE(a->type & SetType::Used);
	EXPECT_EQ(g.getSet(hash_value(u"AlsoA")), a);
	EXPECT_EQ(g.getSet(hash_value(u"B")), nullptr) << "other names are forgotten";
	// B can no longer be found by its name, but its own hash still leads to it.
	EXPECT_EQ(g.getSet(b->hash), b);
	EXPECT_TRUE(g.setAlias.empty());
}

using GrammarReindexFatal = ::testing::Test;

TEST_F(GrammarReindexFatal, StaticAliasIsFatal) {
	// The block is a macro argument, and braces do not shield commas from the preprocessor. Any
	// comma in it has to stand within parentheses, as those in the makeList call do. Al is only an
	// alias for the hash of A, and unlike an unknown name this ends the run with an Error.
	EXPECT_FATAL(
	  {
		  auto g = std::make_unique<Grammar>();
		  Set* a = makeList(*g, "A", {"a"});
		  g->setAlias[hash_value(u"Al")] = a->hash;
		  g->staticSets = {u"Al"};
		  g->reindex();
	  }, "Error: Static set Al is an alias; only real sets may be made static!");
}

}  // namespace
}  // namespace TRX
