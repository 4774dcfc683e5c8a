// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/TextualParser.hpp"

#include <string>
#include <sys/stat.h>

#include <unicode/unistr.h>

#include "base/Error.hpp"
#include "base/hash.hpp"
#include "base/scan.hpp"
#include "base/uextras.hpp"

namespace TRX {

namespace {

// Parses the statements that define sets, templates, anchors, sections and global settings, and
// reads included files in place. A handler typically gets p on its keyword, steps over it by the
// keyword's size, reads the items after the equals sign into the shared result, and checks for the
// closing semicolon. Line breaks passed on the way must be added to result->lines, because sets
// and messages take their line from it. LIST and SET have to hash a set after filling it and
// before looking for an equal one. INCLUDE runs the parser again on another file and then puts
// back the position it reports.
const char* const MISSING_SEMICOLON = "Error: Missing closing ; before line %u!\n";
const char* const MISSING_SEMICOLON_OPERATOR =
	"Error: Missing closing ; before line %u! Probably caused by missing set operator.\n";

// A name shorter than the prefix compares unequal, since compare clips the length to what is
// there.
bool isGeneratedName(const U16String& name) {
	const U16String& prefix = stringbits[S_GENERATED_PREFIX];
	return name.compare(0, prefix.size(), prefix) == 0;
}

// Names of sets, anchors, templates and files end at whitespace or an unescaped ';'; '#' is part of them.
U16String readName(TextualParser& parser, UChar*& p) {
	UChar* start = p;
	parser.result->lines += SKIPTOWS(p, 0, true);
	return U16String(start, p);
}

// LIST and SET names also lose trailing ']' and ','; the text after them is not read again.
U16String readSetName(TextualParser& parser, UChar*& p) {
	UChar* start = p;
	parser.result->lines += SKIPTOWS(p, 0, true);
	// copySetName gets a copy of the end, so p stays behind the whole token even when the name is
	// cut shorter.
	UChar* nameEnd = p;
	return U16String(parser.copySetName(start, nameEnd));
}

// Reads the items of a statement "KEYWORD = item item ... ;" up to its ';'.
template<typename ReadItem>
void readItems(TextualParser& parser, UChar*& p, KEYWORDS key, ReadItem readItem) {
	p += keywords[key].size();
	parser.expectEquals(p);
	parser.skipWS(p);
	// The end of the text stops the loop too, which leaves a missing ';' to the caller's
	// expectSemicolon. readItem has to move p forward, or the loop would not end.
	while (*p != 0 && *p != u';') {
		readItem();
		parser.skipWS(p);
	}
}

// The STATIC of INCLUDE STATIC, passed with the blanks after it; a file may still be named STATIC.
bool takeStaticWord(TextualParser& parser, UChar*& p) {
	static const U16String word = u"STATIC";
	if (!TextualParser::isKeyword(p, word) || !ISSPACE(p[word.size()])) {
		return false;
	}
	UChar* next = p + word.size();
	const uint32_t lines = SKIPWS(next);
	// In "INCLUDE STATIC ;" nothing follows the word, so it is the file's name. p has not moved
	// and the line breaks are not counted yet, because the caller passes the same blanks again. In
	// "INCLUDE STATIC x ;" p ends up on x.
	if (*next == u';' || *next == 0) {
		return false;
	}
	parser.result->lines += lines;
	p = next;
	return true;
}

// An INCLUDE name is relative to the including file; a name that is not found there is taken as written.
std::string includedPath(const std::string& written, const char* includingFile) {
	if (!written.empty() && written[0] == '/') {
		return written;
	}
	// The parts are joined without adding a separator, so this relies on ux_dirname ending in one.
	std::string path = ux_dirname(includingFile) + written;
	struct stat info {};
	// When neither path exists the joined one is returned, and the read error is then about that
	// path.
	if (stat(path.c_str(), &info) != 0 && stat(written.c_str(), &info) == 0) {
		return written;
	}
	return path;
}

std::string toUtf8(const U16String& text) {
	std::string out;
	icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
	return out;
}

}  // namespace

void TextualParser::parseDelimiters(UChar*& p, KEYWORDS key) {
	const bool soft = key == K_SOFT_DELIMITERS;
	// A reference to the grammar's own pointer, so the assignment below fills the chosen field
	// directly.
	Set*& field = soft ? result->softDelimiters : result->delimiters;
	if (field != nullptr) {
		reportError(soft ? "Error: Cannot redefine SOFT-DELIMITERS on line %u!\n" : "Error: Cannot redefine DELIMITERS on line %u!\n",
		            result->lines);
	}
	field = result->allocateSet();
	field->line = result->lines;
	field->setName(stringbits[soft ? S_SOFT_DELIMITERS_SET : S_DELIMITERS_SET]);
	p += keywords[key].size();
	expectEquals(p);
	parseTagList(p, field);
	// Registered only once its tags are in, because sets are also looked up by their contents.
	result->addSet(field);
	// addTagCombination puts a combination that holds a special tag into trieSpecial, so looking
	// at one trie would not be enough.
	if (field->trie.empty() && field->trieSpecial.empty()) {
		reportError(soft ? "Error: SOFT-DELIMITERS declared, but no definitions given, on line %u!\n"
		                 : "Error: DELIMITERS declared, but no definitions given, on line %u!\n",
		            result->lines);
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseMappingPrefix(UChar*& p, KEYWORDS) {
	// Zero stands for no prefix read so far; the line of the first statement replaces it and
	// serves the message.
	if (mappingPrefixLine != 0) {
		reportError("Error: MAPPING-PREFIX on line %u cannot change previous prefix set on line %u!\n", result->lines,
		            mappingPrefixLine);
	}
	p += keywords[K_MAPPING_PREFIX].size();
	mappingPrefixLine = result->lines;
	expectEquals(p);
	skipWS(p);
	UChar* start = p;
	result->lines += SKIPTOWS(p, u';');
	// Only the first unit of the token counts: "@abc" gives '@' and the rest is passed over. For
	// "= ;" the token is empty, which gives 0 and the error below.
	result->mappingPrefix = (p > start) ? *start : 0;
	if (result->mappingPrefix == 0) {
		reportError("Error: MAPPING-PREFIX declared, but no definitions given, on line %u!\n", result->lines);
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parsePreferredTargets(UChar*& p, KEYWORDS key) {
	// Targets are kept as tag hashes in the written order, duplicates included.
	readItems(*this, p, key, [&] { result->preferredTargets.push_back(readTag(p, false)->hash); });
	if (result->preferredTargets.empty()) {
		reportError("Error: PREFERRED-TARGETS declared, but no definitions given, on line %u!\n", result->lines);
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseStaticSets(UChar*& p, KEYWORDS key) {
	// Names are stored without a lookup, so listing a set that is not defined yet is no error
	// here. noteDefinedSet appends to the same list.
	readItems(*this, p, key, [&] { result->staticSets.push_back(readName(*this, p)); });
	if (result->staticSets.empty()) {
		reportError("Error: STATIC-SETS declared, but no definitions given, on line %u!\n", result->lines);
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseSubReadings(UChar*& p, KEYWORDS) {
	p += keywords[K_SUBREADINGS].size();
	expectEquals(p);
	skipWS(p);
	// The first letter alone decides, in either case; the rest of the word is skipped below.
	if (*p == u'l' || *p == u'L') {
		result->subReadingsLtr = true;
	}
	else if (*p == u'r' || *p == u'R') {
		result->subReadingsLtr = false;
	}
	else {
		reportError("Error: Missing RTL or LTR on line %u!\n", result->lines);
	}
	result->lines += SKIPTOWS(p);
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseSetsHeader(UChar*& p, KEYWORDS) {
	// The keyword is the whole statement, and no ';' is asked for after it.
	p += keywords[K_SETS].size();
}

void TextualParser::parseListStatement(UChar*& p, KEYWORDS) {
	Set* set = result->allocateSet();
	set->line = result->lines;
	p += keywords[K_LIST].size();
	skipWS(p);
	U16String name = readSetName(*this, p);
	// parseListTags may have made a one-tag LIST of this name, which must give the name up before
	// this set is registered under it.
	releaseListTagName(name);
	set->setName(name);
	expectEquals(p);
	parseTagList(p, set);
	set->rehash();
	if (verbosity != 0) {
		// Looked up before addSet, which could otherwise make the search find this same set.
		// Generated names belong to inline sets, whose repeated contents deserve no warning.
		Set* earlier = result->getSet(set->hash);
		if (earlier != nullptr && !isGeneratedName(earlier->name)) {
			printMessage(set->line, "Warning: LIST %S was defined twice with the same contents: Lines %u and %u.\n",
			             name.c_str(), earlier->line, set->line);
		}
	}
	result->addSet(set);
	if (set->empty()) {
		reportError("Error: LIST %S declared, but no definitions given, on line %u!\n", name.c_str(), result->lines);
	}
	noteDefinedSet(name, *set);
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseSetStatement(UChar*& p, KEYWORDS) {
	Set* set = result->allocateSet();
	set->line = result->lines;
	p += keywords[K_SET].size();
	skipWS(p);
	U16String name = readSetName(*this, p);
	set->setName(name);
	uint32_t nameHash = hash_value(name);
	expectEquals(p);
	parseSetInline(p, set);
	// Released only now, so that the expression may still name the one-tag LIST.
	releaseListTagName(name);
	set->rehash();

	Set* earlier = result->getSet(set->hash);
	if (earlier == nullptr && set->sets.size() == 1 && set->setOps.empty()) {
		Set* operand = result->getSet(set->sets[0]);
		// SET X = (b a) ; names the combination, which keeps its tags in the written order (a LIST sorts
		// them): the text form of a set of one combination, which must read back under its own name.
		if (isGeneratedName(operand->name) && !operand->onlyEntry().empty()) {
			operand->setName(name);
			result->destroySet(set);
			result->addSet(operand);
			expectSemicolon(p, MISSING_SEMICOLON_OPERATOR);
			return;
		}
		if (verbosity != 0) {
			printMessage(set->line, "Warning: Set %S (L:%u) has been aliased to %S (L:%u).\n", name.c_str(), set->line,
			             operand->name.c_str(), operand->line);
		}
		// The alias maps the hash of the name to the contents hash of the operand. From here on
		// set is the operand, so the checks below look at that one.
		result->setAlias[nameHash] = operand->hash;
		result->destroySet(set);
		set = operand;
	}
	else if (earlier != nullptr && verbosity != 0 && !isGeneratedName(earlier->name)) {
		printMessage(set->line, "Warning: SET %S was defined twice with the same contents: Lines %u and %u.\n",
		             name.c_str(), earlier->line, set->line);
	}
	result->addSet(set);
	if (set->empty()) {
		reportError("Error: SET %S declared, but no definitions given, on line %u!\n", name.c_str(), result->lines);
	}
	noteDefinedSet(name, *set);
	expectSemicolon(p, MISSING_SEMICOLON_OPERATOR);
}

void TextualParser::parseSectionHeader(UChar*& p, KEYWORDS key) {
	switch (key) {
	case K_SECTION:
	case K_CONSTRAINTS:
		enterSection(inSection);
		// Only these two keywords add an entry to sections; the other blocks just switch the
		// parser's state.
		result->sections.push_back(result->lines);
		break;
	case K_AFTER_SECTIONS:
		enterSection(inAfterSections);
		break;
	case K_NULL_SECTION:
		enterSection(inNullSection);
		break;
	default:
		enterSection(inBeforeSections);
		break;
	}
	p += keywords[key].size();

	// Where the next line's first statement starts; a name must come before it. At the end of
	// the text there is no next line, so the probe stays on the terminator.
	UChar* q = p;
	while (*q != 0 && !ISNL(*q)) {
		++q;
	}
	if (*q != 0) {
		++q;
	}
	// The line count is dropped on purpose, since skipWS(p) below counts the same breaks.
	SKIPWS(q);

	skipWS(p);
	// For "SECTION", a line break and "LIST", both pointers reach LIST and there is no name. For
	// "SECTION main ;" p stops at main while q is beyond that line, so main becomes an anchor.
	if (p != q) {
		parseAnchorish(p);
	}
}

void TextualParser::parseAnchor(UChar*& p, KEYWORDS) {
	p += keywords[K_ANCHOR].size();
	skipWS(p);
	parseAnchorish(p);
}

void TextualParser::parseAnchorish(UChar*& p) {
	U16String name = readName(*this, p);
	// The anchor takes the first free index of ruleByNumber: with 12 entries it gets 12, so it
	// points at what comes after it.
	result->addAnchor(name.c_str(), static_cast<uint32_t>(result->ruleByNumber.size()), true);
	skipWS(p, u';');
	// Only checks for the ';' and leaves p on it.
	if (*p != u';') {
		reportError("Error: Missing closing ; on line %u after anchor/section name!\n", result->lines);
	}
}

void TextualParser::parseInclude(UChar*& p, KEYWORDS) {
	p += includeKeyword.size();
	skipWS(p);
	const bool isStatic = takeStaticWord(*this, p);
	U16String name = readName(*this, p);
	uint32_t includingLines = result->lines;
	skipWS(p, u';');
	if (*p != u';') {
		reportError(MISSING_SEMICOLON, result->lines);
	}

	std::string path = includedPath(toUtf8(name), currentFile);
	// A file that includes itself, directly or through others, would otherwise recurse until the stack runs out.
	if (includeDepth >= MAX_INCLUDE_DEPTH) {
		result->messages.fail(includingLines,
		                      "Error: INCLUDE nested more than %u levels deep on line %u - does %s include itself? Bailing out!\n",
		                      MAX_INCLUDE_DEPTH, includingLines, path.c_str());
	}
	GrammarFile file;
	try {
		file = GrammarFile::read(path);
	}
	catch (const Error& error) {
		// messages.file still names the including file here, so the failure is reported at the
		// INCLUDE that asked for the file.
		result->messages.failWith(includingLines, error);
	}

	const std::string includingFile = result->messages.file;
	result->messages.file = file.path;
	++includeDepth;
	// A counter and not a flag, so that a plain INCLUDE inside a static one stays static: the
	// depth remains 1 and noteDefinedSet still records the sets of the inner file.
	staticIncludeDepth += isStatic ? 1 : 0;
	parseFile(file);
	staticIncludeDepth -= isStatic ? 1 : 0;
	--includeDepth;
	result->messages.file = includingFile;
	result->lines = includingLines;
}

void TextualParser::parseTemplate(UChar*& p, KEYWORDS) {
	p += keywords[K_TEMPLATE].size();
	uint32_t line = result->lines;
	skipWS(p);
	U16String name = readName(*this, p);
	expectEquals(p);
	// Without a rule, readOrList accepts a parenthesised list of alternatives even under
	// no-inline-templates.
	ContextualTest* test = parseContextualTestList(p, nullptr);
	// Replaces the line where the expression began with that of the TEMPLATE keyword.
	test->line = line;
	result->addTemplate(test, name.c_str());
	expectSemicolon(p, MISSING_SEMICOLON_OPERATOR);
}

void TextualParser::parseParentheses(UChar*& p, KEYWORDS) {
	p += parenthesesKeyword.size();
	expectEquals(p);
	skipWS(p);
	while (*p != 0 && *p != u';') {
		// Kept for the message, because SKIPTOWS moves p past the stray text.
		UChar* item = p;
		result->lines += SKIPTOWS(p, u'(', true);
		if (*p != u'(') {
			reportError("Error: Encountered %C before the expected ( on line %u!\n", *item, result->lines);
		}
		++p;
		skipWS(p);
		Tag* left = readTag(p, true);
		skipWS(p);
		if (*p == u')') {
			reportError("Error: Encountered ) before the expected Right tag on line %u!\n", result->lines);
		}
		Tag* right = readTag(p, true);
		skipWS(p);
		if (*p != u')') {
			reportError("Error: Encountered %C before the expected ) on line %u!\n", *p, result->lines);
		}
		++p;
		skipWS(p);
		// Both are present here: an empty tag always runs into one of the checks above.
		result->parentheses[left->hash] = right->hash;
		// Both directions are stored so that either tag finds its partner. A repeated left tag
		// overwrites only the forward entry: (a b) (a c) leaves a leading to c, while b and c both
		// lead back to a.
		result->parenthesesReverse[right->hash] = left->hash;
	}
	if (result->parentheses.empty()) {
		reportError("Error: PARENTHESES declared, but no definitions given, on line %u!\n", result->lines);
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

}  // namespace TRX
