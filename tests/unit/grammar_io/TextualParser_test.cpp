// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "base/scan.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

using namespace std::string_literals;

// --- loading ---

TEST(TextualParserLoad, ByteOrderMarkIsSkipped) {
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
	opt.codepage = "ISO-8859-1";
	auto out = h.parseFile(h.writeFile("latin1.trx", latin1), opt);
	EXPECT_EQ(out.errors, 0) << out.messages;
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
		std::string file = c.missing ? h.path("nothing-here.trx") : h.writeFile("grammar.trx", c.bytes);
		auto out = h.parseFile(file);
		EXPECT_TRUE(out.fatal);
		std::string message = c.message;
		if (size_t at = message.find("FILE"); at != std::string::npos) {
			message.replace(at, 4, file);
		}
		EXPECT_EQ(out.messages, message);
	}
}

TEST(TextualParserLoad, ADirectoryOrAnUnknownCodePageSaysSo) {
	ParseHarness h;
	auto dir = h.parseFile(h.dir);
	EXPECT_TRUE(dir.fatal);
	EXPECT_EQ(dir.messages, "Error: Cannot read " + h.dir + ": Is a directory - bailing out!\n");

	ParseOptions opt;
	opt.codepage = "no-such-code-page";
	std::string file = h.writeFile("grammar.trx", "LIST A = a;\n");
	auto unknown = h.parseFile(file, opt);
	EXPECT_TRUE(unknown.fatal);
	EXPECT_EQ(unknown.messages, "Error: Error opening " + file + " for reading: unknown code page no-such-code-page!\n");
}

// A file of one byte once failed as too large for a buffer sized from the file's size.
TEST(TextualParserLoad, AOneByteGrammarIsRead) {
	auto out = parseGrammar("x");
	EXPECT_FALSE(out.fatal);
	EXPECT_EQ(out.errors, 1);
	EXPECT_TRUE(contains(out.messages, "Error: Garbage data 'x...' encountered on line 1!\n")) << out.messages;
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
		EXPECT_EQ(s->line, 0u);
		ASSERT_EQ(s->trie.size() + s->trieSpecial.size(), 1u);
		const trie_t& level = s->trie.empty() ? s->trieSpecial : s->trie;
		EXPECT_EQ(level.begin()->first->tagString, name);
	}
	// _LEFT_ OR _RIGHT_ of two one-tag lists is turned into a LIST of both tags when registered.
	Set* paren = setNamed(g, u"_PAREN_");
	ASSERT_NE(paren, nullptr);
	EXPECT_EQ(paren->line, 0u);
	EXPECT_TRUE(paren->sets.empty());
	std::vector<std::u16string> parenTags;
	for (const trie_t* level : {&paren->trie, &paren->trieSpecial}) {
		for (const auto& kv : *level) {
			parenTags.push_back(kv.first->tagString);
		}
	}
	std::sort(parenTags.begin(), parenTags.end());
	EXPECT_EQ(parenTags, (std::vector<std::u16string>{u"_LEFT_", u"_RIGHT_"}));

	uint32_t start = g.allocateTag(u"START", true)->hash;
	uint32_t end = g.allocateTag(u"END", true)->hash;
	ASSERT_EQ(g.anchors.count(start), 1u);
	ASSERT_EQ(g.anchors.count(end), 1u);
	EXPECT_EQ(g.anchors[start], 0u);
	// No rules: END asks for rule 4294967295 and is clamped with the model's warning.
	EXPECT_EQ(g.anchors[end], 0u);
	EXPECT_TRUE(contains(out.messages, "Warning: No corresponding rule available for anchor 'END'")) << out.messages;
}

TEST(TextualParserPrepare, RulesGetTheirSectionFromTheHeaderState) {
	Grammar g;
	ParseHarness h;
	UFILE* ux = u_fopen(h.path("errors.txt").c_str(), "wb", nullptr, "UTF-8");
	g.uxStderr = ux;
	TextualParser parser(g, ux);
	auto sectionAfter = [&](const std::u16string& header) {
		std::vector<UChar> buffer(TextualParser::PAD_BEFORE, 0);
		buffer.insert(buffer.end(), header.begin(), header.end());
		buffer.resize(buffer.size() + TextualParser::PAD_AFTER, 0);
		parser.parseFromUChar(buffer.data() + TextualParser::PAD_BEFORE, "x.trx");
		Rule* rule = g.allocateRule();
		parser.addRuleToGrammar(rule);
		return rule->section;
	};
	EXPECT_EQ(sectionAfter(u"LIST A = a;"), -1);
	EXPECT_EQ(sectionAfter(u"SECTION"), 0);
	EXPECT_EQ(sectionAfter(u"CONSTRAINTS\n"), 1);
	EXPECT_EQ(sectionAfter(u"after_sections"), -2);
	EXPECT_EQ(sectionAfter(u"NULL-SECTION"), -3);
	EXPECT_EQ(sectionAfter(u"CORRECTIONS"), -1);
	EXPECT_EQ(sectionAfter(u"Section"), 2);
	EXPECT_EQ(sectionAfter(u"before_sections"), -1);
	EXPECT_EQ(sectionAfter(u"MAPPINGS"), -1);
	EXPECT_EQ(g.sections.size(), 3u);
	for (uint32_t i = 0; i < g.ruleByNumber.size(); ++i) {
		EXPECT_EQ(g.ruleByNumber[i]->number, i);
	}
	EXPECT_EQ(parser.errorCount, 0u);
	g.uxStderr = nullptr;
	u_fclose(ux);
}

// --- lexical conventions and the statement loop ---

TEST(TextualParserLoop, KeywordsInAnyCase) {
	auto out = parseGrammar("list A = a;\nSoft_Delimiters = b;\nLiSt B = c;\nsets\nDelimiters = d;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
	EXPECT_NE(setNamed(*out.grammar, u"B"), nullptr);
	EXPECT_NE(out.grammar->softDelimiters, nullptr);
	EXPECT_NE(out.grammar->delimiters, nullptr);
}

TEST(TextualParserLoop, CountedErrors) {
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

	ParseHarness h;
	EXPECT_TRUE(h.parse(nine + "junk\nLIST A = a;\n").fatal);
	EXPECT_TRUE(contains(h.messages(), "encountered on line 10!\nToo many errors - giving up...\n")) << h.messages();
}

// --- limits and hostile input ---

TEST(TextualParserLimits, TokensLongerThanTheScratchBuffer) {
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
		found = found || t->tagString == longTag;
	}
	EXPECT_TRUE(found);
	EXPECT_EQ(out.grammar->preferredTargets.size(), 1u);
}

TEST(TextualParserLimits, UnterminatedConstructsAtTheEndOfTheText) {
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
	auto out = parseGrammar("x" + junk + "LIST A = a;\n");
	EXPECT_GE(out.errors, 1);
	EXPECT_LE(out.errors, 7);
	EXPECT_TRUE(contains(out.messages, "Error: Garbage data 'x")) << out.messages;
	EXPECT_NE(setNamed(*out.grammar, u"A"), nullptr);
}

}  // namespace
}  // namespace TRX::test
