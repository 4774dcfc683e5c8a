// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "base/scan.hpp"
#include "grammar/Rule.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

using namespace std::string_literals;

// --- loading ---

TEST(TextualParserLoad, ByteOrderMarkIsSkipped) {
	// No hex digit follows \xBF, so the escape ends there and the keyword comes straight after the
	// three bytes of the mark.
	auto out = parseGrammar("\xEF\xBB\xBFLIST A = a;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
	EXPECT_FALSE(contains(out.messages, "Garbage"));
}

TEST(TextualParserLoad, FileSizeAndCodePageConversion) {
	ParseHarness h;
	// "LIST A = <ae ligature>;" in Latin-1: one byte for the letter.
	std::string latin1 = "LIST A = \xE6;\n";
	ParseOptions opt;
	// Read as UTF-8, the lone byte E6 would be an invalid sequence, so the tag comes out right
	// only if this option reaches the reader.
	opt.codepage = "ISO-8859-1";
	auto out = h.parseFile(h.writeFile("latin1.trx", latin1), opt);
	EXPECT_EQ(out.errors, 0) << out.messages;
	// The size counts the bytes of the file before conversion: 12 here, where the same text in
	// UTF-8 would have 13 because its one non-ASCII letter takes two bytes.
	EXPECT_EQ(out.grammar->grammarSize, latin1.size());
	bool found = false;
	for (Tag* t : out.grammar->singleTagsList) {
		found = found || t->tagString == u"\u00E6";
	}
	EXPECT_TRUE(found);
}

TEST(TextualParserLoad, FatalFileProblems) {
	struct Case {
		const char* name;
		std::string bytes;  // written as grammar.trx unless missing
		bool missing;
		std::string message;  // FILE stands for the grammar's path
	};
	const std::vector<Case> cases = {
		{"empty file", "", false, "Error: Input is empty - cannot continue!\n"},
		{"only a byte-order mark", "\xEF\xBB\xBF", false, "Error: Input is empty - cannot continue!\n"},
		{"missing file", "", true, "Error: Cannot stat FILE: No such file or directory - bailing out!\n"},
		{"NUL on the first line", "LIST A = a\0;\n"s, false,
		 "Error: NUL character on line 1 of FILE - cannot continue!\n"},
		{"NUL after a CRLF and a lone CR", "LIST A = a;\r\n\rLIST B = \0;\n"s, false,
		 "Error: NUL character on line 3 of FILE - cannot continue!\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ParseHarness h;
		// For the missing file only the path is built and nothing is written, so there is no file
		// at that name when the parser looks for it.
		std::string file = c.missing ? h.path("nothing-here.trx") : h.writeFile("grammar.trx", c.bytes);
		auto out = h.parseFile(file);
		EXPECT_TRUE(out.fatal);
		std::string message = c.message;
		// Messages about empty input name no file, and replacing at npos would throw, so the
		// placeholder is looked for first.
		if (size_t at = message.find("FILE"); at != std::string::npos) {
			message.replace(at, 4, file);
		}
		// The whole output is compared, so a fatal problem must give exactly one message, with
		// nothing before or after it.
		EXPECT_EQ(out.messages, message);
	}
}

TEST(TextualParserLoad, ADirectoryOrAnUnknownCodePageSaysSo) {
	ParseHarness h;
	// A directory exists, so the failure comes at reading and the message says "Cannot read" where
	// the missing file above gave "Cannot stat".
	auto dir = h.parseFile(h.dir);
	EXPECT_TRUE(dir.fatal);
	EXPECT_EQ(dir.messages, "Error: Cannot read " + h.dir + ": Is a directory - bailing out!\n");

	ParseOptions opt;
	opt.codepage = "no-such-code-page";
	// The grammar itself is valid, which leaves the code page as the only thing that can fail.
	std::string file = h.writeFile("grammar.trx", "LIST A = a;\n");
	auto unknown = h.parseFile(file, opt);
	EXPECT_TRUE(unknown.fatal);
	EXPECT_EQ(unknown.messages, "Error: Cannot read the grammar in code page no-such-code-page!\n");
}

// A file of one byte once failed as too large for a buffer sized from the file's size.
TEST(TextualParserLoad, AOneByteGrammarIsRead) {
	// The text has no line break either. The excerpt in the message ends in "..." even though
	// nothing was cut from it.
	auto out = parseGrammar("x");
	EXPECT_FALSE(out.fatal);
	EXPECT_EQ(out.errors, 1);
	EXPECT_TRUE(contains(out.messages, "Error: Garbage data 'x...' encountered on line 1!\n")) << out.messages;
}

// --- line breaks ---

struct LineCase {
	const char* name;
	std::string grammar;
	// Lines on which the rules start, in order of rule number; the LIST statements do not appear
	// here.
	std::vector<uint32_t> ruleLines;
};

TEST(TextualParserLines, EachLineBreakCountsOnce) {
	const LineCase cases[] = {
		{"LF", "LIST A = a ;\nSELECT A ;\n\nREMOVE A ;\n", {2, 4}},
		{"CRLF", "LIST A = a ;\r\nSELECT A ;\r\n\r\nREMOVE A ;\r\n", {2, 4}},
		{"a lone CR", "LIST A = a ;\rSELECT A ;\r\rREMOVE A ;\r", {2, 4}},
		{"CR before a CRLF is a line of its own", "LIST A = a ;\r\r\nSELECT A ;\r\n", {3}},
		{"a comment ending in CRLF", "# comment\r\nLIST A = a ;\r\nSELECT A ;\r\n", {3}},
		{"a statement over CRLF lines", "LIST A = a ;\r\nSELECT A\r\n IF\r\n (1 A) ;\r\nREMOVE A ;\r\n", {2, 5}},
	};
	for (const LineCase& c : cases) {
		SCOPED_TRACE(c.name);
		auto out = parseGrammar(c.grammar);
		// A failed assertion leaves the whole test, so the rules below are read only from a
		// grammar that parsed without errors.
		ASSERT_EQ(out.errors, 0) << out.messages;
		std::vector<uint32_t> lines;
		for (const Rule* rule : out.grammar->ruleByNumber) {
			lines.push_back(rule->line);
		}
		EXPECT_EQ(lines, c.ruleLines);
	}
	runErrorCases({
		{"error after CRLF lines", "LIST A = a ;\r\n\r\nSET S = A OR ;\r\n", 1, "Error: Missing set on line 3!\n"},
		{"error after lone CRs", "LIST A = a ;\r\rSET S = A OR ;\r", 1, "Error: Missing set on line 3!\n"},
	});
}

// --- hints about misspelt keywords ---

TEST(TextualParserHints, AMisspeltKeywordAddsAHintAfterTheError) {
	auto garbage = parseGrammar("LIST A = a ;\nSELEKT A ;\nSELECT A ;\n");
	EXPECT_EQ(garbage.messages,
	          "Error: Garbage data 'SELEKT A ;\nSELEC...' encountered on line 2!\n"
	          "Hint: 'SELEKT' is no keyword; did you mean SELECT?\n");

	// SELECT is read, and the S after it is taken for a set: the hint names the word as written.
	auto prefix = parseGrammar("LIST A = a ;\nSELECTS A ;\n");
	EXPECT_TRUE(prefix.fatal);
	EXPECT_EQ(prefix.messages,
	          "Error: Attempted to reference undefined set 'S' on line 2!\n"
	          "Hint: 'SELECTS' is no keyword; did you mean SELECT?\n");

	// The set A is read as the target of the test, and BARIER is then left over where a closing
	// parenthesis is due. The hint has to come from that leftover word, not from the parenthesis
	// the error speaks of.
	auto barrier = parseGrammar("LIST A = a ;\nSELECT A IF (*1 A BARIER A) ;\nSELECT A ;\n");
	EXPECT_EQ(barrier.messages,
	          "Error: Missing closing ) on line 2!\n"
	          "Hint: 'BARIER' is no keyword; did you mean BARRIER?\n");

	// Here the misspelt word stands where a set name may stand, so it surfaces as an undefined
	// set. It also shows that two swapped neighbouring letters count as a near miss.
	auto target = parseGrammar("LIST A = a ;\nADD (m) TAGRET A ;\n");
	EXPECT_EQ(target.messages,
	          "Error: Attempted to reference undefined set 'TAGRET' on line 2!\n"
	          "Hint: 'TAGRET' is no keyword; did you mean TARGET?\n");
}

TEST(TextualParserHints, NoHintWithoutANearKeyword) {
	runErrorCases({
		{"a word near no keyword", "LIST A = a ;\nZORBLAT A ;\nSELECT A ;\n", 1, "Error: Garbage data 'ZORBLAT"},
		{"a missing parenthesis with nothing misspelt", "LIST A = a ;\nSELECT A IF (1 A ;\nSELECT A ;\n", 1,
		 "Error: Missing closing ) on line 2!\n"},
	});
	// The expected text for ZORBLAT above stops in the middle of the message, so the absence of a
	// hint is checked separately here. The second grammar adds an undefined set whose name is near
	// no keyword.
	for (const char* grammar : {"LIST A = a ;\nZORBLAT A ;\nSELECT A ;\n", "LIST A = a ;\nSELECT UNDEFINED ;\n",
	                            "LIST A = a ;\nSELECT A IF (1 A ;\nSELECT A ;\n"}) {
		SCOPED_TRACE(grammar);
		EXPECT_FALSE(contains(parseGrammar(grammar).messages, "Hint:"));
	}
}

TEST(TextualParserHints, TheTenthErrorsHintComesBeforeGivingUp) {
	std::string grammar;
	for (int i = 0; i < 9; ++i) {
		grammar += "x\n";
	}
	auto out = parseGrammar(grammar + "SELEKT (a) ;\n");
	EXPECT_TRUE(out.fatal);
	// Both lines are matched as one string, which fixes their order: the hint must be written
	// before the parser stops.
	EXPECT_TRUE(contains(out.messages, "Hint: 'SELEKT' is no keyword; did you mean SELECT?\nToo many errors - giving up...\n"))
		<< out.messages;
}

// --- the GNU message format ---

struct GnuCase {
	const char* name;
	std::string grammar;
	std::string included;  // written as inc.trx beside the grammar
	std::string messages;  // MAIN and INC stand for the two paths
};

TEST(TextualParserMessageFormat, GnuMarksEveryMessageWithItsFileAndLine) {
	const GnuCase cases[] = {
		{"a counted error", "LIST A = a ;\nSET S = A OR ;\nSELECT A ;\n", "",
		 "MAIN:2: Error: Missing set on line 2!\n"},
		{"a warning of the model", "LIST A = a OR ;\nSELECT A ;\n", "",
		 "MAIN:1: Warning: Tag 'OR' on line 1 looks like a set operator. Maybe you meant to do SET instead of LIST?\n"},
		{"errors in an included file name it", "LIST A = a ;\nINCLUDE inc.trx ;\nSET S = A + ;\nSELECT A ;\n",
		 "\nSET T = A + ;\n", "INC:2: Error: Missing set on line 2!\nMAIN:3: Error: Missing set on line 3!\n"},
		{"a fatal error and its hint", "LIST A = a ;\nINCLUDE inc.trx ;\n", "\nREMOVE NEARST A ;\n",
		 "INC:2: Error: Attempted to reference undefined set 'NEARST' on line 2!\n"
		 "INC:2: Hint: 'NEARST' is no keyword; did you mean NEAREST?\n"},
		{"a missing include is about the INCLUDE line", "LIST A = a ;\n\nINCLUDE none.trx ;\n", "",
		 "MAIN:3: Error: Cannot stat DIR/none.trx: No such file or directory - bailing out!\n"},
		{"an unknown template is reported where it is used", "LIST A = a ;\nINCLUDE inc.trx ;\nSELECT A ;\n",
		 "SELECT A IF (T:none) ;\n", "INC:1: Error: Unknown template 'none' referenced on line 1!\n"},
	};
	for (const GnuCase& c : cases) {
		SCOPED_TRACE(c.name);
		ParseHarness h;
		std::string main = h.writeFile("grammar.trx", c.grammar);
		// An empty text means the case needs no second file; the case with the missing include
		// names none.trx, which is never written.
		if (!c.included.empty()) {
			h.writeFile("inc.trx", c.included);
		}
		ParseOptions opt;
		opt.messageFormat = MessageFormat::Gnu;
		auto out = h.parseFile(main, opt);
		std::string expected = c.messages;
		// The type is spelt out on the first pair only; the list takes its element type from that
		// one and the other two convert to it.
		for (auto [name, path] : {std::pair<std::string, std::string>{"MAIN", main}, {"INC", h.dir + "/inc.trx"},
		                          {"DIR", h.dir}}) {
			// A placeholder may occur more than once, as INC does for an error and its hint, so
			// replacing goes on until none is left. Expected texts must therefore not contain
			// words such as INCLUDE, whose first letters would be replaced as well.
			for (size_t at; (at = expected.find(name)) != std::string::npos;) {
				expected.replace(at, name.size(), path);
			}
		}
		EXPECT_EQ(out.messages, expected);
	}
}

TEST(TextualParserMessageFormat, MessagesAfterReadingNameTheGrammarFile) {
	ParseHarness h;
	std::string main = h.writeFile("grammar.trx", "LIST A = a ;\nSET S = A ;\nSTATIC-SETS = S ;\nSELECT A ;\n");
	ParseOptions opt;
	opt.messageFormat = MessageFormat::Gnu;
	auto out = h.parseFile(main, opt);
	// The parser accepts the alias S without complaint; the problem is found only when the grammar
	// is indexed afterwards.
	ASSERT_EQ(out.errors, 0) << out.messages;
	// By now no line is being read, so the prefix has the path but no line number.
	EXPECT_FATAL_TEXT(out.grammar->reindex(),
	                  main + ": Error: Static set S is an alias; only real sets may be made static!\n");
}

// --- fatal paths ---

struct FatalCase {
	const char* name;
	std::string grammar;
	std::string message;  // the start of the fatal message
};

// Every way the reader gives up, each leaving a grammar that is destroyed without leaks (the sanitizer build checks).
TEST(TextualParserFatal, EveryFatalPathLeavesADestructibleGrammar) {
	// Each round adds a valid LIST and a SELECT whose test lacks its closing parenthesis. That is
	// one counted error per round, and the tenth is fatal while tests for nine abandoned rules
	// have already been built.
	std::string tooMany;
	for (int i = 0; i < 10; ++i) {
		tooMany += "LIST A" + std::to_string(i) + " = a ;\nSELECT (x) IF (1 A" + std::to_string(i) + " ;\n";
	}
	const std::string sets = "LIST A = a ;\nLIST B = b ;\n";
	// The text stops before the line number, so cases can share it wherever the bad reference
	// stands.
	const std::string undefined = "Error: Attempted to reference undefined set 'U'";
	// The U cases put one undefined name in each kind of place that takes a set, so that parsing
	// breaks off with a different object half-built each time. The include of itself depends on
	// the harness storing the text as grammar.trx.
	const std::vector<FatalCase> cases = {
		{"too many errors, with tests and rules half-built", tooMany, "Too many errors - giving up..."},
		{"a NUL", "LIST A = a ;\n\0"s, "Error: NUL character on line 2"},
		{"an empty include", "INCLUDE empty.trx ;\n", "Error: Input is empty"},
		{"a missing include", "LIST A = a ;\nINCLUDE none.trx ;\n", "Error: Cannot stat"},
		{"a directory as include", "LIST A = a ;\nINCLUDE sub ;\n", "Error: Cannot read"},
		{"an include of itself", "LIST A = a ;\nINCLUDE grammar.trx ;\n", "Error: INCLUDE nested more than 64 levels"},
		{"a tag starting with (", sets + "SELECT ((a)) ;\n", "Error: Tag '(a' cannot start with ("},
		{"an empty tag", "LIST A = VSTR: ;\n", "Error: Parsing tag VSTR: resulted in an empty tag"},
		{"a bad regular expression", sets + "SELECT (/a(/r) ;\n", "Error: uregex_open returned"},
		{"a varstring that is meta", sets + "SELECT (META:\"x{A}\"v) ;\n", "Error: Tag META:\"x{A}\"v cannot mix"},
		{"a set operator as a name", sets + "SET S = A OR OR B ;\n", "Error: Found set operator 'OR'"},
		{"a set defined twice", sets + "LIST A = c ;\n", "Error: Set A already defined at line 1"},
		{"a template defined twice", sets + "TEMPLATE t = 1 A ;\nTEMPLATE t = 1 B ;\n",
		 "Error: Redefinition attempt for template 't'"},
		{"an anchor defined twice", "ANCHOR a ;\nANCHOR a ;\n", "Error: Redefinition attempt for anchor 'a'"},
		{"undefined target", sets + "SELECT U ;\n", undefined},
		{"undefined in a SET", sets + "SET S = A OR U ;\n", undefined},
		{"undefined in an intersection", sets + "SET S = A \u2229 U ;\n", undefined},
		{"undefined unification set", sets + "SELECT $$U ;\n", undefined},
		{"undefined in a varstring", sets + "SELECT (\"x{U}\"v) ;\n", undefined},
		{"undefined in a test", sets + "SELECT A IF (1 B) (-1 U) ;\n", undefined},
		{"undefined barrier", sets + "SELECT A IF (*1 B BARRIER U) ;\n", undefined},
		{"undefined in a LINK chain", sets + "SELECT A IF (1 A LINK 1 B LINK 1 U) ;\n", undefined},
		{"undefined in an OR-list", sets + "SELECT A IF ((1 A) OR (1 U)) ;\n", undefined},
		{"undefined in a [chain]", sets + "SELECT A IF ([A, B, U]) ;\n", undefined},
		{"undefined in a template", sets + "TEMPLATE t = 1 A LINK 1 U ;\n", undefined},
		{"undefined child set", sets + "SELECT WITHCHILD U A ;\n", undefined},
		{"undefined mapping set", sets + "ADD U A ;\n", undefined},
		{"undefined substitute set", sets + "SUBSTITUTE U (m) A ;\n", undefined},
		{"undefined EXCEPT set", sets + "COPY (m) EXCEPT U A ;\n", undefined},
		{"undefined value set", sets + "SETVARIABLE (m) U A ;\n", undefined},
		{"undefined dependency target", sets + "SETPARENT A (1 B) TO (1 U) ;\n", undefined},
		{"undefined child set of MOVE", sets + "MOVE A AFTER WITHCHILD U (1 B) ;\n", undefined},
	};
	for (const FatalCase& c : cases) {
		SCOPED_TRACE(c.name);
		ParseHarness h;
		h.writeFile("empty.trx", "");
		// The directory has to exist, or the include of sub would fail as a missing file instead
		// of an unreadable one.
		std::filesystem::create_directories(h.path("sub"));
		auto out = h.parse(c.grammar);
		EXPECT_TRUE(out.fatal);
		EXPECT_TRUE(contains(out.messages, c.message)) << out.messages;
	}
	// This path needs an option, which the table has no field for, so it is run on its own.
	ParseHarness h;
	ParseOptions opt;
	opt.codepage = "no-such-code-page";
	EXPECT_TRUE(h.parse("LIST A = a ;\n", opt).fatal);
}

// --- preparation and finishing ---

TEST(TextualParserPrepare, BuiltInAnchorsTagsAndSets) {
	auto out = parseGrammar("LIST A = a;\n");
	Grammar& g = *out.grammar;
	EXPECT_EQ(g.tagAny, g.allocateTag(u"*", false)->hash);

	const std::u16string names[] = {u"_TARGET_", u"_MARK_", u"_ATTACHTO_", u"_LEFT_", u"_RIGHT_", u"_ENCL_"};
	for (const auto& name : names) {
		Set* s = setNamed(g, name);
		ASSERT_NE(s, nullptr) << toUtf8(name);
		// Lines of a grammar text start at 1, so 0 marks a set that does not come from the text.
		EXPECT_EQ(s->line, 0u);
		// A tag may be kept in either of the two tries, so the sizes are added; one entry in total
		// means the set holds just the tag of its own name.
		ASSERT_EQ(s->trie.size() + s->trieSpecial.size(), 1u);
		const trie_t& level = s->trie.empty() ? s->trieSpecial : s->trie;
		EXPECT_EQ(level.begin()->first->tagString, name);
	}
	// _LEFT_ OR _RIGHT_ of two one-tag lists is turned into a LIST of both tags when registered.
	Set* paren = setNamed(g, u"_PAREN_");
	ASSERT_NE(paren, nullptr);
	EXPECT_EQ(paren->line, 0u);
	// An empty list of member sets shows that the OR was folded into tags and did not stay a SET
	// pointing at two others.
	EXPECT_TRUE(paren->sets.empty());
	std::vector<std::u16string> parenTags;
	for (const trie_t* level : {&paren->trie, &paren->trieSpecial}) {
		for (const auto& kv : *level) {
			parenTags.push_back(kv.first->tagString);
		}
	}
	// Sorting makes the comparison independent of the order inside the tries and of which trie
	// each tag went to.
	std::sort(parenTags.begin(), parenTags.end());
	EXPECT_EQ(parenTags, (std::vector<std::u16string>{u"_LEFT_", u"_RIGHT_"}));

	uint32_t start = g.allocateTag(u"START", true)->hash;
	uint32_t end = g.allocateTag(u"END", true)->hash;
	// The presence of both keys is asserted first because the subscripts below would insert a
	// missing key with the value 0, and the comparisons with 0 would then pass for nothing.
	ASSERT_EQ(g.anchors.count(start), 1u);
	ASSERT_EQ(g.anchors.count(end), 1u);
	EXPECT_EQ(g.anchors[start], 0u);
	// No rules: END asks for rule 4294967295 and is clamped with the model's warning.
	EXPECT_EQ(g.anchors[end], 0u);
	EXPECT_TRUE(contains(out.messages, "Warning: No corresponding rule available for anchor 'END'")) << out.messages;
}

TEST(TextualParserPrepare, RulesGetTheirSectionFromTheHeaderState) {
	// The grammar is declared before the parser that refers to it, so it is destroyed after the
	// parser.
	Grammar g;
	ParseHarness h;
	UFILE* ux = u_fopen(h.path("errors.txt").c_str(), "wb", nullptr, "UTF-8");
	g.uxStderr = ux;
	TextualParser parser(g, ux);
	// Parses a text with the one shared parser, then adds an empty rule by hand and returns the
	// section it was given. The text sits between two runs of zeros, and the parser gets a pointer
	// past the first run, so that looking a little beyond either end stays inside the buffer.
	auto sectionAfter = [&](const std::u16string& header) {
		std::vector<UChar> buffer(TextualParser::PAD_BEFORE, 0);
		buffer.insert(buffer.end(), header.begin(), header.end());
		buffer.resize(buffer.size() + TextualParser::PAD_AFTER, 0);
		parser.parseFromUChar(buffer.data() + TextualParser::PAD_BEFORE, "x.trx");
		Rule* rule = g.allocateRule();
		parser.addRuleToGrammar(rule);
		return rule->section;
	};
	// The order of these calls matters, since the section state carries over from one text to the
	// next. Numbered sections go on counting after other headers: SECTION gives 0, CONSTRAINTS 1,
	// and the later Section gives 2 although three other headers came between.
	EXPECT_EQ(sectionAfter(u"LIST A = a;"), -1);
	EXPECT_EQ(sectionAfter(u"SECTION"), 0);
	EXPECT_EQ(sectionAfter(u"CONSTRAINTS\n"), 1);
	EXPECT_EQ(sectionAfter(u"after_sections"), -2);
	EXPECT_EQ(sectionAfter(u"NULL-SECTION"), -3);
	EXPECT_EQ(sectionAfter(u"CORRECTIONS"), -1);
	EXPECT_EQ(sectionAfter(u"Section"), 2);
	EXPECT_EQ(sectionAfter(u"before_sections"), -1);
	EXPECT_EQ(sectionAfter(u"MAPPINGS"), -1);
	// Only the three numbered headers add an entry; those with negative values do not.
	EXPECT_EQ(g.sections.size(), 3u);
	for (uint32_t i = 0; i < g.ruleByNumber.size(); ++i) {
		EXPECT_EQ(g.ruleByNumber[i]->number, i);
	}
	EXPECT_EQ(parser.errorCount, 0u);
	// The grammar outlives the stream, so its pointer is cleared before the stream is closed.
	g.uxStderr = nullptr;
	u_fclose(ux);
}

// --- lexical conventions and the statement loop ---

TEST(TextualParserLoop, KeywordsInAnyCase) {
	auto out = parseGrammar("list A = a;\nSoft_Delimiters = b;\nLiSt B = c;\nsets\nDelimiters = d;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
	EXPECT_NE(setNamed(*out.grammar, u"B"), nullptr);
	// This keyword is accepted with an underscore, unlike STATIC-SETS and NULL-SECTION, whose
	// underscore forms are errors in the next test.
	EXPECT_NE(out.grammar->softDelimiters, nullptr);
	EXPECT_NE(out.grammar->delimiters, nullptr);
}

TEST(TextualParserLoop, CountedErrors) {
	// The excerpts show where reading had got to. For ENDX and for END without a space it starts
	// at the N, one unit past the E. After the quoted LIST it starts at A, because the quoted word
	// itself was skipped. "STATIC_SETS = a;" is exactly 16 units long, so its line break is no
	// longer shown.
	runErrorCases({
		{"STATIC_SETS needs the hyphen", "STATIC_SETS = a;\n", 1,
		 "Error: Garbage data 'STATIC_SETS = a;...' encountered on line 1!\n"},
		{"NULL_SECTION needs the hyphen", "\nNULL_SECTION;", 1, "Error: Garbage data 'NULL_SECTION;...' encountered on line 2!\n"},
		{"excerpt cut after 16 units", "abcdefghijklmnopqrstuvwxyz\n", 1,
		 "Error: Garbage data 'abcdefghijklmnop...' encountered on line 1!\n"},
		{"quoted LIST is no keyword", "\"LIST\" A = a;\n", 1, "Error: Garbage data 'A = a;\n...' encountered on line 1!\n"},
		{"ENDX is not END", "LIST A = a;\nENDX\n", 1, "Error: Garbage data 'NDX\n...' encountered on line 2!\n"},
		{"END needs a space before it", "LIST A = a;END\n", 1, "Error: Garbage data 'ND\n...' encountered on line 1!\n"},
		{"unclosed quote at top level", "\n\"abc\nLIST A = a;\n", 1, "Error: Missing closing \" on line 2!\n"},
		{"comments and blank lines count", "# one\n\n  # three\nLIST A = ;\n", 1,
		 "Error: LIST A declared, but no definitions given, on line 4!\n"},
	});
}

TEST(TextualParserLoop, QuotedWordFormsAndSemicolonsAreSkipped) {
	// A quoted word form with trailing letters, stray semicolons and blank statements are no errors.
	auto out = parseGrammar(";;\n\"<word>\"x ;\n  ;  LIST A = a;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
}

TEST(TextualParserLoop, EndStopsReadingTheText) {
	struct Case {
		const char* name;
		std::string grammar;
	};
	// A tab after the keyword is enough to end it, as the third case shows. In the second case
	// there is no B to find, and the point is that END as the last word of the text gives no
	// error.
	const std::vector<Case> cases = {
		{"line break after", "LIST A = a;\nEND\nLIST B = b;\n"},
		{"end of text after", "LIST A = a; END"},
		{"lower case", "LIST A = a;\n end\tLIST B = b;"},
		{"garbage after END is never read", "LIST A = a;\nEND\n%%% garbage LIST B = b;\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		auto out = parseGrammar(c.grammar);
		EXPECT_EQ(out.errors, 0) << out.messages;
		EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
		EXPECT_EQ(setNamed(*out.grammar, u"B"), nullptr);
	}
}

TEST(TextualParserLoop, ErrorResumesOnTheNextLine) {
	// The error is on line 2 of a statement started on line 1; reading resumes on line 3.
	auto out = parseGrammar("LIST A = (x\ny;\nLIST B = b;\n");
	EXPECT_EQ(out.errors, 1) << out.messages;
	EXPECT_TRUE(contains(out.messages, "Error: Missing closing ) on line 2!\n")) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"B"), nullptr);

	// The remains of an abandoned statement on the following line are reported too.
	auto rest = parseGrammar("LIST A = ;\n%% LIST C = c;\nLIST B = b;\n");
	EXPECT_EQ(rest.errors, 2) << rest.messages;
	EXPECT_TRUE(contains(rest.messages, "Error: Garbage data '%% LIST C = c;\nL...' encountered on line 2!\n"))
		<< rest.messages;
	EXPECT_EQ(setNamed(*rest.grammar, u"C"), nullptr);
	EXPECT_NE(setNamed(*rest.grammar, u"B"), nullptr);
}

TEST(TextualParserLoop, NineErrorsAreReturnedTheTenthIsFatal) {
	std::string nine;
	for (int i = 0; i < 9; ++i) {
		nine += "junk\n";
	}
	auto out = parseGrammar(nine + "LIST A = a;\n");
	EXPECT_EQ(out.errors, 9);
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
	EXPECT_TRUE(contains(out.messages, "encountered on line 9!")) << out.messages;
	EXPECT_FALSE(contains(out.messages, "Too many errors"));

	// The harness is kept in a variable here so that the messages can still be read from it after
	// the fatal end.
	ParseHarness h;
	EXPECT_TRUE(h.parse(nine + "junk\nLIST A = a;\n").fatal);
	EXPECT_TRUE(contains(h.messages(), "encountered on line 10!\nToo many errors - giving up...\n")) << h.messages();
}

// --- limits and hostile input ---

TEST(TextualParserLimits, TokensLongerThanTheScratchBuffer) {
	// The tag and the name have different lengths and letters, so a mix-up of the two tokens would
	// show in the comparisons below.
	const std::u16string longTag(20000, u'x');
	const std::u16string longName(12000, u'N');
	auto out = parseGrammar("LIST " + toUtf8(longName) + " = " + toUtf8(longTag) + " (" + toUtf8(longTag) + "y z);\n" +
	                        "PREFERRED-TARGETS = " + toUtf8(longTag) + ";\n");
	EXPECT_EQ(out.errors, 0) << out.messages.substr(0, 200);
	Set* s = setNamed(*out.grammar, longName);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->name, longName);
	bool found = false;
	for (Tag* t : out.grammar->singleTagsList) {
		// The comparison is exact, so a tag cut short would not match, nor would the longer one
		// that ends in y.
		found = found || t->tagString == longTag;
	}
	EXPECT_TRUE(found);
	EXPECT_EQ(out.grammar->preferredTargets.size(), 1u);
}

TEST(TextualParserLimits, UnterminatedConstructsAtTheEndOfTheText) {
	// None of these texts has a line break after the broken construct, so the parser meets the end
	// of the text while still waiting for the rest and must report it without reading on.
	runErrorCases({
		{"quote in a LIST", "LIST A = \"abc", 1, "Error: Missing closing \" on line 1!\n"},
		{"parenthesis in a LIST", "LIST A = a (b c", 1, "Error: Missing closing ) on line 1!\n"},
		{"parenthesis in a SET", "LIST A = a;\nSET S = A + (b c", 1, "Error: Missing closing ) on line 2!\n"},
		{"operator at the end", "LIST A = a;\nSET S = A +", 1, "Error: Missing set on line 2!\n"},
		{"keyword at the end", "LIST", 1, "Error: Encountered a"},
		{"quote at the very end", "\n\"", 1, "Error: Missing closing \" on line 2!\n"},
		{"PARENTHESES cut short", "PARENTHESES = (a", 1, "before the expected ) on line 1!\n"},
	});
}

TEST(TextualParserLimits, InvalidUtf8AndEmbeddedZero) {
	// Invalid bytes become U+FFFD and are ordinary tag text.
	auto out = parseGrammar("LIST A = \xFF\xFE a\xC3;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);

	// A zero unit would end the text without a word, so it is refused, naming its line.
	auto cut = parseGrammar(std::string("LIST A = a;\n\0LIST B = b;\n", 25));
	EXPECT_TRUE(cut.fatal);
	EXPECT_TRUE(contains(cut.messages, "Error: NUL character on line 2 of ")) << cut.messages;
}

TEST(TextualParserLimits, BinaryJunkIsReportedNotCrashedOn) {
	// The seed is fixed and the generator's sequence is set by the standard, so every run gets the
	// same junk.
	std::mt19937 rng(12345);
	std::string junk;
	for (int line = 0; line < 6; ++line) {
		for (int i = 0; i < 300; ++i) {
			char c = static_cast<char>(rng() & 0xFF);
			// Line breaks are placed by hand so that the number of errors stays below the limit.
			if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0') {
				c = 'j';
			}
			junk += c;
		}
		junk += '\n';
	}
	// The x in front settles how the first garbage message begins, whatever bytes the generator
	// gives.
	auto out = parseGrammar("x" + junk + "LIST A = a;\n");
	EXPECT_GE(out.errors, 1);
	// The bound stays under the ten errors that end parsing, so the LIST after the junk must still
	// be read.
	EXPECT_LE(out.errors, 7);
	EXPECT_TRUE(contains(out.messages, "Error: Garbage data 'x")) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
}

}  // namespace
}  // namespace TRX::test
