// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <string>
#include <vector>

#include "base/hash.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

std::vector<std::string> tagTexts(Grammar& g, const std::vector<uint32_t>& hashes) {
	std::vector<std::string> out;
	for (uint32_t h : hashes) {
		// The order of the hashes is kept, so tests can compare sequences. Each hash must belong
		// to a tag of this grammar, as the entry found is dereferenced directly.
		out.push_back(toUtf8(g.singleTags[h]->tagString));
	}
	return out;
}

bool hasAnchor(Grammar& g, const std::u16string& name, uint32_t rule) {
	// Anchors are keyed by the hash of a tag made from the name, so the name goes through
	// allocateTag() first. Using find() keeps a missing anchor from being confused with one that
	// maps to rule 0.
	auto it = g.anchors.find(g.allocateTag(name.c_str(), true)->hash);
	return it != g.anchors.end() && it->second == rule;
}

// --- simple declarations ---

TEST(TextualParserStatements, Declarations) {
	// Keywords are accepted in lower case and with underscores. The # in S#2 is part of the name
	// and starts no comment, and "b c"d is one tag, a quoted part with a suffix.
	auto out = parseGrammar(
		"DELIMITERS = \".\" (\"!\" x);\n"
		"SOFT-DELIMITERS = \",\";\n"
		"MAPPING-PREFIX = &xyz;\n"
		"PREFERRED-TARGETS = a \"b c\"d;\n"
		"preferred_targets = e;\n"
		"STATIC-SETS = S1 S#2;\n"
		"SUBREADINGS = ltr;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	ASSERT_NE(g.delimiters, nullptr);
	EXPECT_EQ(g.delimiters->name, u"_S_DELIMITERS_");
	EXPECT_EQ(g.delimiters->line, 1u);
	// The delimiters are an ordinary set under a reserved name, so the lookup by name and the
	// grammar's own pointer must give the same object.
	EXPECT_EQ(setNamed(g, u"_S_DELIMITERS_"), g.delimiters);
	ASSERT_NE(g.softDelimiters, nullptr);
	EXPECT_EQ(g.softDelimiters->name, u"_S_SOFT_DELIMITERS_");
	EXPECT_EQ(g.mappingPrefix, u'&');
	// The second PREFERRED-TARGETS adds to the first instead of replacing it, hence e at the end.
	EXPECT_EQ(tagTexts(g, g.preferredTargets), (std::vector<std::string>{"a", "\"b c\"d", "e"}));
	EXPECT_EQ(g.staticSets, (std::vector<U16String>{u"S1", u"S#2"}));
	EXPECT_TRUE(g.subReadingsLtr);

	// Unlike DELIMITERS or MAPPING-PREFIX, this declaration may be repeated, and the last one
	// counts.
	auto rtl = parseGrammar("SUBREADINGS = LTR;\nSUBREADINGS = Rtl;\n");
	EXPECT_FALSE(rtl.grammar->subReadingsLtr);
}

TEST(TextualParserStatements, DeclarationErrors) {
	runErrorCases({
		{"missing =", "DELIMITERS x;", 1, "Error: Encountered a x before the expected = on line 1!\n"},
		{"missing ;", "LIST A = a;\nSOFT-DELIMITERS = a\n", 1, "Error: Missing closing ; before line 3!\n"},
		{"DELIMITERS twice", "DELIMITERS = a;\nDELIMITERS = b;\n", 1, "Error: Cannot redefine DELIMITERS on line 2!\n"},
		{"SOFT-DELIMITERS twice", "SOFT-DELIMITERS = a;\nSOFT_DELIMITERS = b;\n", 1,
		 "Error: Cannot redefine SOFT-DELIMITERS on line 2!\n"},
		{"empty DELIMITERS", "DELIMITERS = ;", 1, "Error: DELIMITERS declared, but no definitions given, on line 1!\n"},
		{"empty SOFT-DELIMITERS", "SOFT-DELIMITERS =;", 1,
		 "Error: SOFT-DELIMITERS declared, but no definitions given, on line 1!\n"},
		{"MAPPING-PREFIX twice", "MAPPING-PREFIX = @;\n\nMAPPING_PREFIX = @;\n", 1,
		 "Error: MAPPING-PREFIX on line 3 cannot change previous prefix set on line 1!\n"},
		{"empty MAPPING-PREFIX", "MAPPING-PREFIX = ;", 1,
		 "Error: MAPPING-PREFIX declared, but no definitions given, on line 1!\n"},
		{"empty PREFERRED-TARGETS", "PREFERRED-TARGETS = ;", 1,
		 "Error: PREFERRED-TARGETS declared, but no definitions given, on line 1!\n"},
		{"unclosed quote in PREFERRED-TARGETS", "PREFERRED-TARGETS = \"a;\n", 1, "Error: Missing closing \" on line 1!\n"},
		{"empty STATIC-SETS", "STATIC-SETS = ;", 1, "Error: STATIC-SETS declared, but no definitions given, on line 1!\n"},
		{"SUBREADINGS without direction", "SUBREADINGS = up;", 1, "Error: Missing RTL or LTR on line 1!\n"},
		{"SUBREADINGS missing ;", "SUBREADINGS = LTR x;", 1, "Error: Missing closing ; before line 1!\n"},
	});
}

// --- LIST and SET ---

TEST(TextualParserStatements, ListAndSetNames) {
	// A trailing bracket or comma is cut from the declared name, so "A]," defines A. The SET uses
	// two operands because a single one would only make B an alias, which setNamed() does not
	// find.
	auto out = parseGrammar("LIST A], = a b;\nSET B, = A + A;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	Set* a = setNamed(g, u"A");
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->line, 1u);
	ASSERT_NE(setNamed(g, u"B"), nullptr);
	EXPECT_EQ(setNamed(g, u"B")->line, 2u);
}

TEST(TextualParserStatements, ListAndSetErrors) {
	// A closing bracket ends a LIST early, so what follows it counts as a missing semicolon. For a
	// SET the same omission gets the longer message, since a forgotten operator looks just the
	// same to the parser.
	runErrorCases({
		{"empty LIST", "LIST A = ;", 1, "Error: LIST A declared, but no definitions given, on line 1!\n"},
		{"LIST missing =", "LIST A a;", 1, "Error: Encountered a a before the expected = on line 1!\n"},
		{"LIST stops at )", "LIST A = a ) b;", 1, "Error: Missing closing ; before line 1!\n"},
		{"empty SET", "SET S =;", 1, "Error: SET S declared, but no definitions given, on line 1!\n"},
		{"SET missing ;", "LIST A = a;\nSET S = A\n", 1,
		 "Error: Missing closing ; before line 3! Probably caused by missing set operator.\n"},
	});
}

TEST(TextualParserStatements, SetOfOneNameIsAnAlias) {
	// The alias warning is printed only with raised verbosity, so the first parse asks for it and
	// the second, with default options, checks that it stays away.
	ParseOptions verbose;
	verbose.verbosity = 1;
	auto out = parseGrammar("LIST B = b c;\nSET A = B;\n", verbose);
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	Set* b = setNamed(g, u"B");
	ASSERT_NE(b, nullptr);
	// The alias table maps the hash of the new name to the hash of the target set. No set called A
	// exists, which is why setNamed() gives null while parseSet() follows the alias to B.
	EXPECT_EQ(g.setAlias[hash_value(u"A")], b->hash);
	EXPECT_EQ(setNamed(g, u"A"), nullptr);
	EXPECT_EQ(g.parseSet(u"A"), b);
	EXPECT_TRUE(contains(out.messages, "Warning: Set A (L:2) has been aliased to B (L:1).\n")) << out.messages;

	auto quiet = parseGrammar("LIST B = b c;\nSET A = B;\n");
	EXPECT_FALSE(contains(quiet.messages, "aliased"));
}

TEST(TextualParserStatements, DefinedTwiceWarningsNeedVerbosity) {
	const std::string grammar =
		"LIST A = a b;\nLIST B = b a;\nLIST X = x y;\nSET S = A + X;\n\nSET T = A + X;\n";
	ParseOptions verbose;
	verbose.verbosity = 1;
	auto loud = parseGrammar(grammar, verbose);
	EXPECT_EQ(loud.errors, 0) << loud.messages;
	EXPECT_TRUE(contains(loud.messages, "Warning: LIST B was defined twice with the same contents: Lines 1 and 2.\n"))
		<< loud.messages;
	EXPECT_TRUE(contains(loud.messages, "Warning: SET T was defined twice with the same contents: Lines 4 and 6.\n"))
		<< loud.messages;
	// The duplicates are merged: B leads to the very object A does, which holds whether or not the
	// warning is shown.
	EXPECT_EQ(setNamed(*loud.grammar, u"A"), setNamed(*loud.grammar, u"B"));

	auto quiet = parseGrammar(grammar);
	EXPECT_FALSE(contains(quiet.messages, "defined twice")) << quiet.messages;
}

// --- sections and anchors ---

TEST(TextualParserStatements, SectionHeadersAndNames) {
	// The LIST after the bare SECTION must not be taken for its name, and a comment may stand
	// where a name could. The text ends right after CONSTRAINTS, without a semicolon or line
	// break, which is allowed as well.
	auto out = parseGrammar(
		"SECTION\n"
		"LIST A = a;\n"
		"SECTION main ;\n"
		"AFTER-SECTIONS # no name, only a comment\n"
		"NULL-SECTION\n"
		"ANCHOR here;\n"
		"CONSTRAINTS");
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	EXPECT_EQ(g.sections, (std::vector<uint32_t>{1, 3, 7}));
	EXPECT_TRUE(hasAnchor(g, u"main", 0));
	EXPECT_TRUE(hasAnchor(g, u"here", 0));
	EXPECT_FALSE(g.anchors.count(g.allocateTag(u"LIST", true)->hash));
}

TEST(TextualParserStatements, AnchorErrors) {
	runErrorCases({
		// The search for the ';' has passed the line break already.
		{"section name without ;", "SECTION main\nLIST A = a;\n", 1,
		 "Error: Missing closing ; on line 2 after anchor/section name!\n"},
		{"anchor without ;", "ANCHOR x y;", 1, "Error: Missing closing ; on line 1 after anchor/section name!\n"},
	});
	// A section name is an anchor too, so it collides with an ANCHOR of the same name. This is
	// fatal, unlike the counted errors above, and needs a harness of its own.
	ParseHarness h;
	EXPECT_TRUE(h.parse("ANCHOR x;\nSECTION x;\n").fatal);
	EXPECT_TRUE(contains(h.messages(), "Error: Redefinition attempt for anchor 'x' on line 2!")) << h.messages();
}

// --- INCLUDE ---

TEST(TextualParserInclude, SharedStateOwnLinesAndEnd) {
	ParseHarness h;
	// deeper.trx is named without a directory and must be found beside the file that includes it,
	// in sub. END stops this file before E, but main.trx goes on after its INCLUDE.
	h.writeFile("sub/inc.trx",
	            "LIST C = c;\n"
	            "\n"
	            "LIST D = ;\n"
	            "SECTION\n"
	            "INCLUDE deeper.trx;\n"
	            "END\n"
	            "LIST E = e;\n");
	// The file starts with a UTF-8 byte order mark, which must be skipped for the first LIST to be
	// recognized. The last hex escape ends at the L, as that is no hex digit.
	h.writeFile("sub/deeper.trx", "\xEF\xBB\xBFLIST F = f;\nSET G = (g h) + F;\n");
	std::string main = h.writeFile("main.trx",
	                               "LIST A = a;\n"
	                               "INCLUDE sub/inc.trx ;\n"
	                               "SET X = (x y) + A;\n"
	                               "LIST B = ;\n");
	auto out = h.parseFile(main);
	EXPECT_EQ(out.errors, 2) << out.messages;
	EXPECT_TRUE(contains(out.messages, "Error: LIST D declared, but no definitions given, on line 3!\n")) << out.messages;
	EXPECT_TRUE(contains(out.messages, "Error: LIST B declared, but no definitions given, on line 4!\n")) << out.messages;
	Grammar& g = *out.grammar;
	for (const auto& name : {u"A", u"C", u"F"}) {
		EXPECT_NE(setNamed(g, name), nullptr) << toUtf8(name);
	}
	EXPECT_EQ(setNamed(g, u"E"), nullptr);
	// The SECTION inside the included file counts for the whole grammar.
	EXPECT_EQ(g.sections.size(), 1u);
	// The generated-name counter runs on across files: G used 100, X's group 101.
	EXPECT_EQ(g.getSet(g.parseSet(u"G")->sets.front())->name, u"_G_2_100_");
	EXPECT_EQ(g.getSet(g.parseSet(u"X")->sets.front())->name, u"_G_3_101_");
}

TEST(TextualParserInclude, NameFallsBackToTheWorkingDirectory) {
	ParseHarness h;
	h.writeFile("here.trx", "LIST H = h;\n");
	std::string main = h.writeFile("sub/main.trx", "INCLUDE here.trx;\nLIST A = a;\n");
	auto cwd = std::filesystem::current_path();
	// The working directory belongs to the whole process, so it is put back right after the parse,
	// before the checks. No here.trx lies beside main.trx in sub, which leaves the working
	// directory as the place to find it.
	std::filesystem::current_path(h.dir);
	auto out = h.parseFile(main);
	std::filesystem::current_path(cwd);
	EXPECT_EQ(out.errors, 0) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"H"), nullptr);
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
}

