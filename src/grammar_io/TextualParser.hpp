// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <unicode/ustdio.h>

#include "base/Strings.hpp"
#include "base/types.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar_io/GrammarFile.hpp"
#include "grammar_io/IGrammarParser.hpp"

namespace TRX {

// Reads the textual rule language into a Grammar, in place over one zero-padded UTF-16 buffer.
class TextualParser : public IGrammarParser {
public:
	// Raised by incErrorCount to abandon the current statement; the statement loop catches it.
	struct ParseError {
		uint32_t errorCount = 0;
	};

	// A template reference waits for the end of the load, when every template is known.
	struct TemplateReference {
		uint32_t line = 0;
		U16String name;
		// The file the reference is written in, for the message when it names no template.
		std::string file;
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
	const char* locale = nullptr;
	const char* codepage = nullptr;
	std::unordered_map<ContextualTest*, TemplateReference> deferredTemplates;
	uint32_t errorCount = 0;

	// Reused copy of the token at hand; grows for tokens of any length.
	U16String tokenBuffer;
	// File of the text being parsed right now; INCLUDE names are relative to it.
	const char* currentFile = nullptr;
	uint32_t includeDepth = 0;
	// The word an error in the current statement most likely stands for, misspelt; named in a hint after the error.
	U16String suspectWord;
	// Switches of OPTIONS: sets and OR-lists of tests written in place in rules become errors.
	bool noInlineSets = false;
	bool noInlineTemplates = false;
	// Names LIST-TAGS gave to the LISTs it made; a LIST or SET of such a name written later takes the name over.
	std::unordered_set<U16String> listTagNames;
	// INCLUDE STATIC files being read, nested or not: the sets they name are made static.
	uint32_t staticIncludeDepth = 0;
	// The WITH rule whose block is being read; the rules read meanwhile belong to it.
	Rule* openBlock = nullptr;
	// In a block, where the statement being read begins: a word form is looked for after it, not before.
	const UChar* blockStatementStart = nullptr;

	TextualParser(Grammar& result, UFILE* uxStderr);
	~TextualParser() override;

	void setCompatible(bool compatible) override;
	void setVerbosity(uint32_t level) override;
	void setMessageFormat(MessageFormat format) override;
	int parseGrammarFile(const GrammarFile& file, const char* locale, const char* codepage) override;

	int parseFromUChar(UChar* text, const char* filename);
	void prepareGrammar();
	void finishGrammar();
	// One step of the statement loop; true when END stops this text.
	bool parseStep(UChar*& p);
	void addRuleToGrammar(Rule* rule);
	// Counts an error and abandons the statement (ParseError); the tenth gives up altogether.
	[[noreturn]] void incErrorCount();

	// Diagnostics: every message of the reader goes through these.
	// A message about `line`, marked as the message format says.
	void printMessage(uint32_t line, const char* format, ...);
	// A counted error on the current line: the message, then incErrorCount.
	[[noreturn]] void reportError(const char* format, ...);
	// Prints the message with the text [from, from + maxUnits) (or up to the end) as its %S.
	void printExcerpt(const char* format, UChar* from, size_t maxUnits, uint32_t line);
	// Takes the word at p as the suspect of the statement when a keyword is near it.
	void suspectWordAt(const UChar* p);
	// The keyword the suspect word most likely misspells; null when it is near none.
	const U16String* suspectedKeyword() const;
	// Gives up with the error's message, followed by a hint about the suspect word when there is one.
	[[noreturn]] void rethrowWithHint(const Error& error);

	// Set expressions and tag lists (TextualParser_sets.cpp).
	void parseTagList(UChar*& p, Set* set);
	Set* parseSetInline(UChar*& p, Set* set = nullptr);
	Set* parseSetInlineWrapper(UChar*& p);
	Tag* readTag(UChar*& p, bool inParens);
	// The tags of "(a b c)", p just after the '('; leaves p after the ')'.
	void readTagsInParens(UChar*& p, TagVector& tags);
	// The set a name refers to; an undefined name that looks like a misspelt keyword gets a hint.
	Set* namedSet(const UChar* name);
	void addTagCombination(Set* set, std::vector<Tag*>& tags);
	// Adds the tag lists to the set, the tags of each ordered so that lists share trie prefixes.
	void addTagCombinations(Set* set, std::vector<TagVector>& combinations);
	void evaluateImmediateOp(std::vector<uint32_t>& operands, std::vector<uint32_t>& operators);

