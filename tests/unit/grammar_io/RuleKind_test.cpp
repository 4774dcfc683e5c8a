// SPDX-License-Identifier: LGPL-3.0-or-later
// The rule-kind table against the rule reader: the keywords it takes, and what each row says a rule takes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/Strings.hpp"
#include "grammar/Rule.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar_io/StatementKeyword.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

// One rule of every keyword, written as the user guide shows them (docs/grammar.md, section 7.3): each has the target
// (x) and the one test (1 (y)), so a row that says a rule takes other parts than it does makes the reader misread it.
struct DocumentedRule {
	const char* keyword;
	const char* text;
	KEYWORDS type;
	// What the grammar must index for the rule: dependencies (SETPARENT, SETCHILD, WITHCHILD), relations.
	uint8_t needs = 0;
};

constexpr uint8_t Dep = GrammarNeed::Dependencies;
constexpr uint8_t Rel = GrammarNeed::Relations;

const DocumentedRule documentedRules[] = {
	{"SELECT", "SELECT (x) (1 (y)) ;", K_SELECT},
	{"REMOVE", "REMOVE (x) (1 (y)) ;", K_REMOVE},
	{"IFF", "IFF (x) (1 (y)) ;", K_IFF},
	{"ADD", "ADD (m) (x) (1 (y)) ;", K_ADD},
	{"MAP", "MAP (m) (x) (1 (y)) ;", K_MAP},
	{"REPLACE", "REPLACE (m) (x) (1 (y)) ;", K_REPLACE},
	{"APPEND", "APPEND (\"b\" m) (x) (1 (y)) ;", K_APPEND},
	{"SUBSTITUTE", "SUBSTITUTE (s) (m) (x) (1 (y)) ;", K_SUBSTITUTE},
	{"UNMAP", "UNMAP (x) (1 (y)) ;", K_UNMAP},
	{"COPY", "COPY (m) EXCEPT (e) (x) (1 (y)) ;", K_COPY},
	{"ADDCOHORT", "ADDCOHORT (\"<w>\" m) AFTER (x) (1 (y)) ;", K_ADDCOHORT_AFTER},
	{"REMCOHORT", "REMCOHORT (x) (1 (y)) ;", K_REMCOHORT},
	{"MOVE", "MOVE (x) (1 (y)) BEFORE WITHCHILD (c) (1 (z)) ;", K_MOVE_BEFORE, Dep},
	{"SWITCH", "SWITCH (x) (1 (y)) WITH (1 (z)) ;", K_SWITCH},
	{"DELIMIT", "DELIMIT (x) (1 (y)) ;", K_DELIMIT},
	{"SETPARENT", "SETPARENT (x) (1 (y)) TO (1 (z)) ;", K_SETPARENT, Dep},
	{"SETCHILD", "SETCHILD (x) (1 (y)) FROM (1 (z)) ;", K_SETCHILD, Dep},
	{"ADDRELATION", "ADDRELATION (m) (x) (1 (y)) TO (1 (z)) ;", K_ADDRELATION, Rel},
	{"SETRELATION", "SETRELATION (m) (x) (1 (y)) TO (1 (z)) ;", K_SETRELATION, Rel},
	{"REMRELATION", "REMRELATION (m) (x) (1 (y)) TO (1 (z)) ;", K_REMRELATION, Rel},
	{"ADDRELATIONS", "ADDRELATIONS (m) (v) (x) (1 (y)) TO (1 (z)) ;", K_ADDRELATIONS, Rel},
	{"SETRELATIONS", "SETRELATIONS (m) (v) (x) (1 (y)) TO (1 (z)) ;", K_SETRELATIONS, Rel},
	{"REMRELATIONS", "REMRELATIONS (m) (v) (x) (1 (y)) TO (1 (z)) ;", K_REMRELATIONS, Rel},
	{"JUMP", "JUMP (m) (x) (1 (y)) ;", K_JUMP},
	{"REMVARIABLE", "REMVARIABLE (m) (x) (1 (y)) ;", K_REMVARIABLE},
	{"SETVARIABLE", "SETVARIABLE (m) (v) (x) (1 (y)) ;", K_SETVARIABLE},
	{"EXTERNAL", "EXTERNAL ONCE cmd (x) (1 (y)) ;", K_EXTERNAL_ONCE},
	{"EXECUTE", "EXECUTE (s) (x) (1 (y)) ;", K_EXECUTE},
	{"WITH", "WITH (x) (1 (y)) { } ;", K_WITH},
	{"MERGECOHORTS", "MERGECOHORTS (\"<w>\" \"b\" m) (x) (1 (y)) WITH (1 (z)) ;", K_MERGECOHORTS, Dep},
	{"COPYCOHORT", "COPYCOHORT (m) EXCEPT (e) (x) (1 (y)) TO BEFORE (1 (z)) ;", K_COPYCOHORT_BEFORE, Dep},
	{"SPLITCOHORT", "SPLITCOHORT (\"<w>\" \"b\" m \"<v>\" \"c\") (x) (1 (y)) ;", K_SPLITCOHORT, Dep},
	{"PROTECT", "PROTECT (x) (1 (y)) ;", K_PROTECT},
	{"UNPROTECT", "UNPROTECT (x) (1 (y)) ;", K_UNPROTECT},
};

