// SPDX-License-Identifier: LGPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Strings.hpp"
#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Rule.hpp"
#include "grammar_io/parse_helpers.hpp"

using namespace TRX;
using namespace TRX::test;

namespace {

// Named sets on lines 1-3, so a rule written after them is on line 4.
const std::string kSets = "LIST N = n ;\nLIST V = v ;\nSET NV = N - V ;\n";

ParseOutput parseRules(const std::string& rules, const ParseOptions& opt = {}) {
	return parseGrammar(kSets + rules, opt);
}

// Returns null unless there is exactly one rule, so a test for non-null also proves that nothing
// extra was read from the text.
Rule* onlyRule(const ParseOutput& out) {
	return out.grammar->ruleByNumber.size() == 1 ? out.grammar->ruleByNumber[0] : nullptr;
}

// Resolves the name in the grammar of this very output, which lets the caller compare the set's
// hash or pointer with what the rule stored. The cast is there because the literals are char16_t
// and parseSet takes UChar.
Set* setNamed(const ParseOutput& out, const char16_t* name) {
	return out.grammar->parseSet(reinterpret_cast<const UChar*>(name));
}

// A missing name comes back as an empty string; a test that must tell the two apart looks at
// rule->name itself.
std::string nameOf(const Rule* rule) {
	return rule->name ? toUtf8(rule->name) : std::string();
}

// Makes the tag in the parsed grammar and returns its hash, the form in which a rule keeps its
// external command. The string from fromUtf8 lives until the end of the full expression, so the
// pointer from c_str() stays valid during the call.
uint32_t rawTagHash(const ParseOutput& out, const std::string& text) {
	return out.grammar->allocateTag(fromUtf8(text).c_str(), true)->hash;
}

struct TypeCase {
	const char* rule;
	KEYWORDS type;
};

// Each row is a short complete form of its rule: tag sets come first and the target (x) after
// them, then a test where the type needs one. The rows with "before" and "always" show that these
// words are also read in lower case.
const TypeCase typeCases[] = {
	{"SELECT (x) ;", K_SELECT},
	{"REMOVE (x) ;", K_REMOVE},
	{"IFF (x) ;", K_IFF},
	{"DELIMIT (x) ;", K_DELIMIT},
	{"REMCOHORT (x) ;", K_REMCOHORT},
	{"UNMAP (x) ;", K_UNMAP},
	{"ADD (m) (x) ;", K_ADD},
	{"MAP (m) (x) ;", K_MAP},
	{"REPLACE (m) (x) ;", K_REPLACE},
	{"APPEND (\"b\" m) (x) ;", K_APPEND},
	{"REMVARIABLE (m) (x) ;", K_REMVARIABLE},
	{"JUMP (m) (x) ;", K_JUMP},
	{"SETVARIABLE (m) (v) (x) ;", K_SETVARIABLE},
	{"COPY (m) (x) ;", K_COPY},
	{"SUBSTITUTE (s) (m) (x) ;", K_SUBSTITUTE},
	{"EXECUTE (s) (x) ;", K_EXECUTE},
	{"ADDCOHORT (\"<w>\" m) AFTER (x) ;", K_ADDCOHORT_AFTER},
	{"ADDCOHORT (\"<w>\" m) before (x) ;", K_ADDCOHORT_BEFORE},
	{"SETPARENT (x) TO (1 V) ;", K_SETPARENT},
	{"SETCHILD (x) TO (1 V) ;", K_SETCHILD},
	{"ADDRELATION (r) (x) TO (1 V) ;", K_ADDRELATION},
	{"SETRELATION (r) (x) TO (1 V) ;", K_SETRELATION},
	{"REMRELATION (r) (x) TO (1 V) ;", K_REMRELATION},
	{"ADDRELATIONS (r) (q) (x) TO (1 V) ;", K_ADDRELATIONS},
	{"SETRELATIONS (r) (q) (x) TO (1 V) ;", K_SETRELATIONS},
	{"REMRELATIONS (r) (q) (x) TO (1 V) ;", K_REMRELATIONS},
	{"MOVE (x) AFTER (1 V) ;", K_MOVE_AFTER},
	{"MOVE (x) BEFORE (1 V) ;", K_MOVE_BEFORE},
	{"SWITCH (x) WITH (1 V) ;", K_SWITCH},
	{"EXTERNAL ONCE cmd (x) ;", K_EXTERNAL_ONCE},
	{"EXTERNAL always cmd (x) ;", K_EXTERNAL_ALWAYS},
	{"PROTECT (x) ;", K_PROTECT},
	{"UNPROTECT (x) ;", K_UNPROTECT},
};

TEST(RuleSyntax, EveryKeywordGivesItsType) {
	for (const TypeCase& c : typeCases) {
		SCOPED_TRACE(c.rule);
		ParseOutput out = parseRules(c.rule);
		ASSERT_EQ(out.errors, 0) << out.messages;
		Rule* rule = onlyRule(out);
		ASSERT_NE(rule, nullptr);
		EXPECT_EQ(rule->type, c.type);
		EXPECT_EQ(rule->line, 4u);
		// Zero is the hash of no set, so this catches a rule whose last set was taken for tags and
		// left no target.
		EXPECT_NE(rule->target, 0u);
	}
}

TEST(RuleSyntax, ExtraSetsGoToMaplistAndSublist) {
	// The first set of SUBSTITUTE is what to replace and goes to sublist; the second goes to
	// maplist. SETVARIABLE below fills them the other way round: the name goes to maplist and the
	// value to sublist.
	ParseOutput sub = parseRules("SUBSTITUTE (s) (m) (x) ;");
	ASSERT_NE(onlyRule(sub), nullptr) << sub.messages;
	ASSERT_NE(onlyRule(sub)->sublist, nullptr);
	ASSERT_NE(onlyRule(sub)->maplist, nullptr);
	EXPECT_EQ(onlyRule(sub)->sublist->trie.begin()->first->tagString, fromUtf8("s"));
	EXPECT_EQ(onlyRule(sub)->maplist->trie.begin()->first->tagString, fromUtf8("m"));

	ParseOutput var = parseRules("SETVARIABLE (name) (value) (x) ;");
	ASSERT_NE(onlyRule(var), nullptr) << var.messages;
	EXPECT_EQ(onlyRule(var)->maplist->trie.begin()->first->tagString, fromUtf8("name"));
	EXPECT_EQ(onlyRule(var)->sublist->trie.begin()->first->tagString, fromUtf8("value"));

	// EXECUTE has one set before the target, and it lands in sublist, so maplist must stay null.
	ParseOutput exec = parseRules("EXECUTE (s) (x) ;");
	ASSERT_NE(onlyRule(exec), nullptr) << exec.messages;
	EXPECT_NE(onlyRule(exec)->sublist, nullptr);
	EXPECT_EQ(onlyRule(exec)->maplist, nullptr);

	// COPY keeps its EXCEPT set in sublist. Without EXCEPT, as in the next case, the pointer is
	// null and not an empty set.
	ParseOutput copy = parseRules("COPY (m) EXCEPT (e) (x) ;");
	ASSERT_NE(onlyRule(copy), nullptr) << copy.messages;
	EXPECT_EQ(onlyRule(copy)->sublist->trie.begin()->first->tagString, fromUtf8("e"));

	ParseOutput plainCopy = parseRules("COPY (m) (x) ;");
	ASSERT_NE(onlyRule(plainCopy), nullptr) << plainCopy.messages;
	EXPECT_EQ(onlyRule(plainCopy)->sublist, nullptr);

	// TARGET is a keyword that may stand before the target set; it must not itself be taken for a
	// set name.
	ParseOutput target = parseRules("SELECT TARGET N ;");
	ASSERT_NE(onlyRule(target), nullptr) << target.messages;
	EXPECT_EQ(onlyRule(target)->target, setNamed(target, u"N")->hash);
}

// AFTER or BEFORE and a set, after the tags (and COPY's EXCEPT set), before the target.
struct PlaceCase {
	// A null place means that the rule has no such set; a row never fills both after and before.
	const char* rule;
	const char16_t* after;
	const char16_t* before;
	const char16_t* target;
};

const PlaceCase placeCases[] = {
	{"ADD (m) AFTER N TARGET V ;", u"N", nullptr, u"V"},
	{"MAP (m) before NV N ;", nullptr, u"NV", u"N"},
	{"COPY (m) EXCEPT (e) AFTER NV TARGET V ;", u"NV", nullptr, u"V"},
	// A target set whose name only begins with the word stays the target.
	{"ADD (m) AFTERMATH ;", nullptr, nullptr, u"AFTERMATH"},
	{"ADD (m) N ;", nullptr, nullptr, u"N"},
};

TEST(RuleSyntax, AfterOrBeforeSetPlacesTheAddedTags) {
	for (const PlaceCase& c : placeCases) {
		SCOPED_TRACE(c.rule);
		// The AFTERMATH list is added for the row whose target begins with a keyword. If the
		// reader stopped at AFTER, the rest of the name would be taken for a set.
		ParseOutput out = parseRules(std::string("LIST AFTERMATH = a ;\n") + c.rule);
		const Rule* rule = onlyRule(out);
		ASSERT_NE(rule, nullptr) << out.messages;
		// Turns a null name into 0, the value that addAfter and addBefore hold when no place was
		// written, so one comparison serves both kinds of row.
		auto hashOf = [&out](const char16_t* set) { return set ? setNamed(out, set)->hash : 0u; };
		EXPECT_EQ(rule->addAfter, hashOf(c.after));
		EXPECT_EQ(rule->addBefore, hashOf(c.before));
		EXPECT_EQ(rule->target, hashOf(c.target));
	}
}

TEST(RuleSyntax, WordFormsBeforeTheKeyword) {
	// Four rules on three lines: the last line holds both MAP and SELECT. The second word form has
	// a space in it and must still be read as one tag.
	ParseOutput out = parseRules("\"<word>\" SELECT (x) ;\n\"<two words>\" REMOVE (x) ;\nMAP (m) (x) ; SELECT (y) ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	ASSERT_EQ(out.grammar->ruleByNumber.size(), 4u);
	ASSERT_NE(out.grammar->ruleByNumber[0]->wordform, nullptr);
	EXPECT_EQ(out.grammar->ruleByNumber[0]->wordform->tagString, fromUtf8("\"<word>\""));
	ASSERT_NE(out.grammar->ruleByNumber[1]->wordform, nullptr);
	EXPECT_EQ(out.grammar->ruleByNumber[1]->wordform->tagString, fromUtf8("\"<two words>\""));
	EXPECT_EQ(out.grammar->ruleByNumber[2]->wordform, nullptr);
	// A rule after another statement's ';' on the same line has no word form.
	EXPECT_EQ(out.grammar->ruleByNumber[3]->wordform, nullptr);
}

TEST(RuleSyntax, NamesWithAndWithoutSpace) {
	struct NameCase {
		const char* text;
		const char* name;
	};
	// A space may come before the colon, and the name ends at a space or at '(', so SELECT:r1(x)
	// still gives "r1" and leaves (x) as the target.
	const NameCase cases[] = {
		{"SELECT:r1 (x) ;", "r1"},
		{"SELECT :r1 (x) ;", "r1"},
		{"SELECT:r1(x) ;", "r1"},
		// The name is also an anchor name, and '#' is an ordinary character in those.
		{"SELECT:r#1 (x) ;", "r#1"},
	};
	for (const NameCase& c : cases) {
		SCOPED_TRACE(c.text);
		ParseOutput out = parseRules(c.text);
		EXPECT_EQ(out.errors, 0) << out.messages;
		ASSERT_NE(onlyRule(out), nullptr) << out.messages;
		EXPECT_EQ(nameOf(onlyRule(out)), c.name);
	}
	// A colon with nothing after it is a warning and not an error: the rule is kept and its name
	// stays null.
	ParseOutput empty = parseRules("SELECT: (x) ;");
	EXPECT_EQ(empty.errors, 0);
	EXPECT_TRUE(contains(empty.messages, "Warning: Rule on line 4 had : but no name.\n")) << empty.messages;
	ASSERT_NE(onlyRule(empty), nullptr);
	EXPECT_EQ(onlyRule(empty)->name, nullptr);
}

TEST(RuleSyntax, ExternalCommandIsARawTag) {
	// The rule name follows EXTERNAL itself, before ONCE. The quotes only delimit the command:
	// they are not part of the tag, and the spaces between them are kept.
	ParseOutput quoted = parseRules("EXTERNAL:ext ONCE \"/bin/tool --opt x\" (x) ;");
	ASSERT_EQ(quoted.errors, 0) << quoted.messages;
	Rule* rule = onlyRule(quoted);
	ASSERT_NE(rule, nullptr);
	EXPECT_EQ(rule->type, K_EXTERNAL_ONCE);
	EXPECT_EQ(nameOf(rule), "ext");
	EXPECT_EQ(rule->varname, rawTagHash(quoted, "/bin/tool --opt x"));

	// Without quotes the command ends at the first space, so (x) is still there to be read as the
	// target.
	ParseOutput bare = parseRules("EXTERNAL ALWAYS /bin/tool (x) ;");
	ASSERT_NE(onlyRule(bare), nullptr) << bare.messages;
	EXPECT_EQ(onlyRule(bare)->varname, rawTagHash(bare, "/bin/tool"));

	// Without ONCE or ALWAYS the rule is dropped, and the command is not tried as a set.
	ParseOutput missing = parseRules("EXTERNAL /bin/tool (x) ;");
	EXPECT_EQ(missing.errors, 1);
	EXPECT_TRUE(contains(missing.messages, "Error: Missing keyword ONCE or ALWAYS on line 4!\n")) << missing.messages;
	EXPECT_TRUE(missing.grammar->ruleByNumber.empty());

	ParseOutput unclosed = parseRules("EXTERNAL ONCE \"/bin/tool (x) ;");
	EXPECT_EQ(unclosed.errors, 1);
	EXPECT_TRUE(contains(unclosed.messages, "Error: Missing closing \" on line 4!\n")) << unclosed.messages;
}

// flags is the complete expected value and not a mask; subReading stays 0 unless SUB: gives a
// number.
struct OptionCase {
	const char* rule;
	uint32_t flags;
	int32_t subReading;
};

// SELECT carries the options because it has no default flags, as the SAFEST row with 0 shows.
// UNMAPLAST brings Unsafe with it, and the number in NEAREST:5 is accepted without reaching
// subReading. Options can be separated by spaces, tabs or line breaks.
const OptionCase optionCases[] = {
	{"SELECT NEAREST (x) ;", RuleFlag::Nearest, 0},
	{"SELECT ALLOWLOOP (x) ;", RuleFlag::AllowLoop, 0},
	{"SELECT DELAYED (x) ;", RuleFlag::Delayed, 0},
	{"SELECT IMMEDIATE (x) ;", RuleFlag::Immediate, 0},
	{"SELECT LOOKDELETED (x) ;", RuleFlag::LookDeleted, 0},
	{"SELECT LOOKDELAYED (x) ;", RuleFlag::LookDelayed, 0},
	{"SELECT UNSAFE (x) ;", RuleFlag::Unsafe, 0},
	{"SELECT SAFE (x) ;", RuleFlag::Safe, 0},
	{"SELECT REMEMBERX (x) ;", RuleFlag::RememberX, 0},
	{"SELECT RESETX (x) ;", RuleFlag::ResetX, 0},
	{"SELECT KEEPORDER (x) ;", RuleFlag::KeepOrder, 0},
	{"SELECT VARYORDER (x) ;", RuleFlag::VaryOrder, 0},
	{"SELECT ENCL_INNER (x) ;", RuleFlag::EnclInner, 0},
	{"SELECT ENCL_OUTER (x) ;", RuleFlag::EnclOuter, 0},
	{"SELECT ENCL_FINAL (x) ;", RuleFlag::EnclFinal, 0},
	{"SELECT ENCL_ANY (x) ;", RuleFlag::EnclAny, 0},
	{"SELECT ALLOWCROSS (x) ;", RuleFlag::AllowCross, 0},
	{"SELECT WITHCHILD (c) (x) ;", RuleFlag::WithChild, 0},
	{"SELECT NOCHILD (x) ;", RuleFlag::NoChild, 0},
	{"SELECT ITERATE (x) ;", RuleFlag::Iterate, 0},
	{"SELECT NOITERATE (x) ;", RuleFlag::NoIterate, 0},
	{"SELECT UNMAPLAST (x) ;", RuleFlag::UnmapLast | RuleFlag::Unsafe, 0},
	{"SELECT REVERSE (x) ;", RuleFlag::Reverse, 0},
	{"SELECT SUB:-1 (x) ;", RuleFlag::Sub, -1},
	{"SELECT SUB:2 (x) ;", RuleFlag::Sub, 2},
	{"SELECT OUTPUT (x) ;", RuleFlag::Output, 0},
	{"SELECT NEAREST:5 (x) ;", RuleFlag::Nearest, 0},
	{"select unsafe nearest (x) ;", RuleFlag::Unsafe | RuleFlag::Nearest, 0},
	{"SELECT OUTPUT\n  KEEPORDER\tLOOKDELETED (x) ;", RuleFlag::Output | RuleFlag::KeepOrder | RuleFlag::LookDeleted, 0},
	// Options end before T: a set name starting with T is never read as an option.
	{"SELECT NEAREST TARGET (x) ;", RuleFlag::Nearest, 0},
	{"SELECT SAFEST ;", 0, 0},
	{"SELECT SAFE SAFEST ;", RuleFlag::Safe, 0},
};

TEST(RuleOptions, EachOptionSetsItsBit) {
	for (const OptionCase& c : optionCases) {
		SCOPED_TRACE(c.rule);
		ParseOutput out = parseRules(std::string("LIST SAFEST = safest ;\n") + c.rule);
		ASSERT_EQ(out.errors, 0) << out.messages;
		Rule* rule = onlyRule(out);
		ASSERT_NE(rule, nullptr);
		// Compared as a whole, so a stray extra bit fails as surely as a missing one.
		EXPECT_EQ(rule->flags, c.flags);
		EXPECT_EQ(rule->subReading, c.subReading);
	}
	// Flags of 0 alone would not show where the word went, so this checks that all of SAFEST
	// became the target and not just what follows SAFE.
	ParseOutput safest = parseRules("LIST SAFEST = safest ;\nSELECT SAFEST ;");
	ASSERT_NE(onlyRule(safest), nullptr);
	EXPECT_EQ(onlyRule(safest)->target, setNamed(safest, u"SAFEST")->hash);
}

struct ExclusionCase {
	const char* options;
	const char* message;
};

// In the last row ITERATE NOITERATE is written first, yet the KEEPORDER conflict is reported: the
// pairs are checked in a fixed order, not in the order written.
const ExclusionCase exclusionCases[] = {
	{"ENCL_INNER ENCL_ANY", "Error: Line 4: ENCL_* are all mutually exclusive!\n"},
	{"ENCL_OUTER ENCL_FINAL", "Error: Line 4: ENCL_* are all mutually exclusive!\n"},
	{"KEEPORDER VARYORDER", "Error: Line 4: KEEPORDER and VARYORDER are mutually exclusive!\n"},
	{"REMEMBERX RESETX", "Error: Line 4: REMEMBERX and RESETX are mutually exclusive!\n"},
	{"NEAREST ALLOWLOOP", "Error: Line 4: NEAREST and ALLOWLOOP are mutually exclusive!\n"},
	{"SAFE UNSAFE", "Error: Line 4: SAFE and UNSAFE are mutually exclusive!\n"},
	{"SAFE UNMAPLAST", "Error: Line 4: SAFE and UNMAPLAST are mutually exclusive!\n"},
	{"IMMEDIATE DELAYED", "Error: Line 4: IMMEDIATE and DELAYED are mutually exclusive!\n"},
	{"WITHCHILD NOCHILD", "Error: Line 4: WITHCHILD and NOCHILD are mutually exclusive!\n"},
	{"ITERATE NOITERATE", "Error: Line 4: ITERATE and NOITERATE are mutually exclusive!\n"},
	// Only the first of several conflicts is reported.
	{"ITERATE NOITERATE KEEPORDER VARYORDER", "Error: Line 4: KEEPORDER and VARYORDER are mutually exclusive!\n"},
};

TEST(RuleOptions, MutualExclusionsAreCountedErrors) {
	for (const ExclusionCase& c : exclusionCases) {
		SCOPED_TRACE(c.options);
		ParseOutput out = parseRules(std::string("SELECT ") + c.options + " (x) ;");
		EXPECT_EQ(out.errors, 1);
		EXPECT_TRUE(contains(out.messages, c.message)) << out.messages;
		// A conflict costs the whole rule; it is not kept with one of the two options.
		EXPECT_TRUE(out.grammar->ruleByNumber.empty());
	}
}

TEST(RuleOptions, DefaultsDependOnTheKeyword) {
	// These keywords leave NoIterate clear when no option is written; those in the second loop set
	// it by themselves.
	for (const char* text : {"SELECT (x) ;", "REMOVE (x) ;", "IFF (x) ;", "DELIMIT (x) ;", "MOVE (x) AFTER (1 V) ;",
	                         "REMCOHORT (x) ;", "SWITCH (x) WITH (1 V) ;"}) {
		SCOPED_TRACE(text);
		ParseOutput out = parseRules(text);
		ASSERT_NE(onlyRule(out), nullptr) << out.messages;
		EXPECT_EQ(onlyRule(out)->flags & RuleFlag::NoIterate, 0u);
	}
	for (const char* text : {"ADD (m) (x) ;", "MAP (m) (x) ;", "SETPARENT (x) TO (1 V) ;", "EXTERNAL ONCE c (x) ;",
	                         "ADDCOHORT (\"<w>\") AFTER (x) ;"}) {
		SCOPED_TRACE(text);
		ParseOutput out = parseRules(text);
		ASSERT_NE(onlyRule(out), nullptr) << out.messages;
		EXPECT_NE(onlyRule(out)->flags & RuleFlag::NoIterate, 0u);
	}
	// A written ITERATE replaces the default: the flags equal Iterate alone, with no NoIterate
	// beside it.
	ParseOutput iterating = parseRules("ADD ITERATE (m) (x) ;");
	ASSERT_NE(onlyRule(iterating), nullptr);
	EXPECT_EQ(onlyRule(iterating)->flags, RuleFlag::Iterate);

	// UNMAP has two defaults, Safe and NoIterate. Writing UNSAFE replaces just the first, so
	// NoIterate remains in the next case.
	ParseOutput unmap = parseRules("UNMAP (x) ;");
	ASSERT_NE(onlyRule(unmap), nullptr);
	EXPECT_EQ(onlyRule(unmap)->flags, RuleFlag::Safe | RuleFlag::NoIterate);
	ParseOutput unsafeUnmap = parseRules("UNMAP UNSAFE (x) ;");
	ASSERT_NE(onlyRule(unsafeUnmap), nullptr);
	EXPECT_EQ(onlyRule(unsafeUnmap)->flags, RuleFlag::Unsafe | RuleFlag::NoIterate);
	ParseOutput unmapLast = parseRules("UNMAP UNMAPLAST (x) ;");
	ASSERT_NE(onlyRule(unmapLast), nullptr);
	// SAFE is the UNMAP default whenever neither SAFE nor UNSAFE is written; UNMAPLAST then adds UNSAFE.
	EXPECT_EQ(onlyRule(unmapLast)->flags, RuleFlag::UnmapLast | RuleFlag::Safe | RuleFlag::Unsafe | RuleFlag::NoIterate);

	// hasEnclFinal belongs to the grammar, not the rule, and is raised by ENCL_FINAL but not by
	// ENCL_ANY. The variable may be called final because C++ reserves that word only in certain
	// places.
	ParseOutput final = parseRules("SELECT ENCL_FINAL (x) ;");
	EXPECT_TRUE(final.grammar->hasEnclFinal);
	EXPECT_FALSE(parseRules("SELECT ENCL_ANY (x) ;").grammar->hasEnclFinal);
}

TEST(RuleOptions, WithChildReadsItsSet) {
	ParseOutput out = parseRules("SELECT WITHCHILD N (x) ;");
	ASSERT_NE(onlyRule(out), nullptr) << out.messages;
	// The set after WITHCHILD is stored in childset1, and reading it marks the grammar as using
	// dependencies. NOCHILD takes no set and leaves that mark off.
	EXPECT_EQ(onlyRule(out)->childset1, setNamed(out, u"N")->hash);
	EXPECT_TRUE(out.grammar->hasDep);
	EXPECT_FALSE(parseRules("SELECT NOCHILD (x) ;").grammar->hasDep);
}

struct SetErrorCase {
	const char* rule;
	const char* message;
};

// NV is N - V, a difference, so it is not of LIST type, and written bare it is not unified either;
// that is why it serves as the bad set in these rows. "(n) OR NV" shows that one bad part spoils a
// joined set. The rows for APPEND and ADDCOHORT have the right tags in the wrong order, and the
// later ones lack a bracket, a keyword or a target.
const SetErrorCase setErrorCases[] = {
	{"MAP NV (x) ;", "Error: Mapping set on line 4 was neither unified nor of LIST type!\n"},
	{"SUBSTITUTE NV (m) (x) ;", "Error: Substitute set on line 4 was neither unified nor of LIST type!\n"},
	{"EXECUTE NV (x) ;", "Error: Substitute set on line 4 was neither unified nor of LIST type!\n"},
	{"SETVARIABLE (m) NV (x) ;", "Error: Relation/Value set on line 4 was neither unified nor of LIST type!\n"},
	{"COPY (m) EXCEPT NV (x) ;", "Error: Relation/Value set on line 4 was neither unified nor of LIST type!\n"},
	{"COPY (m) EXCEPT (n) OR NV (x) ;", "Error: Relation/Value set on line 4 was neither unified nor of LIST type!\n"},
	{"MAP () (x) ;", "Error: Empty mapping set on line 4!\n"},
	{"SUBSTITUTE () (m) (x) ;", "Error: Empty substitute set on line 4!\n"},
	{"ADDRELATIONS (r) () (x) TO (1 V) ;", "Error: Empty relation set on line 4!\n"},
	{"APPEND (n \"base\") (x) ;", "Error: There must be a baseform before any other tags in APPEND on line 4!\n"},
	{"ADDCOHORT (n \"<w>\") AFTER (x) ;", "Error: There must be a wordform before any other tags in ADDCOHORT on line 4!\n"},
	{"ADDCOHORT (\"<w>\") (x) ;", "Error: Missing position keyword AFTER or BEFORE on line 4!\n"},
	{"SELECT (x) (1 N ;", "Error: Missing closing ) on line 4!\n"},
	{"SETPARENT (x) TO (1 V ;", "Error: Missing closing ) on line 4!\n"},
	{"SETPARENT (x) (1 V) ;", "Error: Missing dependency keyword TO or FROM on line 4!\n"},
	{"SETPARENT (x) TO ;", "Error: Missing dependency target on line 4!\n"},
	{"MOVE (x) (1 V) ;", "Error: Missing movement keyword AFTER or BEFORE on line 4!\n"},
	{"SWITCH (x) (1 V) ;", "Error: Missing movement keyword WITH on line 4!\n"},
};

TEST(RuleParts, ErrorsAbandonTheRule) {
	for (const SetErrorCase& c : setErrorCases) {
		SCOPED_TRACE(c.rule);
		ParseOutput out = parseRules(c.rule);
		// At least one, since the rows do not fix how many further messages follow; the expected
		// text is searched for among all of them.
		EXPECT_GE(out.errors, 1);
		EXPECT_TRUE(contains(out.messages, c.message)) << out.messages;
		EXPECT_TRUE(out.grammar->ruleByNumber.empty());
	}
}

TEST(RuleParts, ExceptTakesListsJoinedWithOr) {
	// ABN is an OR of AB and N, and AB is itself an OR of two lists, so the check has to go down
	// through nested sets to find nothing but lists. NV fails the same check in setErrorCases.
	ParseOutput out = parseRules("LIST A = a b ;\nLIST B = c d ;\nSET AB = A OR B ;\nSET ABN = AB OR N ;\n"
	                             "COPY (m) EXCEPT ABN (x) ;");
	EXPECT_EQ(out.errors, 0) << out.messages;
	ASSERT_NE(onlyRule(out), nullptr);
	// A pointer comparison: the rule refers to the named set itself, not to a flattened copy of
	// its tags.
	EXPECT_EQ(onlyRule(out)->sublist, setNamed(out, u"ABN"));
}

TEST(RuleParts, UnificationAndInlineMappingSetsAreAccepted) {
	// The same NV that is refused bare is accepted with $$ or &&, which make it a unified set. In
	// brackets it is no set name at all but an inline list. APPEND $$NV also passes, though no
	// baseform is written in it.
	for (const char* text : {"MAP $$NV (x) ;", "MAP &&NV (x) ;", "MAP (NV) (x) ;", "APPEND (\"base\" n) (x) ;",
	                         "APPEND $$NV (x) ;"}) {
		SCOPED_TRACE(text);
		ParseOutput out = parseRules(text);
		EXPECT_EQ(out.errors, 0) << out.messages;
		ASSERT_NE(onlyRule(out), nullptr);
		EXPECT_NE(onlyRule(out)->maplist, nullptr);
	}
	// Shows what the brackets mean: the list holds a tag spelled NV, not the members of the set
	// NV.
	ParseOutput inlineTag = parseRules("MAP (NV) (x) ;");
	ASSERT_NE(onlyRule(inlineTag), nullptr);
	EXPECT_EQ(onlyRule(inlineTag)->maplist->trie.begin()->first->tagString, fromUtf8("NV"));
}

TEST(RuleParts, TestGroupsKeepWrittenOrder) {
	ParseOutput out = parseRules("SELECT (x) IF (1 N) (-1 V) (2 N) ;");
	ASSERT_NE(onlyRule(out), nullptr) << out.messages;
	std::vector<int32_t> offsets;
	for (ContextualTest* t : onlyRule(out)->tests) {
		offsets.push_back(t->offset);
	}
	// The order is as written and not sorted by offset: 1, -1, 2.
	EXPECT_EQ(offsets, (std::vector<int32_t>{1, -1, 2}));

	// Tests are split at TO. (0 V) before it is the one ordinary test, the first after it becomes
	// depTarget with offset -1, and the remaining two go to depTests as 1 and 2.
	ParseOutput dep = parseRules("SETPARENT (x) (0 V) TO (-1 N) (1 V) (2 V) ;");
	Rule* rule = onlyRule(dep);
	ASSERT_NE(rule, nullptr) << dep.messages;
	ASSERT_NE(rule->depTarget, nullptr);
	EXPECT_EQ(rule->depTarget->offset, -1);
	std::vector<int32_t> depOffsets;
	for (ContextualTest* t : rule->depTests) {
		depOffsets.push_back(t->offset);
	}
	EXPECT_EQ(depOffsets, (std::vector<int32_t>{1, 2}));
	EXPECT_EQ(rule->tests.size(), 1u);
	EXPECT_EQ(rule->flags & RuleFlag::Reverse, 0u);
	EXPECT_TRUE(dep.grammar->hasDep);
	EXPECT_FALSE(dep.grammar->hasRelations);

	// FROM differs from TO only in setting Reverse. With a single test after it, that test is the
	// target and depTests stays empty.
	ParseOutput from = parseRules("SETCHILD (x) FROM (-1 N) ;");
	ASSERT_NE(onlyRule(from), nullptr) << from.messages;
	EXPECT_NE(onlyRule(from)->flags & RuleFlag::Reverse, 0u);
	EXPECT_TRUE(onlyRule(from)->depTests.empty());

	// Relation rules raise hasRelations and leave hasDep alone, the reverse of SETPARENT above,
	// although both read a target after TO.
	ParseOutput relation = parseRules("ADDRELATION (friend) (x) TO (1 N) ;");
	ASSERT_NE(onlyRule(relation), nullptr) << relation.messages;
	EXPECT_TRUE(relation.grammar->hasRelations);
	EXPECT_FALSE(relation.grammar->hasDep);
}

TEST(RuleParts, MoveChildSets) {
	// WITHCHILD after the movement keyword fills childset2, while childset1 belongs to the option
	// written before the target. The set (*) must be consumed here, or it would be read as the
	// movement target instead of (1 V).
	ParseOutput with = parseRules("MOVE (x) AFTER WITHCHILD (*) (1 V) ;");
	Rule* rule = onlyRule(with);
	ASSERT_NE(rule, nullptr) << with.messages;
	EXPECT_EQ(rule->type, K_MOVE_AFTER);
	EXPECT_NE(rule->childset2, 0u);
	EXPECT_EQ(rule->childset1, 0u);
	EXPECT_TRUE(with.grammar->hasDep);
	ASSERT_NE(rule->depTarget, nullptr);
	EXPECT_EQ(rule->depTarget->offset, 1);

	// NOCHILD is accepted in the same place but takes no set, so childset2 stays 0 and hasDep
	// stays false: MOVE by itself does not raise it.
	ParseOutput without = parseRules("MOVE (x) BEFORE NOCHILD (1 V) ;");
	ASSERT_NE(onlyRule(without), nullptr) << without.messages;
	EXPECT_EQ(onlyRule(without)->type, K_MOVE_BEFORE);
	EXPECT_EQ(onlyRule(without)->childset2, 0u);
	EXPECT_FALSE(without.grammar->hasDep);
}

TEST(RuleParts, MarkJumpWithoutRememberXWarnsOnce) {
	ParseOutput out = parseRules("SELECT (x) (*1x N) (*-1x V) ;");
	EXPECT_EQ(out.errors, 0) << out.messages;
	const std::string warning = "Warning: Rule on line 4 had 'x' in the first part of a contextual test, but no REMEMBERX flag.\n";
	size_t at = out.messages.find(warning);
	ASSERT_NE(at, std::string::npos) << out.messages;
	// Both tests carry an x, so a second search, started one character past the first hit, has to
	// find nothing.
	EXPECT_EQ(out.messages.find(warning, at + 1), std::string::npos);

	// With REMEMBERX there is nothing to warn about. An x that appears only after LINK is not in
	// the first part and is ignored too, while a test after TO counts like an ordinary one.
	EXPECT_FALSE(contains(parseRules("SELECT REMEMBERX (x) (*1x N) ;").messages, "REMEMBERX flag"));
	EXPECT_FALSE(contains(parseRules("SELECT (x) (1 N LINK *1x V) ;").messages, "REMEMBERX flag"));
	EXPECT_TRUE(contains(parseRules("SETPARENT (x) TO (*1x N) ;").messages, warning));
}

TEST(RuleParts, SectionsAndNumbering) {
	ParseOutput out = parseRules("SELECT (a) ;\nSECTION\nREMOVE (b) ;\nAFTER-SECTIONS\nMAP (m) (c) ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	ASSERT_EQ(out.grammar->ruleByNumber.size(), 3u);
	// Rules before any SECTION get -1, the first SECTION is 0, and AFTER-SECTIONS gives -2.
	// Numbering runs on across sections, so the last rule is number 2.
	EXPECT_EQ(out.grammar->ruleByNumber[0]->section, -1);
	EXPECT_EQ(out.grammar->ruleByNumber[1]->section, 0);
	EXPECT_EQ(out.grammar->ruleByNumber[2]->section, -2);
	EXPECT_EQ(out.grammar->ruleByNumber[2]->number, 2u);
}

TEST(RuleParts, ErrorInsideARuleSkipsToTheNextLine) {
	ParseOutput out = parseRules("SELECT KEEPORDER VARYORDER (x) ; REMOVE (y) ;\nREMOVE (z) ;\n");
	EXPECT_EQ(out.errors, 1);
	ASSERT_EQ(out.grammar->ruleByNumber.size(), 1u);
	EXPECT_EQ(out.grammar->ruleByNumber[0]->type, K_REMOVE);
	EXPECT_EQ(out.grammar->ruleByNumber[0]->line, 5u);
}

TEST(RuleRobustness, JunkAndLongTokensDoNotCrash) {
	// The first group ends in the middle of a rule, at points where the reader still expects a
	// name, command, bracket or set. The second has tokens of 9000 characters for the word form,
	// the rule name and the external command.
	const std::vector<std::string> texts = {
	    "SELECT",
	    "SELECT:",
	    "EXTERNAL ONCE \"",
	    "EXTERNAL ONCE",
	    "SETPARENT (x) TO (",
	    "MOVE (x) AFTER WITHCHILD",
	    "ADDCOHORT (\"<w>\") AFTER",
	    "\"" + std::string(9000, 'w') + "\" SELECT (x) ;",
	    "SELECT:" + std::string(9000, 'n') + " (x) ;",
	    "EXTERNAL ONCE \"" + std::string(9000, 'c') + "\" (x) ;",
	};
	for (const std::string& text : texts) {
		// Cut to 40 characters, so that a failure message does not carry a whole 9000-character
		// token.
		SCOPED_TRACE(text.substr(0, 40));
		ParseOutput out = parseRules(text);
		// Whether such text gives a rule or an error is left open; it must come back with no more
		// than one rule.
		EXPECT_LE(out.grammar->ruleByNumber.size(), 1u);
	}
	ParseOutput longWord = parseRules("\"" + std::string(9000, 'w') + "\" SELECT (x) ;");
	ASSERT_NE(onlyRule(longWord), nullptr);
	// 9000 letters and the two quotes, which are part of the tag's text: nothing was cut off.
	EXPECT_EQ(onlyRule(longWord)->wordform->tagString.size(), 9002u);
	ParseOutput longName = parseRules("SELECT:" + std::string(9000, 'n') + " (x) ;");
	ASSERT_NE(onlyRule(longName), nullptr);
	// A rule name has no quotes, so its length is exactly the 9000 letters written.
	EXPECT_EQ(nameOf(onlyRule(longName)).size(), 9000u);
}

}  // namespace