	// Contextual tests (TextualParser_tests.cpp).
	void parseContextualTestPosition(UChar*& p, ContextualTest& test);
	// Reports the first combination of position bits that cannot go together.
	void checkPosition(const ContextualTest& test, bool hasOffset);
	ContextualTest* parseContextualTestList(UChar*& p, Rule* rule);
	void parseContextualTests(UChar*& p, Rule* rule);
	void parseContextualDependencyTests(UChar*& p, Rule* rule);
	// Nesting of tests being parsed (OR-lists, LINKs, chain links); bounded so hostile input cannot exhaust the stack.
	static constexpr uint32_t MAX_TEST_DEPTH = 500;
	uint32_t testDepth = 0;
	// parseContextualTestList, optionally turning a NOT of the head test into NEGATE before it is registered.
	ContextualTest* parseContextualTestList(UChar*& p, Rule* rule, bool notToNegate);
	// The steps of parseContextualTestList.
	void enterTest();
	// "(test) OR (test) ...", p on the first '('.
	void readOrList(UChar*& p, Rule* rule, ContextualTest& test, UChar* tokenStart);
	// "[set, set, ...]", which is 1 set LINK 1 set LINK ...; leaves `current` at the last link.
	void readChain(UChar*& p, ContextualTest*& current);
	// A position and its set, or a template reference (T:name) with or without a position of its own.
	std::optional<TemplateReference> readPositionedTest(UChar*& p, ContextualTest& test, UChar* positionEnd,
	                                                   uint32_t positionLines);
	void readBarriers(UChar*& p, ContextualTest& test, UChar* tokenStart);
	// LINK and the test linked to the last one of this test.
	void readLink(UChar*& p, Rule* rule, ContextualTest& last);

	// Rules (TextualParser_rules.cpp), in the order of their parts.
	void parseRule(UChar*& p, KEYWORDS key);
	void readWordform(UChar* keyword, Rule* rule);
	void readRuleName(UChar*& p, Rule* rule);
	// One of the kind's position words (EXTERNAL ONCE, ADDCOHORT ... AFTER, TO, WITH ...) is required here.
	void readPositionWord(UChar*& p, Rule* rule, const RulePosition& position);
	void readCommand(UChar*& p, Rule* rule);
	void readChildSet(UChar*& p, uint32_t& childSet);
	void readRuleSets(UChar*& p, Rule* rule, const RuleKind& kind);
	void readTargetAndTests(UChar*& p, Rule* rule);
	void readDependencyTarget(UChar*& p, Rule* rule, const RuleKind& kind);
	// "{ rules }" after a WITH rule's tests; p is left after the '}'.
	void readRuleBlock(UChar*& p, Rule* owner);
	void readBlockStatement(UChar*& p);

	// Top-level statements (TextualParser_statements.cpp); each leaves p at the closing ';'. The keyword is the
	// statement's, for the readers that serve more than one.
	void parseDelimiters(UChar*& p, KEYWORDS key);
	void parseMappingPrefix(UChar*& p, KEYWORDS key);
	void parsePreferredTargets(UChar*& p, KEYWORDS key);
	void parseStaticSets(UChar*& p, KEYWORDS key);
	void parseSubReadings(UChar*& p, KEYWORDS key);
	void parseSetsHeader(UChar*& p, KEYWORDS key);
	void parseListStatement(UChar*& p, KEYWORDS key);
	void parseSetStatement(UChar*& p, KEYWORDS key);
	void parseSectionHeader(UChar*& p, KEYWORDS key);
	void parseAnchor(UChar*& p, KEYWORDS key);
	void parseInclude(UChar*& p, KEYWORDS key);
	void parseTemplate(UChar*& p, KEYWORDS key);
	void parseParentheses(UChar*& p, KEYWORDS key);
	void parseAnchorish(UChar*& p);
	// Grammar-level switches (TextualParser_switches.cpp).
	void parseOptions(UChar*& p, KEYWORDS key);
	void parseListTags(UChar*& p, KEYWORDS key);
	void parseCommandArgs(UChar*& p, KEYWORDS key);
	// The operator after the keyword of such a statement: '+' for +=, '-' for -= (where allowed), '=' for =.
	UChar readAssignment(UChar*& p, const U16String& keyword, bool allowMinus);
	// Called before a LIST or SET statement names a set: takes the name back from a LIST that LIST-TAGS made.
	void releaseListTagName(const U16String& name);
	// Called after a LIST or SET statement: inside INCLUDE STATIC, the set becomes static.
	void noteDefinedSet(const U16String& name, const Set& set);
	// INCLUDE, PARENTHESES, OPTIONS, LIST-TAGS and CMDARGS are statements only, so they have no entry in `keywords`.
	static const U16String includeKeyword;
	static const U16String parenthesesKeyword;
	static const U16String optionsKeyword;
	static const U16String listTagsKeyword;
	static const U16String commandArgsKeyword;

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
	void enterSection(bool& state);
	// The file's text as UTF-16 in a zero-padded buffer, one line break for each CRLF; returns the first unit.
	// A NUL in the text, an unknown code page or text that does not fit the buffer's int32 sizes give up.
	UChar* decodeText(const GrammarFile& file, std::vector<UChar>& buffer);
	// Gives up on a NUL in the text, naming its line.
	void refuseNul(const UChar* text, size_t length, const GrammarFile& file);
	// Reads a file of the grammar (the top one or an include) from the start to END or its end.
	void parseFile(const GrammarFile& file);
};

}  // namespace TRX