// The reader looks one unit behind a keyword (for a quote before it), so the text has one.
const StatementKeyword* statementFor(const std::string& text) {
	U16String written = fromUtf8(" " + text + " (x) ;");
	return statementAt(written.c_str() + 1);
}

TEST(RuleKinds, TheReaderTakesTheWrittenKindsAndNoOthers) {
	std::set<std::string> written;
	for (const RuleKind& kind : ruleKinds()) {
		if (!kind.isWritten()) {
			EXPECT_TRUE(ruleKind(kind.keyword) && ruleKind(kind.keyword)->isWritten()) << toUtf8(keywords[kind.type]);
			continue;
		}
		written.insert(toUtf8(keywords[kind.type]));
		const StatementKeyword* statement = statementFor(toUtf8(keywords[kind.type]));
		ASSERT_NE(statement, nullptr) << toUtf8(keywords[kind.type]);
		EXPECT_EQ(statement->read, &TextualParser::parseRule);
		EXPECT_EQ(statement->key, kind.type);
	}
	std::set<std::string> documented;
	for (const DocumentedRule& rule : documentedRules) {
		documented.insert(rule.keyword);
	}
	EXPECT_EQ(written, documented);

	// Every other keyword is read as some other statement, or as a rule only through a shorter keyword it begins
	// with (MOVE-AFTER is MOVE followed by garbage).
	for (uint32_t k = 1; k < KEYWORDS_COUNT; ++k) {
		const RuleKind* kind = ruleKind(k);
		if (kind && kind->isWritten()) {
			continue;
		}
		const StatementKeyword* statement = statementFor(toUtf8(keywords[k]));
		if (statement != nullptr && statement->read == &TextualParser::parseRule) {
			EXPECT_LT(statement->text().size(), keywords[k].size()) << toUtf8(keywords[k]);
		}
	}
	EXPECT_EQ(ruleKind(K_SETS), nullptr);
	EXPECT_EQ(ruleKind(KEYWORDS_COUNT), nullptr);
}

// The engine looks every rule's row up without a check, as a binary grammar may hold any keyword index.
TEST(RuleKinds, TheEngineGetsEachTypesRowAndForAnyOtherValueOneThatOnlyMatches) {
	for (const RuleKind& kind : ruleKinds()) {
		EXPECT_EQ(&ruleKindOrNone(kind.type), &kind) << toUtf8(keywords[kind.type]);
	}
	for (uint32_t value : {static_cast<uint32_t>(K_SETS), static_cast<uint32_t>(KEYWORDS_COUNT), UINT32_MAX}) {
		const RuleKind& none = ruleKindOrNone(value);
		EXPECT_EQ(none.action, RuleAction::None) << value;
		EXPECT_EQ(none.ruleClass, RuleClass::Other) << value;
		EXPECT_FALSE(none.wholeCohort) << value;
	}
}

bool isSetOf(const Grammar& grammar, uint32_t hash, const std::u16string& tag) {
	const Set* set = grammar.getSet(hash);
	return set != nullptr && set->trie.size() == 1 && set->trie.begin()->first->tagString == tag;
}