TEST(TextualParserInclude, Errors) {
	runErrorCases({
		{"missing ;", "INCLUDE other.trx\nLIST A = a;\n", 1, "Error: Missing closing ; before line 2!\n"},
	});

	// The following failures are fatal, and each uses a harness of its own. A missing file already
	// fails at stat, whereas a directory passes that step and fails on reading, hence the
	// different messages.
	ParseHarness missing;
	EXPECT_TRUE(missing.parse("INCLUDE nowhere.trx;\n").fatal);
	EXPECT_TRUE(contains(missing.messages(), "Error: Cannot stat " + missing.dir +
	                                             "/nowhere.trx: No such file or directory - bailing out!\n"))
		<< missing.messages();

	ParseHarness directory;
	std::filesystem::create_directories(directory.path("sub"));
	EXPECT_TRUE(directory.parse("INCLUDE sub;\n").fatal);
	EXPECT_TRUE(contains(directory.messages(), "Error: Cannot read " + directory.dir + "/sub: Is a directory - bailing out!\n"))
		<< directory.messages();

	ParseHarness empty;
	empty.writeFile("empty.trx", "");
	EXPECT_TRUE(empty.parse("INCLUDE empty.trx;\n").fatal);
	EXPECT_TRUE(contains(empty.messages(), "Error: Input is empty - cannot continue!\n")) << empty.messages();
}

