// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unicode/ustdio.h>

#include "base/Strings.hpp"
#include "base/types.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar_io/IGrammarParser.hpp"

namespace TRX {

// Reads the textual rule language into a Grammar, in place over one zero-padded UTF-16 buffer.
class TextualParser : public IGrammarParser {
public:
	// Raised by incErrorCount to abandon the current statement; the statement loop catches it.
	struct ParseError {
		uint32_t errorCount = 0;
	};

	// Zero units kept in front of and after the text, so scanners may look behind and step past the end.
	static constexpr size_t PAD_BEFORE = 4;
	static constexpr size_t PAD_AFTER = 4;
	// INCLUDE chains deeper than this are taken to be a file including itself (directly or not).
	static constexpr uint32_t MAX_INCLUDE_DEPTH = 64;

	UFILE* uxStderr = nullptr;
	Grammar* result = nullptr;
	uint32_t verbosity = 0;
	uint32_t inlineSetCounter = 100;
	uint32_t mappingPrefixLine = 0;
	bool compatible = false;
	bool inBeforeSections = true;
	bool inSection = false;
	bool inAfterSections = false;
	bool inNullSection = false;
	const char* filename = nullptr;
	const char* locale = nullptr;
	const char* codepage = nullptr;
	std::unordered_map<ContextualTest*, std::pair<uint32_t, U16String>> deferredTemplates;
	uint32_t errorCount = 0;

	// Reused copy of the token at hand; grows for tokens of any length.
	U16String tokenBuffer;
	// File of the text being parsed right now; INCLUDE names are relative to it.
	const char* currentFile = nullptr;
	uint32_t includeDepth = 0;

	TextualParser(Grammar& result, UFILE* uxStderr);
	~TextualParser() override;

	void setCompatible(bool compatible) override;
	void setVerbosity(uint32_t level) override;
	int parse_grammar_from_file(const char* filename, const char* locale, const char* codepage) override;

	int parseFromUChar(UChar* text, const char* filename);
	void prepareGrammar();
	void finishGrammar();
	// One step of the statement loop; true when END stops this text.
	bool parseStep(UChar*& p);
	void addRuleToGrammar(Rule* rule);
	void incErrorCount();
	void parseAnchorish(UChar*& p);

	// Set expressions and tag lists (TextualParser_sets.cpp).
	void parseTagList(UChar*& p, Set* set);
	Set* parseSetInline(UChar*& p, Set* set = nullptr);
	Set* parseSetInlineWrapper(UChar*& p);
	Tag* readTag(UChar*& p, bool inParens);
	void addTagCombination(Set* set, std::vector<Tag*>& tags);
	// Adds the distinct entries of a list, the tags of each ordered by their counts: how many entries hold them.
	void addTagCombinations(Set* set, std::vector<TagVector>& entries, const std::unordered_map<Tag*, uint32_t>& counts);
	void evaluateImmediateOp(std::vector<uint32_t>& operands, std::vector<uint32_t>& operators);

	// --- contextual tests and rules (TextualParser_tests.cpp, TextualParser_rules.cpp) ---
	void parseContextualTestPosition(UChar*& p, ContextualTest& test);
	ContextualTest* parseContextualTestList(UChar*& p, Rule* rule);
	void parseContextualTests(UChar*& p, Rule* rule);
	void parseContextualDependencyTests(UChar*& p, Rule* rule);
	void parseRule(UChar*& p, KEYWORDS key);
	// Nesting of tests being parsed (OR-lists, LINKs, chain links); bounded so hostile input cannot exhaust the stack.
	static constexpr uint32_t MAX_TEST_DEPTH = 500;
	uint32_t testDepth = 0;
	// parseContextualTestList, optionally turning a NOT of the head test into NEGATE before it is registered.
	ContextualTest* parseContextualTestList(UChar*& p, Rule* rule, bool notToNegate);
	// --- end ---

	// Top-level statements (TextualParser_statements.cpp); each leaves p at the closing ';'.
	void parseDelimiters(UChar*& p, bool soft);
	void parseMappingPrefix(UChar*& p);
	void parsePreferredTargets(UChar*& p);
	void parseStaticSets(UChar*& p);
	void parseSubReadings(UChar*& p);
	void parseListStatement(UChar*& p);
	void parseSetStatement(UChar*& p);
	void parseSectionHeader(UChar*& p, KEYWORDS key);
	// INCLUDE and PARENTHESES are statements only, so they have no entry in `keywords`.
	static const U16String includeKeyword;
	static const U16String parenthesesKeyword;
	void parseAnchor(UChar*& p);
	void parseInclude(UChar*& p);
	void parseTemplate(UChar*& p);
	void parseParentheses(UChar*& p);

	// Shared lexical helpers.
	// Statement keyword match: any mix of cases, '_' for '-' when allowUnderscore, not inside "" or <>.
	static bool isKeyword(const UChar* p, const U16String& keyword, bool allowUnderscore = false);
	// Word match inside rules and tests: each unit equals the upper-case word's unit or that unit + 32.
	static bool isWord(const UChar* p, const U16String& upperWord);
	// Passes the word if it is written at p (a word match); tells whether it was.
	static bool takeWord(UChar*& p, const U16String& upperWord);
	// Copies [from, to) into tokenBuffer and returns it NUL-terminated.
	const UChar* copyToken(const UChar* from, const UChar* to);
	// Copies [from, to) with trailing ']' and ',' removed; moves `to` back to the end of the name.
	const UChar* copySetName(const UChar* from, UChar*& to);
	void skipWS(UChar*& p, UChar a = 0, UChar b = 0);
	// Scans a quoted token start to its closing quote on the same line, reporting a missing one.
	void skipQuoted(UChar*& p);
	void expectEquals(UChar*& p);
	void expectSemicolon(UChar*& p, const char* message);
	void printExcerpt(const char* format, UChar* from, size_t maxUnits, uint32_t line);
	void enterSection(bool& state);
	// Reads a whole file into a zero-padded buffer; returns the first text unit. Ends the process on failure.
	UChar* readFileIntoBuffer(const char* path, uint64_t size, std::vector<UChar>& buffer);
};

}  // namespace TRX
