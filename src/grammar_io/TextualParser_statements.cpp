// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/TextualParser.hpp"

#include <string>
#include <sys/stat.h>

#include <unicode/ustring.h>

#include "base/Error.hpp"
#include "base/hash.hpp"
#include "base/scan.hpp"
#include "base/uextras.hpp"

namespace TRX {

namespace {

const char* const MISSING_SEMICOLON = "Error: Missing closing ; before line %u!\n";
const char* const MISSING_SEMICOLON_OPERATOR =
	"Error: Missing closing ; before line %u! Probably caused by missing set operator.\n";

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
	UChar* nameEnd = p;
	return U16String(parser.copySetName(start, nameEnd));
}

std::string toUtf8(const U16String& text) {
	UErrorCode status = U_ZERO_ERROR;
	int32_t needed = 0;
	u_strToUTF8(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), &status);
	std::string out(static_cast<size_t>(needed), '\0');
	status = U_ZERO_ERROR;
	u_strToUTF8(out.data(), needed, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
	return out;
}

}  // namespace

void TextualParser::parseDelimiters(UChar*& p, bool soft) {
	Set*& field = soft ? result->softDelimiters : result->delimiters;
	KEYWORDS key = soft ? K_SOFT_DELIMITERS : K_DELIMITERS;
	if (field != nullptr) {
		u_fprintf(uxStderr, soft ? "Error: Cannot redefine SOFT-DELIMITERS on line %u!\n"
		                         : "Error: Cannot redefine DELIMITERS on line %u!\n",
		          result->lines);
		incErrorCount();
	}
	field = result->allocateSet();
	field->line = result->lines;
	field->setName(stringbits[soft ? S_SOFT_DELIMITERS_SET : S_DELIMITERS_SET]);
	p += keywords[key].size();
	expectEquals(p);
	parseTagList(p, field);
	result->addSet(field);
	if (field->trie.empty() && field->trieSpecial.empty()) {
		u_fprintf(uxStderr, soft ? "Error: SOFT-DELIMITERS declared, but no definitions given, on line %u!\n"
		                         : "Error: DELIMITERS declared, but no definitions given, on line %u!\n",
		          result->lines);
		incErrorCount();
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseMappingPrefix(UChar*& p) {
	if (mappingPrefixLine != 0) {
		u_fprintf(uxStderr, "Error: MAPPING-PREFIX on line %u cannot change previous prefix set on line %u!\n",
		          result->lines, mappingPrefixLine);
		incErrorCount();
	}
	p += keywords[K_MAPPING_PREFIX].size();
	mappingPrefixLine = result->lines;
	expectEquals(p);
	skipWS(p);
	UChar* start = p;
	result->lines += SKIPTOWS(p, u';');
	result->mappingPrefix = (p > start) ? *start : 0;
	if (result->mappingPrefix == 0) {
		u_fprintf(uxStderr, "Error: MAPPING-PREFIX declared, but no definitions given, on line %u!\n", result->lines);
		incErrorCount();
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parsePreferredTargets(UChar*& p) {
	p += keywords[K_PREFERRED_TARGETS].size();
	expectEquals(p);
	skipWS(p);
	while (*p != 0 && *p != u';') {
		result->preferredTargets.push_back(readTag(p, false)->hash);
		skipWS(p);
	}
	if (result->preferredTargets.empty()) {
		u_fprintf(uxStderr, "Error: PREFERRED-TARGETS declared, but no definitions given, on line %u!\n", result->lines);
		incErrorCount();
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseStaticSets(UChar*& p) {
	p += keywords[K_STATIC_SETS].size();
	expectEquals(p);
	skipWS(p);
	while (*p != 0 && *p != u';') {
		result->staticSets.push_back(readName(*this, p));
		skipWS(p);
	}
	if (result->staticSets.empty()) {
		u_fprintf(uxStderr, "Error: STATIC-SETS declared, but no definitions given, on line %u!\n", result->lines);
		incErrorCount();
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseSubReadings(UChar*& p) {
	p += keywords[K_SUBREADINGS].size();
	expectEquals(p);
	skipWS(p);
	if (*p == u'l' || *p == u'L') {
		result->subReadingsLtr = true;
	}
	else if (*p == u'r' || *p == u'R') {
		result->subReadingsLtr = false;
	}
	else {
		u_fprintf(uxStderr, "Error: Missing RTL or LTR on line %u!\n", result->lines);
		incErrorCount();
	}
	result->lines += SKIPTOWS(p);
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseListStatement(UChar*& p) {
	Set* set = result->allocateSet();
	set->line = result->lines;
	p += keywords[K_LIST].size();
	skipWS(p);
	U16String name = readSetName(*this, p);
	set->setName(name);
	expectEquals(p);
	parseTagList(p, set);
	set->rehash();
	if (verbosity != 0) {
		Set* earlier = result->getSet(set->hash);
		if (earlier != nullptr && !isGeneratedName(earlier->name)) {
			u_fprintf(uxStderr, "Warning: LIST %S was defined twice with the same contents: Lines %u and %u.\n",
			          name.c_str(), earlier->line, set->line);
			u_fflush(uxStderr);
		}
	}
	result->addSet(set);
	if (set->empty()) {
		u_fprintf(uxStderr, "Error: LIST %S declared, but no definitions given, on line %u!\n", name.c_str(),
		          result->lines);
		incErrorCount();
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseSetStatement(UChar*& p) {
	Set* set = result->allocateSet();
	set->line = result->lines;
	p += keywords[K_SET].size();
	skipWS(p);
	U16String name = readSetName(*this, p);
	set->setName(name);
	uint32_t nameHash = hash_value(name);
	expectEquals(p);
	parseSetInline(p, set);
	set->rehash();

	Set* earlier = result->getSet(set->hash);
	if (earlier == nullptr && set->sets.size() == 1 && set->setOps.empty()) {
		Set* operand = result->getSet(set->sets[0]);
		if (verbosity != 0) {
			u_fprintf(uxStderr, "Warning: Set %S (L:%u) has been aliased to %S (L:%u).\n", name.c_str(), set->line,
			          operand->name.c_str(), operand->line);
			u_fflush(uxStderr);
		}
		result->setAlias[nameHash] = operand->hash;
		result->destroySet(set);
		set = operand;
	}
	else if (earlier != nullptr && verbosity != 0 && !isGeneratedName(earlier->name)) {
		u_fprintf(uxStderr, "Warning: SET %S was defined twice with the same contents: Lines %u and %u.\n",
		          name.c_str(), earlier->line, set->line);
		u_fflush(uxStderr);
	}
	result->addSet(set);
	if (set->empty()) {
		u_fprintf(uxStderr, "Error: SET %S declared, but no definitions given, on line %u!\n", name.c_str(),
		          result->lines);
		incErrorCount();
	}
	expectSemicolon(p, MISSING_SEMICOLON_OPERATOR);
}

void TextualParser::parseSectionHeader(UChar*& p, KEYWORDS key) {
	switch (key) {
	case K_SECTION:
	case K_CONSTRAINTS:
		enterSection(inSection);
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
	SKIPWS(q);

	skipWS(p);
	if (p != q) {
		parseAnchorish(p);
	}
}

void TextualParser::parseAnchor(UChar*& p) {
	p += keywords[K_ANCHOR].size();
	skipWS(p);
	parseAnchorish(p);
}

void TextualParser::parseAnchorish(UChar*& p) {
	U16String name = readName(*this, p);
	result->addAnchor(name.c_str(), static_cast<uint32_t>(result->ruleByNumber.size()), true);
	skipWS(p, u';');
	if (*p != u';') {
		u_fprintf(uxStderr, "Error: Missing closing ; on line %u after anchor/section name!\n", result->lines);
		incErrorCount();
	}
}

void TextualParser::parseInclude(UChar*& p) {
	p += includeKeyword.size();
	skipWS(p);
	U16String name = readName(*this, p);
	uint32_t includingLines = result->lines;
	skipWS(p, u';');
	if (*p != u';') {
		u_fprintf(uxStderr, MISSING_SEMICOLON, result->lines);
		incErrorCount();
	}

	std::string written = toUtf8(name);
	std::string path = (!written.empty() && written[0] == '/') ? written : ux_dirname(currentFile) + written;
	struct stat info {};
	int status = stat(path.c_str(), &info);
	if (status != 0) {
		status = stat(written.c_str(), &info);
		if (status != 0) {
			fail("Error: Cannot stat %s due to error %d - bailing out!\n", path.c_str(), status);
		}
		path = written;
	}
	// A file that includes itself, directly or through others, would otherwise recurse until the stack runs out.
	if (includeDepth >= MAX_INCLUDE_DEPTH) {
		fail("Error: INCLUDE nested more than %u levels deep on line %u - does %s include itself? Bailing out!\n",
		          MAX_INCLUDE_DEPTH, includingLines, path.c_str());
	}

	std::vector<UChar> buffer;
	UChar* text = readFileIntoBuffer(path.c_str(), static_cast<uint64_t>(info.st_size), buffer);
	++includeDepth;
	parseFromUChar(text, path.c_str());
	--includeDepth;
	result->lines = includingLines;
}

void TextualParser::parseTemplate(UChar*& p) {
	p += keywords[K_TEMPLATE].size();
	uint32_t line = result->lines;
	skipWS(p);
	U16String name = readName(*this, p);
	expectEquals(p);
	ContextualTest* test = parseContextualTestList(p, nullptr);
	test->line = line;
	result->addTemplate(test, name.c_str());
	expectSemicolon(p, MISSING_SEMICOLON_OPERATOR);
}

void TextualParser::parseParentheses(UChar*& p) {
	p += parenthesesKeyword.size();
	expectEquals(p);
	skipWS(p);
	while (*p != 0 && *p != u';') {
		UChar* item = p;
		result->lines += SKIPTOWS(p, u'(', true);
		if (*p != u'(') {
			u_fprintf(uxStderr, "Error: Encountered %C before the expected ( on line %u!\n", *item, result->lines);
			incErrorCount();
		}
		++p;
		skipWS(p);
		Tag* left = readTag(p, true);
		skipWS(p);
		if (*p == u')') {
			u_fprintf(uxStderr, "Error: Encountered ) before the expected Right tag on line %u!\n", result->lines);
			incErrorCount();
		}
		Tag* right = readTag(p, true);
		skipWS(p);
		if (*p != u')') {
			u_fprintf(uxStderr, "Error: Encountered %C before the expected ) on line %u!\n", *p, result->lines);
			incErrorCount();
		}
		++p;
		skipWS(p);
		// Both are present here: an empty tag always runs into one of the checks above.
		result->parentheses[left->hash] = right->hash;
		result->parenthesesReverse[right->hash] = left->hash;
	}
	if (result->parentheses.empty()) {
		u_fprintf(uxStderr, "Error: PARENTHESES declared, but no definitions given, on line %u!\n", result->lines);
		incErrorCount();
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

}  // namespace TRX