TEST(TextualParserInclude, SelfInclusionStopsAtTheDepthLimit) {
	ParseHarness h;
	// Two includes per file: without a limit this would also take exponential time.
	h.writeFile("grammar.trx", "LIST A = a;\nINCLUDE grammar.trx;\nINCLUDE grammar.trx;\n");
	EXPECT_TRUE(h.parseFile(h.path("grammar.trx")).fatal);
	EXPECT_TRUE(contains(h.messages(), "Error: INCLUDE nested more than 64 levels deep on line 2")) << h.messages();
}

// --- TEMPLATE ---

TEST(TextualParserTemplate, DefinitionAndLateResolution) {
	// The first template refers to the second before that is defined, so the link can be made only
	// after the whole text is read.
	auto out = parseGrammar(
		"LIST N = n;\n"
		"TEMPLATE first = T:second ;\n"
		"\n"
		"TEMPLATE second = 1 N;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	ASSERT_EQ(g.templates.count(hash_value(u"first")), 1u);
	ASSERT_EQ(g.templates.count(hash_value(u"second")), 1u);
	ContextualTest* first = g.templates[hash_value(u"first")];
	ContextualTest* second = g.templates[hash_value(u"second")];
	EXPECT_EQ(first->line, 2u);
	EXPECT_EQ(first->name, hash_value(u"first"));
	EXPECT_EQ(second->line, 4u);
	EXPECT_EQ(second->offset, 1);
	EXPECT_EQ(second->target, setNamed(g, u"N")->hash);
	EXPECT_EQ(first->tmpl, second);
	// The list keeps the templates in the order they were defined, and holds the same objects as
	// the map.
	EXPECT_EQ(g.templateList, (std::vector<ContextualTest*>{first, second}));
}

TEST(TextualParserTemplate, UnknownReferenceIsCountedAfterParsing) {
	auto out = parseGrammar(
		"LIST N = n;\n"
		"TEMPLATE a = T:nothing;\n"
		"LIST M = ;\n");
	// The two errors are the empty LIST M and the unknown template. The reference is left null, so
	// the template itself stays in the grammar without a target.
	EXPECT_EQ(out.errors, 2) << out.messages;
	EXPECT_TRUE(contains(out.messages, "Error: Unknown template 'nothing' referenced on line 2!\n")) << out.messages;
	// Reported after the whole text was read.
	EXPECT_LT(out.messages.find("LIST M declared"), out.messages.find("Unknown template"));
	EXPECT_EQ(out.grammar->templates[hash_value(u"a")]->tmpl, nullptr);
}

TEST(TextualParserTemplate, CollidingNamesKeepTheirOwnTemplates) {
	// The test rests on these two names having the same hash. Should the hash function change,
	// this fails at once and a new pair has to be found.
	ASSERT_EQ(hash_value(u"GUFO"), hash_value(u"PSWJ"));
	auto out = parseGrammar(COLLIDING_TEMPLATES);
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	ASSERT_EQ(g.ruleByNumber.size(), 2u);
	const ContextualTest* pswj = g.ruleByNumber[0]->tests.front()->tmpl;
	const ContextualTest* gufo = g.ruleByNumber[1]->tests.front()->tmpl;
	ASSERT_NE(pswj, nullptr);
	ASSERT_NE(gufo, nullptr);
	// The offsets tell the two templates apart: if the colliding names shared one template, both
	// rules would see the same offset.
	EXPECT_EQ(pswj->offset, -1);
	EXPECT_EQ(gufo->offset, 1);
	// PSWJ was seen first, in the rule, so it holds the plain hash.
	EXPECT_EQ(pswj->name, hash_value(u"PSWJ"));
	// The name that came second moves to the next number, the shared hash plus 1.
	EXPECT_EQ(gufo->name, hash_value(u"GUFO") + 1);
}

TEST(TextualParserTemplate, Errors) {
	// Without the semicolon, the word after N is read as a further operand of the set expression,
	// so the error speaks of a missing set operator.
	runErrorCases({
		{"missing ;", "LIST N = n;\nTEMPLATE t = 1 N\nLIST M = m;\n", 1,
		 "Probably caused by missing set operator.\n"},
		{"missing =", "LIST N = n;\nTEMPLATE t 1 N;\n", 1, "Error: Encountered a 1 before the expected = on line 2!\n"},
	});
	ParseHarness h;
	EXPECT_TRUE(h.parse("LIST N = n;\nTEMPLATE t = 1 N;\nTEMPLATE t = 2 N;\n").fatal);
	EXPECT_TRUE(contains(h.messages(), "Error: Redefinition attempt for template 't' on line 3!")) << h.messages();
}

// --- PARENTHESES ---

TEST(TextualParserStatements, Parentheses) {
	// The round brackets are quoted in the first pair so that they are read as tags and not as the
	// grouping around a pair. Pairs may run over several lines.
	auto out = parseGrammar("PARENTHESES = (\"(\" \")\") (<[> <]>)\n (l1 r1) (l1 r2);\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	auto hashOf = [&](const char16_t* text) { return g.allocateTag(text, false)->hash; };
	// Four pairs give three entries, because l1 is the left tag of two of them. The size is
	// checked before the lookups with [], which can add keys to a map.
	EXPECT_EQ(g.parentheses.size(), 3u);
	EXPECT_EQ(g.parentheses[hashOf(u"\"(\"")], hashOf(u"\")\""));
	EXPECT_EQ(g.parentheses[hashOf(u"<[>")], hashOf(u"<]>"));
	// A later pair with the same left tag replaces the right one; both right tags point back.
	EXPECT_EQ(g.parentheses[hashOf(u"l1")], hashOf(u"r2"));
	EXPECT_EQ(g.parenthesesReverse[hashOf(u"r1")], hashOf(u"l1"));
	EXPECT_EQ(g.parenthesesReverse[hashOf(u"r2")], hashOf(u"l1"));
}

TEST(TextualParserStatements, ParenthesesErrors) {
	// A pair must consist of exactly two tags in round brackets. One tag or three are each
	// reported at the character where the pattern breaks, and the unclosed quote is reported as
	// such before the bracket is looked for.
	runErrorCases({
		{"no (", "PARENTHESES = x y;", 1, "Error: Encountered x before the expected ( on line 1!\n"},
		{"no right tag", "PARENTHESES = (a);", 1, "Error: Encountered ) before the expected Right tag on line 1!\n"},
		{"three tags", "PARENTHESES = (a b c);", 1, "Error: Encountered c before the expected ) on line 1!\n"},
		{"empty", "PARENTHESES = ;", 1, "Error: PARENTHESES declared, but no definitions given, on line 1!\n"},
		{"unclosed quote", "PARENTHESES = (\"a b);", 1, "Error: Missing closing \" on line 1!\n"},
		{"missing =", "PARENTHESES (a b);", 1, "Error: Encountered a ( before the expected = on line 1!\n"},
	});
}

}  // namespace
}  // namespace TRX::test