TEST(RuleKinds, EachRowsPartsAreWhatTheReaderTakes) {
	for (const DocumentedRule& documented : documentedRules) {
		SCOPED_TRACE(documented.text);
		auto out = parseGrammar(std::string(documented.text) + "\n");
		ASSERT_EQ(out.errors, 0) << out.messages;
		ASSERT_FALSE(out.fatal) << out.messages;
		ASSERT_EQ(out.grammar->ruleByNumber.size(), 1u);
		const Rule& rule = *out.grammar->ruleByNumber[0];
		EXPECT_EQ(rule.type, documented.type);
		const RuleKind& kind = *ruleKind(ruleKind(rule.type)->keyword);
		EXPECT_EQ(toUtf8(keywords[kind.type]), documented.keyword);

		EXPECT_TRUE(isSetOf(*out.grammar, rule.target, u"x"));
		ASSERT_EQ(rule.tests.size(), 1u);
		EXPECT_TRUE(isSetOf(*out.grammar, rule.tests.front()->target, u"y"));
		EXPECT_EQ(rule.maplist != nullptr, kind.takes(RuleOperand::MappingSet));
		EXPECT_EQ(rule.sublist != nullptr,
		          kind.takes(RuleOperand::SubstituteSet | RuleOperand::ExceptSet | RuleOperand::ValueSet));
		EXPECT_EQ(rule.varname != 0, kind.takes(RuleOperand::Command));
		EXPECT_EQ(rule.childset2 != 0, kind.takes(RuleOperand::ChildSet));
		EXPECT_EQ(rule.depTarget != nullptr, kind.takes(RuleOperand::DependencyTarget));
		if (rule.depTarget != nullptr) {
			EXPECT_TRUE(isSetOf(*out.grammar, rule.depTarget->target, u"z"));
		}
		EXPECT_EQ(out.grammar->hasRelations, (documented.needs & Rel) != 0);
		EXPECT_EQ(out.grammar->hasDep, (documented.needs & Dep) != 0);
		EXPECT_EQ(kind.needs | (kind.takes(RuleOperand::ChildSet) ? Dep : 0), documented.needs);
	}
}

// Keywords are matched as prefixes, so each must win over every shorter keyword it begins with.
TEST(RuleKinds, EveryStatementKeywordReadsAsItself) {
	for (const StatementKeyword& statement : statementKeywords()) {
		const StatementKeyword* found = statementFor(toUtf8(statement.text()));
		ASSERT_NE(found, nullptr) << toUtf8(statement.text());
		EXPECT_EQ(found->text(), statement.text());
	}
}

// The options a rule has without being given any, as the user guide describes them (section 7.4).
TEST(RuleKinds, DefaultOptionsAreTheDocumentedOnes) {
	const std::set<std::string> iterateByDefault = {"SELECT", "REMOVE", "IFF", "DELIMIT", "MOVE", "REMCOHORT", "SWITCH",
	                                                 "WITH", "PROTECT", "UNPROTECT"};
	for (const DocumentedRule& documented : documentedRules) {
		std::string keyword = documented.keyword;
		SCOPED_TRACE(keyword);
		auto out = parseGrammar(std::string(documented.text) + "\n");
		ASSERT_EQ(out.grammar->ruleByNumber.size(), 1u) << out.messages;
		uint32_t flags = out.grammar->ruleByNumber[0]->flags;
		EXPECT_EQ((flags & RuleFlag::NoIterate) == 0, iterateByDefault.count(keyword) == 1);
		EXPECT_EQ((flags & RuleFlag::Safe) != 0, keyword == "UNMAP");
	}
	// A rule given either option of a pair keeps what it was given.
	auto given = parseGrammar("UNMAP UNSAFE ITERATE (x) ;\n");
	ASSERT_EQ(given.errors, 0) << given.messages;
	uint32_t flags = given.grammar->ruleByNumber[0]->flags;
	EXPECT_EQ(flags & (RuleFlag::Safe | RuleFlag::NoIterate), 0u);
}

}  // namespace
}  // namespace TRX::test
