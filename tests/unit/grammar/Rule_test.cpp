// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "base/Strings.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Rule.hpp"
#include "test_helpers.hpp"

namespace TRX {
namespace {

using test::utf8;

// Ties each flag's bit position to its place in the flags keyword table: entry i must be 1 << i
// and have the text of flags[i]. The rows must therefore stay in table order; a flag inserted in
// the middle shifts every later bit.
TEST(RuleFlagBits, EachBitIsItsOptionKeyword) {
	struct Case {
		uint32_t bit;
		const char* keyword;
	};
	const Case cases[] = {
		{RuleFlag::Nearest, "NEAREST"},         {RuleFlag::AllowLoop, "ALLOWLOOP"},   {RuleFlag::Delayed, "DELAYED"},
		{RuleFlag::Immediate, "IMMEDIATE"},     {RuleFlag::LookDeleted, "LOOKDELETED"},
		{RuleFlag::LookDelayed, "LOOKDELAYED"}, {RuleFlag::Unsafe, "UNSAFE"},         {RuleFlag::Safe, "SAFE"},
		{RuleFlag::RememberX, "REMEMBERX"},     {RuleFlag::ResetX, "RESETX"},         {RuleFlag::KeepOrder, "KEEPORDER"},
		{RuleFlag::VaryOrder, "VARYORDER"},     {RuleFlag::EnclInner, "ENCL_INNER"},  {RuleFlag::EnclOuter, "ENCL_OUTER"},
		{RuleFlag::EnclFinal, "ENCL_FINAL"},    {RuleFlag::EnclAny, "ENCL_ANY"},      {RuleFlag::AllowCross, "ALLOWCROSS"},
		{RuleFlag::WithChild, "WITHCHILD"},     {RuleFlag::NoChild, "NOCHILD"},       {RuleFlag::Iterate, "ITERATE"},
		{RuleFlag::NoIterate, "NOITERATE"},     {RuleFlag::UnmapLast, "UNMAPLAST"},   {RuleFlag::Reverse, "REVERSE"},
		{RuleFlag::Sub, "SUB"},                 {RuleFlag::Output, "OUTPUT"},
	};
	// A new flag without a row here fails at this point, before the loop.
	ASSERT_EQ(std::size(cases), static_cast<size_t>(FLAGS_COUNT));
	for (size_t i = 0; i < std::size(cases); ++i) {
		EXPECT_EQ(cases[i].bit, 1u << i) << cases[i].keyword;
		EXPECT_EQ(utf8(flags[i]), cases[i].keyword);
	}
}

// Rule types double as indexes into the keywords table. The numbers are written out so that
// inserting a keyword in the middle shows up as a failure. Only a sample is listed, spread over
// the table, since one insertion shifts all later entries.
TEST(RuleTypes, TypesAreKeywordIndexes) {
	struct Case {
		KEYWORDS type;
		uint32_t index;
		const char* keyword;
	};
	const Case cases[] = {
		{K_ADD, 15, "ADD"},
		{K_MAP, 16, "MAP"},
		{K_SELECT, 18, "SELECT"},
		{K_SUBSTITUTE, 22, "SUBSTITUTE"},
		{K_EXECUTE, 26, "EXECUTE"},
		{K_SETPARENT, 32, "SETPARENT"},
		{K_REMRELATIONS, 39, "REMRELATIONS"},
		{K_MOVE_AFTER, 42, "MOVE-AFTER"},
		{K_UNMAP, 47, "UNMAP"},
		{K_ADDCOHORT_BEFORE, 51, "ADDCOHORT-BEFORE"},
		{K_EXTERNAL_ALWAYS, 54, "EXTERNAL-ALWAYS"},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(static_cast<uint32_t>(c.type), c.index) << c.keyword;
		EXPECT_EQ(utf8(keywords[c.type]), c.keyword);
	}
}

// addContextualTest puts each test at the front, so adding t1, t2, t3 gives t3, t2, t1. One call
// to reverseContextualTests then restores the written order in both lists; calling it twice would
// undo this.
TEST(RuleTests, FrontInsertionThenReverseRestoresWrittenOrder) {
	Rule rule;
	ContextualTest t1, t2, t3, d1, d2;
	rule.addContextualTest(&t1, rule.tests);
	rule.addContextualTest(&t2, rule.tests);
	rule.addContextualTest(&t3, rule.tests);
	rule.addContextualTest(&d1, rule.depTests);
	rule.addContextualTest(&d2, rule.depTests);
	EXPECT_EQ(rule.tests, (ContextList{&t3, &t2, &t1}));
	rule.reverseContextualTests();
	EXPECT_EQ(rule.tests, (ContextList{&t1, &t2, &t3}));
	EXPECT_EQ(rule.depTests, (ContextList{&d1, &d2}));
}

TEST(RuleName, SetNameCopiesAndNullClears) {
	Rule rule;
	// A writable buffer, changed after the call, shows that the rule keeps its own copy of the
	// text.
	UChar text[] = u"first";
	rule.setName(text);
	text[0] = u'X';
	ASSERT_NE(rule.name, nullptr);
	EXPECT_EQ(utf8(rule.name), "first");
	rule.setName(u"second");
	EXPECT_EQ(utf8(rule.name), "second");
	// Here the argument points into the rule's own storage, so setName must not release the old
	// text before it has copied it.
	rule.setName(rule.name);
	EXPECT_EQ(utf8(rule.name), "second") << "renaming a rule to its own name keeps it";
	rule.setName(nullptr);
	EXPECT_EQ(rule.name, nullptr);
}

// The comparison puts the larger totalTime first: 2 comes before 1. Equal times must give false
// both ways, because a sort needs a strict ordering and "greater or equal" would break that.
TEST(RuleQuality, LargerTimeFirstAndEqualTimesUnordered) {
	Rule slow, fast, same;
	slow.totalTime = 2;
	fast.totalTime = 1;
	same.totalTime = 2;
	EXPECT_TRUE(Rule::cmp_quality(&slow, &fast));
	EXPECT_FALSE(Rule::cmp_quality(&fast, &slow));
	EXPECT_FALSE(Rule::cmp_quality(&slow, &same));
	EXPECT_FALSE(Rule::cmp_quality(&same, &slow));
}

// The reset must go beyond the rule's own counters to the tests in both tests and depTests; a
// missed list would carry old counts into the next measurement.
TEST(RuleStatistics, ResetReachesBothTestLists) {
	Rule rule;
	ContextualTest test, dep;
	rule.tests = {&test};
	rule.depTests = {&dep};
	for (ContextualTest* t : {&test, &dep}) {
		t->numMatch = 5;
	}
	rule.numFail = 1;
	rule.numMatch = 2;
	rule.totalTime = 3;
	rule.resetStatistics();
	EXPECT_EQ(test.numMatch, 0u);
	EXPECT_EQ(dep.numMatch, 0u);
	EXPECT_EQ(rule.numFail, 0u);
	EXPECT_EQ(rule.numMatch, 0u);
	EXPECT_EQ(rule.totalTime, 0);
}

}  // namespace
}  // namespace TRX