namespace TRX::test {
namespace {

// --- grammar-level switches ---

TEST(TextualParserSwitches, OptionsOnOffAndReset) {
	struct Case {
		const char* grammar;
		int errors;
	};
	// With = the list of options is replaced, so the third row drops no-inline-sets and (x) is
	// allowed again. The last two rows show the exceptions: brackets inside a TEMPLATE or SET
	// definition remain allowed, and so does (*) in a rule.
	const Case cases[] = {
		{"OPTIONS += no-inline-sets ;\nSELECT (x) ;\n", 1},
		{"OPTIONS += no-inline-sets ;\nOPTIONS -= no-inline-sets ;\nSELECT (x) ;\n", 0},
		{"OPTIONS += no-inline-sets no-inline-templates ;\nOPTIONS = no-inline-templates ;\nSELECT (x) ;\n", 0},
		{"OPTIONS+=no-inline-sets;\nSELECT (x) ;\n", 1},
		{"OPTIONS += no-inline-templates ;\nSELECT (x) IF ((1 (y))) ;\n", 1},
		{"OPTIONS += no-inline-templates ;\nTEMPLATE t = ((1 (y)) OR (2 (y))) ;\nSELECT (x) IF (T:t) ;\n", 0},
		{"OPTIONS += no-inline-sets ;\nLIST Y = y ;\nSET S = Y OR (z) ;\nSELECT S IF (NOT 1 (*)) ;\n", 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.grammar);
		auto out = parseGrammar(c.grammar);
		EXPECT_EQ(out.errors, c.errors) << out.messages;
	}
}

TEST(TextualParserSwitches, ListTagsNamesOnlyWhatIsFree) {
	auto out = parseGrammar("LIST A = a b ;\nSET B = A ;\nLIST_TAGS = A B C \"<c>\" ;\nSET D = C OR \"<c>\" ;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	EXPECT_EQ(setNamed(g, u"A")->line, 1u);
	EXPECT_EQ(g.parseSet(u"B"), setNamed(g, u"A"));
	for (const auto& name : {u"C", u"\"<c>\""}) {
		Set* list = g.parseSet(name);
		ASSERT_NE(list, nullptr) << toUtf8(name);
		EXPECT_EQ(list->line, 3u);
		ASSERT_EQ(list->trie.size(), 1u);
		EXPECT_EQ(list->trie.begin()->first->tagString, U16String(name));
	}
}

TEST(TextualParserSwitches, IncludeStaticMakesTheFilesSetsStatic) {
	ParseHarness h;
	// Sets defined by LIST, by a SET with an operator and by LIST-TAGS become static, in the order
	// they appear. The group (b) inside B gets no entry of its own.
	h.writeFile("sets.trx", "LIST A = a ;\nSET B = A OR (b) ;\nSET C = A ;\nLIST-TAGS += D ;\n");
	std::string main = h.writeFile("main.trx", "INCLUDE STATIC sets.trx ;\nLIST E = e ;\n");
	auto out = h.parseFile(main);
	EXPECT_EQ(out.errors, 0) << out.messages;
	// C is only a second name of A, and E is no set of the file.
	EXPECT_EQ(out.grammar->staticSets, (std::vector<U16String>{u"A", u"B", u"D"}));
}

TEST(TextualParserSwitches, CommandArgsKeepTheirWordsAndLines) {
	auto out = parseGrammar("CMDARGS += --a 1 ;\nCMDARGS += --b\n--c=2 ;\nCMDARGS = --d ;\nCMDARGS += --e ;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	const std::vector<GrammarArg>& args = out.grammar->commandArgs;
	ASSERT_EQ(args.size(), 2u);
	EXPECT_EQ(args[0].word, u"--d");
	EXPECT_EQ(args[0].line, 4u);
	EXPECT_EQ(args[1].word, u"--e");
	EXPECT_EQ(args[1].line, 5u);
	// OPTIONS accepts -=, but command arguments can only be added or replaced.
	auto missing = parseGrammar("CMDARGS -= --d ;\n");
	EXPECT_TRUE(contains(missing.messages, "Error: Expected += or = after CMDARGS on line 1!\n")) << missing.messages;
}

}  // namespace
}  // namespace TRX::test
