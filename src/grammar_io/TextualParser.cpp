// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/TextualParser.hpp"

#include <cstdio>
#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/Error.hpp"
#include "base/hash.hpp"
#include "base/scan.hpp"

namespace TRX {

namespace {

enum class StatementKind {
	Delimiters,
	SoftDelimiters,
	MappingPrefix,
	PreferredTargets,
	StaticSets,
	Rule,
	Sets,
	List,
	Set,
	Section,
	SubReadings,
	Anchor,
	Include,
	Template,
	Parentheses,
};

struct StatementKeyword {
	KEYWORDS key;
	StatementKind kind;
	bool allowUnderscore;
	// Text of statements that have no `keywords` entry; null means keywords[key].
	const U16String* text = nullptr;
};

// Tried in this order; a keyword that is a prefix of another comes after it.
const StatementKeyword statementKeywords[] = {
	{K_DELIMITERS, StatementKind::Delimiters, false},
	{K_SOFT_DELIMITERS, StatementKind::SoftDelimiters, true},
	{K_MAPPING_PREFIX, StatementKind::MappingPrefix, true},
	{K_PREFERRED_TARGETS, StatementKind::PreferredTargets, true},
	{K_STATIC_SETS, StatementKind::StaticSets, false},
	{K_ADDRELATIONS, StatementKind::Rule, false},
	{K_SETRELATIONS, StatementKind::Rule, false},
	{K_REMRELATIONS, StatementKind::Rule, false},
	{K_ADDRELATION, StatementKind::Rule, false},
	{K_SETRELATION, StatementKind::Rule, false},
	{K_REMRELATION, StatementKind::Rule, false},
	{K_SETVARIABLE, StatementKind::Rule, false},
	{K_REMVARIABLE, StatementKind::Rule, false},
	{K_SETPARENT, StatementKind::Rule, false},
	{K_SETCHILD, StatementKind::Rule, false},
	{K_EXTERNAL, StatementKind::Rule, false},
	{K_REMCOHORT, StatementKind::Rule, false},
	{K_ADDCOHORT, StatementKind::Rule, false},
	{K_SETS, StatementKind::Sets, false},
	{K_LIST, StatementKind::List, false},
	{K_SET, StatementKind::Set, false},
	{K_MAPPINGS, StatementKind::Section, false},
	{K_CORRECTIONS, StatementKind::Section, false},
	{K_BEFORE_SECTIONS, StatementKind::Section, true},
	{K_SECTION, StatementKind::Section, false},
	{K_CONSTRAINTS, StatementKind::Section, false},
	{K_AFTER_SECTIONS, StatementKind::Section, true},
	{K_NULL_SECTION, StatementKind::Section, false},
	{K_SUBREADINGS, StatementKind::SubReadings, false},
	{K_ANCHOR, StatementKind::Anchor, false},
	{K_PLACEHOLDER, StatementKind::Include, false, &TextualParser::includeKeyword},
	{K_IFF, StatementKind::Rule, false},
	{K_MAP, StatementKind::Rule, false},
	{K_ADD, StatementKind::Rule, false},
	{K_APPEND, StatementKind::Rule, false},
	{K_SELECT, StatementKind::Rule, false},
	{K_REMOVE, StatementKind::Rule, false},
	{K_REPLACE, StatementKind::Rule, false},
	{K_DELIMIT, StatementKind::Rule, false},
	{K_SUBSTITUTE, StatementKind::Rule, false},
	{K_COPY, StatementKind::Rule, false},
	{K_JUMP, StatementKind::Rule, false},
	{K_MOVE, StatementKind::Rule, false},
	{K_SWITCH, StatementKind::Rule, false},
	{K_EXECUTE, StatementKind::Rule, false},
	{K_UNMAP, StatementKind::Rule, false},
	{K_TEMPLATE, StatementKind::Template, false},
	{K_PLACEHOLDER, StatementKind::Parentheses, false, &TextualParser::parenthesesKeyword},
};

bool isLetterCI(UChar c, UChar upper) {
	return c == upper || c == upper + 32;
}

}  // namespace

TextualParser::TextualParser(Grammar& res, UFILE* ux)
  : uxStderr(ux)
  , result(&res) {
}

TextualParser::~TextualParser() = default;

void TextualParser::setCompatible(bool value) {
	compatible = value;
}

void TextualParser::setVerbosity(uint32_t level) {
	verbosity = level;
}

const U16String TextualParser::includeKeyword = u"INCLUDE";
const U16String TextualParser::parenthesesKeyword = u"PARENTHESES";

bool TextualParser::isKeyword(const UChar* p, const U16String& kw, bool allowUnderscore) {
	for (size_t i = 0; i < kw.size(); ++i) {
		UChar k = kw[i];
		UChar c = p[i];
		if (c == u_toupper(k) || c == u_tolower(k)) {
			continue;
		}
		if (allowUnderscore && k == u'-' && c == u'_') {
			continue;
		}
		return false;
	}
	return !ISSTRING(p, static_cast<uint32_t>(kw.size() - 1));
}

bool TextualParser::isWord(const UChar* p, const U16String& upperWord) {
	for (size_t i = 0; i < upperWord.size(); ++i) {
		if (p[i] != upperWord[i] && p[i] != upperWord[i] + 32) {
			return false;
		}
	}
	return true;
}

bool TextualParser::takeWord(UChar*& p, const U16String& upperWord) {
	if (!isWord(p, upperWord)) {
		return false;
	}
	p += upperWord.size();
	return true;
}

const UChar* TextualParser::copyToken(const UChar* from, const UChar* to) {
	tokenBuffer.assign(from, to);
	return tokenBuffer.c_str();
}

const UChar* TextualParser::copySetName(const UChar* from, UChar*& to) {
	while (to > from && (to[-1] == u']' || to[-1] == u',')) {
		--to;
	}
	return copyToken(from, to);
}

void TextualParser::skipWS(UChar*& p, UChar a, UChar b) {
	result->lines += SKIPWS(p, a, b);
}

void TextualParser::skipQuoted(UChar*& p) {
	uint32_t startLine = result->lines;
	++p;
	SKIPTO_NOSPAN(p, u'"');
	if (*p != u'"') {
		u_fprintf(uxStderr, "Error: Missing closing \" on line %u!\n", startLine);
		incErrorCount();
	}
}

void TextualParser::expectEquals(UChar*& p) {
	skipWS(p, u'=');
	if (*p != u'=') {
		u_fprintf(uxStderr, "Error: Encountered a %C before the expected = on line %u!\n", *p, result->lines);
		incErrorCount();
	}
	++p;
}

void TextualParser::expectSemicolon(UChar*& p, const char* message) {
	skipWS(p, u';');
	if (*p != u';') {
		u_fprintf(uxStderr, message, result->lines);
		incErrorCount();
	}
}

void TextualParser::printExcerpt(const char* format, UChar* from, size_t maxUnits, uint32_t line) {
	size_t n = 0;
	while (n < maxUnits && from[n]) {
		++n;
	}
	// The text is cut in place for the message and mended right after.
	UChar saved = from[n];
	from[n] = 0;
	u_fprintf(uxStderr, format, from, line);
	from[n] = saved;
}

void TextualParser::enterSection(bool& state) {
	inBeforeSections = false;
	inSection = false;
	inAfterSections = false;
	inNullSection = false;
	state = true;
}

void TextualParser::incErrorCount() {
	u_fflush(uxStderr);
	++errorCount;
	if (errorCount > 9) {
		fail("Too many errors - giving up...\n");
	}
	throw ParseError{errorCount};
}

void TextualParser::addRuleToGrammar(Rule* rule) {
	if (inSection) {
		rule->section = static_cast<int32_t>(result->sections.size()) - 1;
	}
	else if (inAfterSections) {
		rule->section = SECTION_AFTER;
	}
	else if (inNullSection) {
		rule->section = SECTION_NULL;
	}
	else {
		rule->section = SECTION_BEFORE;
	}
	result->addRule(rule);
}

UChar* TextualParser::readFileIntoBuffer(const char* path, uint64_t size, std::vector<UChar>& buffer) {
	UFILE* input = u_fopen(path, "rb", locale, codepage);
	if (input == nullptr) {
		fail("Error: Error opening %s for reading!\n", path);
	}
	UChar32 bom = u_fgetcx(input);
	if (bom != U_EOF && bom != 0xFEFF) {
		u_fungetc(bom, input);
	}
	uint64_t capacity = 2 * size;
	buffer.assign(PAD_BEFORE + capacity + PAD_AFTER, 0);
	UChar* text = buffer.data() + PAD_BEFORE;
	uint64_t read = static_cast<uint64_t>(u_file_read(text, static_cast<int32_t>(capacity), input));
	u_fclose(input);
	// Unsigned on purpose: an empty file must reach the "Input is empty" check, not this one.
	if (read >= capacity - 1) {
		fail("Error: Converting from underlying codepage to UTF-16 exceeded factor 2 buffer.\n");
	}
	text[read] = 0;
	return text;
}

int TextualParser::parse_grammar_from_file(const char* fname, const char* loc, const char* cp) {
	filename = fname;
	locale = loc;
	codepage = cp;
	if (result == nullptr) {
		fail("Error: Cannot parse into nothing - hint: call setResult() before trying.\n");
	}
	struct stat info {};
	int status = (filename == nullptr) ? -1 : stat(filename, &info);
	if (status != 0) {
		fail("Error: Cannot stat %s due to error %d - bailing out!\n", filename ? filename : "(null)", status);
	}
	result->grammarSize = static_cast<uint64_t>(info.st_size);

	std::vector<UChar> buffer;
	UChar* text = readFileIntoBuffer(filename, result->grammarSize, buffer);

	prepareGrammar();
	parseFromUChar(text, filename);
	finishGrammar();
	return static_cast<int>(errorCount);
}

void TextualParser::prepareGrammar() {
	result->addAnchor(keywords[K_START].c_str(), 0, true);

	Tag* any = result->allocateTag(stringbits[S_ANY], false);
	result->tagAny = any->hash;

	static constexpr STRINGS builtins[] = {S_MAGIC_TARGET, S_MAGIC_MARK, S_MAGIC_ATTACHTO,
	                                       S_MAGIC_LEFT, S_MAGIC_RIGHT, S_MAGIC_ENCL};
	uint32_t leftHash = 0;
	uint32_t rightHash = 0;
	for (STRINGS which : builtins) {
		Set* set = result->allocateSet();
		set->line = 0;
		set->setName(stringbits[which]);
		Tag* tag = result->allocateTag(stringbits[which], false);
		result->addTagToSet(tag, set);
		result->addSet(set);
		if (which == S_MAGIC_LEFT) {
			leftHash = set->hash;
		}
		if (which == S_MAGIC_RIGHT) {
			rightHash = set->hash;
		}
	}

	Set* paren = result->allocateSet();
	paren->line = 0;
	paren->setName(stringbits[S_MAGIC_PAREN]);
	paren->sets.push_back(leftHash);
	paren->sets.push_back(rightHash);
	paren->setOps.push_back(S_OR);
	result->addSet(paren);
}

void TextualParser::finishGrammar() {
	// With no rules this asks for index 4294967295 on purpose; addAnchor clamps it with a warning.
	uint32_t lastRule = static_cast<uint32_t>(result->ruleByNumber.size()) - 1u;
	result->addAnchor(keywords[K_END].c_str(), lastRule, true);

	for (Rule* rule : result->ruleByNumber) {
		if (rule->name != nullptr) {
			result->addAnchor(rule->name, rule->number, false);
		}
	}

	for (auto& [test, ref] : deferredTemplates) {
		auto found = result->templates.find(result->templateKey(ref.second));
		if (found != result->templates.end()) {
			test->tmpl = found->second;
			continue;
		}
		u_fprintf(uxStderr, "Error: Unknown template '%S' referenced on line %u!\n", ref.second.c_str(), ref.first);
		// The pending name hash is no test; leaving it would be dereferenced by reindex.
		test->tmpl = nullptr;
		++errorCount;
	}
	u_fflush(uxStderr);
}

int TextualParser::parseFromUChar(UChar* text, const char* fname) {
	if (text == nullptr || *text == 0) {
		fail("Error: Input is empty - cannot continue!\n");
	}
	const char* outerFile = currentFile;
	currentFile = fname;
	result->lines = 1;
	UChar* p = text;
	while (*p) {
		try {
			if (parseStep(p)) {
				break;
			}
		}
		catch (const ParseError&) {
			result->lines += SKIPLN(p);
		}
	}
	currentFile = outerFile;
	return 0;
}

bool TextualParser::parseStep(UChar*& p) {
	if (verbosity != 0 && result->lines % 500 == 0) {
		fprintf(stderr, "Parsing line %u          \r", result->lines);
		fflush(stderr);
	}
	skipWS(p);

	for (const StatementKeyword& sk : statementKeywords) {
		if (!isKeyword(p, sk.text ? *sk.text : keywords[sk.key], sk.allowUnderscore)) {
			continue;
		}
		switch (sk.kind) {
		case StatementKind::Delimiters:
			parseDelimiters(p, false);
			break;
		case StatementKind::SoftDelimiters:
			parseDelimiters(p, true);
			break;
		case StatementKind::MappingPrefix:
			parseMappingPrefix(p);
			break;
		case StatementKind::PreferredTargets:
			parsePreferredTargets(p);
			break;
		case StatementKind::StaticSets:
			parseStaticSets(p);
			break;
		case StatementKind::Rule:
			parseRule(p, sk.key);
			break;
		case StatementKind::Sets:
			p += keywords[K_SETS].size();
			break;
		case StatementKind::List:
			parseListStatement(p);
			break;
		case StatementKind::Set:
			parseSetStatement(p);
			break;
		case StatementKind::Section:
			parseSectionHeader(p, sk.key);
			break;
		case StatementKind::SubReadings:
			parseSubReadings(p);
			break;
		case StatementKind::Anchor:
			parseAnchor(p);
			break;
		case StatementKind::Include:
			parseInclude(p);
			break;
		case StatementKind::Template:
			parseTemplate(p);
			break;
		case StatementKind::Parentheses:
			parseParentheses(p);
			break;
		}
		return false;
	}

	if (isLetterCI(p[0], u'E') && isLetterCI(p[1], u'N') && isLetterCI(p[2], u'D')) {
		if ((ISNL(p[-1]) || ISSPACE(p[-1])) && (p[3] == 0 || ISNL(p[3]) || ISSPACE(p[3]))) {
			return true;
		}
		++p;
		return false;
	}

	if (*p == u'"') {
		skipQuoted(p);
		result->lines += SKIPTOWS(p);
	}

	if (*p != 0 && *p != u';' && *p != u'"' && !ISNL(*p) && !ISSPACE(*p)) {
		printExcerpt("Error: Garbage data '%S...' encountered on line %u!\n", p, 16, result->lines);
		incErrorCount();
	}
	if (ISNL(*p)) {
		++result->lines;
	}
	// Stepping past the terminator is harmless (the padding holds more zeros) but pointless.
	if (*p != 0) {
		++p;
	}
	return false;
}

}  // namespace TRX
