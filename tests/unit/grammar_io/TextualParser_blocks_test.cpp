// SPDX-License-Identifier: LGPL-3.0-or-later
// WITH blocks as the reader takes them: which rules belong to which block, word forms inside a block, the _Cn_ sets
// and jCn positions, and the errors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Strings.hpp"
#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar_io/parse_helpers.hpp"

using namespace TRX;
using namespace TRX::test;

namespace {

// The tests parse short grammar texts with parseGrammar and check the rules, tags, tests and
// messages that result; no rule is run on input. ruleByNumber holds the rules in number order,
// those inside blocks included, so expected values are matched to rules by index. numbersOf turns
// lists of rule pointers, such as blockRules, into numbers that can be compared with those
// indexes. The error count, and the size where an index depends on it, are asserted first, because
// a failed parse would leave fewer rules than the checks read.
std::vector<uint32_t> numbersOf(const std::vector<Rule*>& rules) {
	std::vector<uint32_t> numbers;
	for (const Rule* rule : rules) {
		numbers.push_back(rule->number);
	}
	return numbers;
}

TEST(WithBlocks, RulesBelongToTheInnermostOpenBlock) {
	auto out = parseGrammar("SECTION\n"
	                        "WITH (a) IF (1 (b)) {\n"
	                        "  SELECT (x) ;\n"
	                        "  WITH _C1_ { REMOVE (y) ; } ;\n"
	                        "  ADD (m) _C1_ ;\n"
	                        "} ;\n"
	                        "SELECT (z) ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	ASSERT_FALSE(out.fatal) << out.messages;
	// Done before the last check, which reads grammar->rules; the checks that use just
	// ruleByNumber in the next test do without it.
	out.grammar->reindex();
	const auto& rules = out.grammar->ruleByNumber;
	ASSERT_EQ(rules.size(), 6u);
	// A rule's block is the number of the WITH around it, and a WITH takes its number before its
	// contents do. Here the outer WITH is 0 and the inner one 2, so REMOVE (3) has block 2, and
	// ADD (4), written after the inner '}', is back in block 0.
	const uint32_t expectedBlocks[] = {Rule::NO_BLOCK, 0, 0, 2, 0, Rule::NO_BLOCK};
	const KEYWORDS expectedTypes[] = {K_WITH, K_SELECT, K_WITH, K_REMOVE, K_ADD, K_SELECT};
	for (size_t i = 0; i < rules.size(); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(rules[i]->block, expectedBlocks[i]);
		EXPECT_EQ(rules[i]->type, expectedTypes[i]);
		EXPECT_EQ(rules[i]->section, 0);
	}
	// blockRules lists direct members alone: rule 3 is in the list of rule 2 and not also in that
	// of rule 0.
	EXPECT_EQ(numbersOf(rules[0]->blockRules), (std::vector<uint32_t>{1, 2, 4}));
	EXPECT_EQ(numbersOf(rules[2]->blockRules), (std::vector<uint32_t>{3}));
	// Only the rules outside blocks run as the section's own.
	EXPECT_EQ(numbersOf(out.grammar->rules), (std::vector<uint32_t>{0, 5}));
}

// A word form is text before the keyword in the same statement; in a block the statement begins after the '{' or the
// ';' before it.
TEST(WithBlocks, WordFormsInABlock) {
	// "<v>" stands on the line before ADD, so ADD gets no word form. "<u>" belongs to the second
	// WITH and is not handed down to the SELECT inside it. The last rule of each block also shows
	// that '}' can end a rule without a ';'.
	auto out = parseGrammar("WITH (a) { SELECT (x) ; \"<w>\" REMOVE (y) ; \"<v>\"\nADD (m) (z) }\n"
	                        "\"<u>\" WITH (b) { SELECT (x) }\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	const auto& rules = out.grammar->ruleByNumber;
	ASSERT_EQ(rules.size(), 6u);
	const char* expected[] = {nullptr, nullptr, "\"<w>\"", nullptr, "\"<u>\"", nullptr};
	for (size_t i = 0; i < rules.size(); ++i) {
		SCOPED_TRACE(i);
		if (expected[i] == nullptr) {
			EXPECT_EQ(rules[i]->wordform, nullptr);
		}
		else {
			ASSERT_NE(rules[i]->wordform, nullptr);
			EXPECT_EQ(toUtf8(rules[i]->wordform->tagString), expected[i]);
		}
	}
}

TEST(WithBlocks, ContextCohortSetsExistOnceNamed) {
	auto out = parseGrammar("WITH (a) (1 (b)) { ADD (m) _C3_ IF (-1 _C9_) ; } ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	for (const char16_t* name : {u"_C3_", u"_C9_"}) {
		const Set* set = out.grammar->parseSet(reinterpret_cast<const UChar*>(name));
		ASSERT_NE(set, nullptr);
		ASSERT_EQ(set->trieSpecial.size(), 1u);
		const Tag* tag = set->trieSpecial.begin()->first;
		EXPECT_TRUE(tag->type & TagType::ContextCohort);
		// The digit is the third character, so for _C3_ the expected number is '3' - '0' = 3.
		EXPECT_EQ(contextCohortNumber(tag->tagString), static_cast<uint32_t>(name[2] - u'0'));
	}
	auto none = parseGrammar("SELECT (a) ;\n");
	// Looked up by hash in a grammar that never mentions the name, so null shows that these sets
	// are not made in advance.
	EXPECT_EQ(none.grammar->getSet(hash_value(u"_C1_")), nullptr);
}

// Zero means that the text is not such a name. Exactly one digit from 1 to 9 counts, with a
// capital C and both underscores, so _C10_ gives 0 and not 1 or 10.
TEST(WithBlocks, ContextCohortNumbers) {
	const std::pair<const char16_t*, uint32_t> cases[] = {
		{u"_C1_", 1}, {u"_C9_", 9}, {u"_C0_", 0}, {u"_C10_", 0}, {u"_c1_", 0}, {u"C1", 0}, {u"_C1", 0},
	};
	for (const auto& [text, n] : cases) {
		EXPECT_EQ(contextCohortNumber(text), n) << toUtf8(text);
	}
}

struct PositionCase {
	const char* position;
	uint32_t cohort;
	int32_t offset;
	uint64_t otherBits;
};

TEST(WithBlocks, JumpPositions) {
	const PositionCase cases[] = {
		{"jC1", 1, 0, 0},
		{"jC9", 9, 0, 0},
		{"jC2-1", 2, -1, 0},
		{"jC3*1", 3, 1, TestPos::Scan},
		{"jC1C", 1, 0, TestPos::Careful},
		{"NOT jC4", 4, 0, TestPos::Not},
	};
	for (const PositionCase& c : cases) {
		SCOPED_TRACE(c.position);
		auto out = parseGrammar(std::string("WITH (a) (1 (b)) { SELECT (x) IF (") + c.position + " (y)) ; } ;\n");
		ASSERT_EQ(out.errors, 0) << out.messages;
		// The WITH is rule 0, so the SELECT holding the position under test is rule 1.
		const Rule& inner = *out.grammar->ruleByNumber.at(1);
		ASSERT_EQ(inner.tests.size(), 1u);
		const ContextualTest& test = *inner.tests.front();
		EXPECT_EQ(TestPos::contextCohortOf(test.pos), c.cohort);
		EXPECT_EQ(test.offset, c.offset);
		// The cohort bits and Wide are masked out, so a row states just what its position adds to
		// the jump: jC3*1 leaves Scan, and plain jC1 leaves 0.
		EXPECT_EQ(test.pos & ~(TestPos::ContextCohort | TestPos::Wide), c.otherBits);
	}
}

TEST(WithBlocks, Errors) {
	runErrorCases({
		{"no block", "WITH (a) (1 (b)) ;\n", 1, "Error: Missing { opening the block of the WITH rule on line 1!"},
		{"a set in the block", "WITH (a) {\nLIST x = y ;\n} ;\n", 1,
		 "Error: Only rules may stand in the block of a WITH rule, on line 2!"},
		{"a section in the block", "WITH (a) {\nSECTION\nSELECT (x) ;\n} ;\n", 1,
		 "Error: Only rules may stand in the block of a WITH rule, on line 2!"},
		{"not closed", "WITH (a) {\nSELECT (x) ;\n", 1, "Error: Missing } closing the block of the WITH rule on line 1!"},
		{"not closed inside", "WITH (a) {\nWITH (b) { SELECT (x) ;\n} ;\n", 1,
		 "Error: Missing } closing the block of the WITH rule on line 1!"},
	});
}

// COPYCOHORT puts the copy after the cohort found unless BEFORE follows TO or FROM; FROM turns the rule round.
TEST(CohortRules, CopyCohortPlacement) {
	// Placement is part of the rule's type while direction is a flag, so the two vary separately:
	// FROM before gives K_COPYCOHORT_BEFORE together with Reverse.
	struct Case {
		const char* rule;
		KEYWORDS type;
		bool reverse;
	};
	const Case cases[] = {
		{"COPYCOHORT (m) (x) TO (1 (z)) ;", K_COPYCOHORT, false},
		{"COPYCOHORT (m) (x) TO AFTER (1 (z)) ;", K_COPYCOHORT, false},
		{"COPYCOHORT (m) EXCEPT (e) (x) (0 (y)) TO BEFORE (1 (z)) ;", K_COPYCOHORT_BEFORE, false},
		{"COPYCOHORT (m) (x) FROM before (-1 (z)) ;", K_COPYCOHORT_BEFORE, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.rule);
		auto out = parseGrammar(std::string(c.rule) + "\n");
		ASSERT_EQ(out.errors, 0) << out.messages;
		const Rule& rule = *out.grammar->ruleByNumber.at(0);
		EXPECT_EQ(rule.type, c.type);
		EXPECT_EQ((rule.flags & RuleFlag::Reverse) != 0, c.reverse);
		ASSERT_NE(rule.depTarget, nullptr);
	}
	runErrorCases({{"no TO", "COPYCOHORT (m) (x) BEFORE (1 (z)) ;\n", 1,
	                "Error: Missing dependency keyword TO or FROM on line 1!"}});
}

// MERGECOHORTS takes the cohorts to merge after WITH: the first is the rule's dependency target, the others follow.
TEST(CohortRules, MergeCohortsReadsTheCohortsAfterWith) {
	auto out = parseGrammar("MERGECOHORTS (\"<w>\" \"b\") (a) (0 (b)) WITH (1 (c)) (2 (d)) (-1 (e)) ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	const Rule& rule = *out.grammar->ruleByNumber.at(0);
	ASSERT_NE(rule.depTarget, nullptr);
	EXPECT_EQ(rule.depTarget->offset, 1);
	std::vector<int32_t> offsets;
	for (const ContextualTest* test : rule.depTests) {
		offsets.push_back(test->offset);
	}
	// (1 (c)) became depTarget, leaving 2 and -1 in written order. The (0 (b)) before WITH is not
	// among them.
	EXPECT_EQ(offsets, (std::vector<int32_t>{2, -1}));
	EXPECT_TRUE(out.grammar->hasDep);

	runErrorCases({
		{"no WITH", "MERGECOHORTS (\"<w>\" \"b\") (a) (1 (c)) ;\n", 1,
		 "Error: Missing keyword WITH before the cohorts to merge on line 1!"},
		{"nothing after WITH", "MERGECOHORTS (\"<w>\" \"b\") (a) WITH ;\n", 1, "Error: Missing dependency target on line 1!"},
	});
}

}  // namespace
