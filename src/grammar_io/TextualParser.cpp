// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/TextualParser.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "base/Error.hpp"
#include "base/hash.hpp"
#include "base/scan.hpp"
#include "grammar_io/KeywordHint.hpp"
#include "grammar_io/StatementKeyword.hpp"

namespace TRX {

namespace {

// Follows an error whose statement has a word that looks like a misspelt keyword.
constexpr const char* HINT = "Hint: '%S' is no keyword; did you mean %S?\n";

// Works for ASCII capitals in `upper`, whose small letters lie 32 higher.
bool isLetterCI(UChar c, UChar upper) {
	return c == upper || c == upper + 32;
}

// Closes the converter on every way out of decodeText, a failure included.
struct Converter {
	// Null when ucnv_open failed, in which case there is nothing to close.
	UConverter* converter;
	~Converter() {
		if (converter != nullptr) {
			ucnv_close(converter);
		}
	}
};

// Returns the new length. The last unit remains twice in the buffer, so the caller has to clear
// what lies past that length.
size_t dropByteOrderMark(UChar* text, size_t length) {
	if (length == 0 || text[0] != 0xFEFF) {
		return length;
	}
	std::copy(text + 1, text + length, text);
	return length - 1;
}

// Each CRLF becomes one LF, so that the line break counts once; a lone CR stays a line break of its own.
size_t joinCrlf(UChar* text, size_t length) {
	// Writing in place is safe because out never passes i. "a\r\nb" gives length 3, with the old b
	// still behind it.
	size_t out = 0;
	for (size_t i = 0; i < length; ++i) {
		if (text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n') {
			continue;
		}
		text[out++] = text[i];
	}
	return out;
}

// The line of the unit at `at`, counted as the scanners count: every line break unit starts a line.
uint32_t lineAt(const UChar* text, size_t at) {
	uint32_t line = 1;
	for (size_t i = 0; i < at; ++i) {
		if (ISNL(text[i])) {
			++line;
		}
	}
	return line;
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

void TextualParser::setMessageFormat(MessageFormat format) {
	result->messages.format = format;
}

// The statement table holds the addresses of these strings, for statements that have no entry in
// `keywords`.
const U16String TextualParser::includeKeyword = u"INCLUDE";
const U16String TextualParser::parenthesesKeyword = u"PARENTHESES";
const U16String TextualParser::optionsKeyword = u"OPTIONS";
const U16String TextualParser::listTagsKeyword = u"LIST-TAGS";
const U16String TextualParser::commandArgsKeyword = u"CMDARGS";

// A NUL in the text matches no keyword unit, so the comparison stops at the end of the text. kw
// must not be empty, or size() - 1 would wrap.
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

// Tests a prefix and does not look at what follows it. upperWord must consist of ASCII capitals,
// since + 32 yields the small letter for those alone.
bool TextualParser::isWord(const UChar* p, const U16String& upperWord) {
	for (size_t i = 0; i < upperWord.size(); ++i) {
		if (p[i] != upperWord[i] && p[i] != upperWord[i] + 32) {
			return false;
		}
	}
	return true;
}

// p stays put on failure, so a caller can try one word after another.
bool TextualParser::takeWord(UChar*& p, const U16String& upperWord) {
	if (!isWord(p, upperWord)) {
		return false;
	}
	p += upperWord.size();
	return true;
}

// The result points into the shared tokenBuffer and holds until the next copyToken or copySetName.
const UChar* TextualParser::copyToken(const UChar* from, const UChar* to) {
	tokenBuffer.assign(from, to);
	return tokenBuffer.c_str();
}

// `to` is the caller's own end pointer and moves back with the trim: for "NP,]" the copy is "NP"
// and `to` ends at the comma.
const UChar* TextualParser::copySetName(const UChar* from, UChar*& to) {
	while (to > from && (to[-1] == u']' || to[-1] == u',')) {
		--to;
	}
	return copyToken(from, to);
}

// Adding the skipped line breaks here keeps result->lines, which the error messages print, in step
// with p.
void TextualParser::skipWS(UChar*& p, UChar a, UChar b) {
	result->lines += SKIPWS(p, a, b);
}

// Leaves p on the closing quote, not past it. An unclosed quote does not return, because
// reportError throws.
void TextualParser::skipQuoted(UChar*& p) {
	++p;
	SKIPTO_NOSPAN(p, u'"');
	if (*p != u'"') {
		reportError("Error: Missing closing \" on line %u!\n", result->lines);
	}
}

// Leaves p just past the '='.
void TextualParser::expectEquals(UChar*& p) {
	skipWS(p, u'=');
	if (*p != u'=') {
		reportError("Error: Encountered a %C before the expected = on line %u!\n", *p, result->lines);
	}
	++p;
}

// Leaves p on the ';', which parseStep later steps over. The message must take the line number as
// its one %u argument.
void TextualParser::expectSemicolon(UChar*& p, const char* message) {
	skipWS(p, u';');
	if (*p != u';') {
		reportError(message, result->lines);
	}
}

void TextualParser::printMessage(uint32_t line, const char* format, ...) {
	va_list args;
	va_start(args, format);
	result->messages.vprint(uxStderr, line, format, args);
	va_end(args);
}

// Does not return: incErrorCount ends in a throw, so callers need no exit of their own after it.
void TextualParser::reportError(const char* format, ...) {
	va_list args;
	va_start(args, format);
	result->messages.vprint(uxStderr, result->lines, format, args);
	va_end(args);
	incErrorCount();
}

// The format must take the excerpt as %S and then the line as %u. The text must be writable; an
// excerpt near its end stops at the NUL.
void TextualParser::printExcerpt(const char* format, UChar* from, size_t maxUnits, uint32_t line) {
	size_t n = 0;
	while (n < maxUnits && from[n]) {
		++n;
	}
	// The text is cut in place for the message and mended right after.
	UChar saved = from[n];
	from[n] = 0;
	printMessage(line, format, from, line);
	from[n] = saved;
}

// A word with no near keyword leaves an earlier suspicion in place.
void TextualParser::suspectWordAt(const UChar* p) {
	U16String word(p, keywordHint().wordLength(p));
	if (keywordHint().nearest(word) != nullptr) {
		suspectWord = word;
	}
}

// An empty suspectWord is shorter than any word nearest considers, so it gives null.
const U16String* TextualParser::suspectedKeyword() const {
	return keywordHint().nearest(suspectWord);
}

void TextualParser::rethrowWithHint(const Error& error) {
	const U16String* keyword = suspectedKeyword();
	if (keyword == nullptr) {
		throw error;
	}
	// Must be built before suspectWord is cleared. The hint travels in the new Error with the old
	// status, instead of being printed here.
	std::string hint = result->messages.prefix(result->lines) + formatMessage(HINT, suspectWord.c_str(), keyword->c_str());
	suspectWord.clear();
	throw Error(error.what() + hint, error.status());
}

// `state` is a reference to one of the four flags, so it has to be set after they are all cleared;
// this keeps at most one of them true.
void TextualParser::enterSection(bool& state) {
	inBeforeSections = false;
	inSection = false;
	inAfterSections = false;
	inNullSection = false;
	state = true;
}

// The caller prints its message first, so the hint follows it. The first nine errors unwind as
// ParseError to parseFromUChar, which resumes reading; the tenth gives up.
void TextualParser::incErrorCount() {
	if (const U16String* keyword = suspectedKeyword()) {
		printMessage(result->lines, HINT, suspectWord.c_str(), keyword->c_str());
	}
	suspectWord.clear();
	++errorCount;
	if (errorCount > 9) {
		result->messages.fail(result->lines, "Too many errors - giving up...\n");
	}
	throw ParseError{errorCount};
}

void TextualParser::addRuleToGrammar(Rule* rule) {
	if (inSection) {
		// Rules get the index of the latest section: with three sections open so far, 2.
		rule->section = static_cast<int32_t>(result->sections.size()) - 1;
	}
	else if (inAfterSections) {
		rule->section = SECTION_AFTER;
	}
	else if (inNullSection) {
		rule->section = SECTION_NULL;
	}
	else {
		// Also covers rules written before any section header, when no flag is set.
		rule->section = SECTION_BEFORE;
	}
	result->addRule(rule);
	if (openBlock) {
		rule->block = openBlock->number;
	}
}

// The returned pointer lies inside `buffer`, which must outlive its use. The zeros before and
// after the text let scanners look around p, as parseStep does with p[-1].
UChar* TextualParser::decodeText(const GrammarFile& file, std::vector<UChar>& buffer) {
	UErrorCode status = U_ZERO_ERROR;
	Converter owned{ucnv_open(codepage, &status)};
	if (U_FAILURE(status)) {
		result->messages.fail(0, "Error: Cannot read the grammar in code page %s!\n", codepage ? codepage : "(default)");
	}
	// Keeps the size within the int32_t that ICU takes, with room to spare. A file of exactly 1
	// GiB is one byte over and is reported as 1024 MiB.
	if (file.bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
		result->messages.fail(0, "Error: Grammar of %u MiB is too large to read from memory!\n",
		                      static_cast<uint32_t>(file.bytes.size() >> 20));
	}
	const auto size = static_cast<int32_t>(file.bytes.size());
	status = U_ZERO_ERROR;
	// With no target, ICU just counts the units needed and sets an overflow status; that status
	// must be reset, or the second call would return at once.
	int32_t units = ucnv_toUChars(owned.converter, nullptr, 0, file.bytes.data(), size, &status);
	buffer.assign(PAD_BEFORE + static_cast<size_t>(units) + 1 + PAD_AFTER, 0);
	UChar* text = buffer.data() + PAD_BEFORE;
	status = U_ZERO_ERROR;
	ucnv_toUChars(owned.converter, text, units + 1, file.bytes.data(), size, &status);
	if (U_FAILURE(status)) {
		result->messages.fail(0, "Error: Cannot convert the grammar from code page %s to UTF-16!\n",
		                      codepage ? codepage : "(default)");
	}

	size_t length = joinCrlf(text, dropByteOrderMark(text, static_cast<size_t>(units)));
	// Clears what the two shortening steps left behind; the reader runs to the first NUL and would
	// otherwise read those units as grammar.
	std::fill(text + length, text + units + 1, 0);
	refuseNul(text, length, file);
	return text;
}

void TextualParser::refuseNul(const UChar* text, size_t length, const GrammarFile& file) {
	// The reader runs to the first NUL; anything after one would be lost without a word.
	const UChar* nul = std::find(text, text + length, UChar(0));
	// length excludes the terminator, so a NUL found before it came from the file.
	if (nul == text + length) {
		return;
	}
	uint32_t line = lineAt(text, static_cast<size_t>(nul - text));
	result->messages.fail(line, "Error: NUL character on line %u of %s - cannot continue!\n", line,
	                      file.path.empty() ? "the grammar" : file.path.c_str());
}

// The buffer dies on return, so nothing may keep a pointer into the text after parsing.
void TextualParser::parseFile(const GrammarFile& file) {
	std::vector<UChar> buffer;
	UChar* text = decodeText(file, buffer);
	parseFromUChar(text, file.path.c_str());
}

// The file name is set first so that messages can carry it, and the built-in sets are added before
// any statement is read. The count returned includes the unknown templates that finishGrammar
// finds.
int TextualParser::parseGrammarFile(const GrammarFile& file, const char* loc, const char* cp) {
	locale = loc;
	codepage = cp;
	if (result == nullptr) {
		fail("Error: Cannot parse into nothing - hint: call setResult() before trying.\n");
	}
	result->grammarSize = file.bytes.size();
	result->messages.file = file.path;
	result->sourceFileIndex(file.path);

	prepareGrammar();
	parseFile(file);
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
		// Kept for the set below, which refers to its operands by hash.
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
	// One operator for two operands: setOps[i - 1] joins sets[i] to what precedes it.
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

	// Each bad reference is reported under the file it was written in, so the name is changed in
	// the loop and put back after it.
	const std::string topFile = result->messages.file;
	// Resolved after the whole text is read, so a template may be used before its definition.
	for (auto& [test, ref] : deferredTemplates) {
		auto found = result->templates.find(result->templateKey(ref.name));
		if (found != result->templates.end()) {
			test->tmpl = found->second;
			continue;
		}
		result->messages.file = ref.file;
		printMessage(ref.line, "Error: Unknown template '%S' referenced on line %u!\n", ref.name.c_str(), ref.line);
		// The pending name key is no test; leaving it would be dereferenced by reindex.
		test->tmpl = nullptr;
		// Counted directly, as no parsing loop is left to catch a ParseError; this way each
		// unknown name is reported in one run.
		++errorCount;
	}
	result->messages.file = topFile;
}

// The file name is saved and restored so that calls can nest, but result->lines restarts at 1 and
// is not put back. The return value is 0 even after errors, which are counted in errorCount.
int TextualParser::parseFromUChar(UChar* text, const char* fname) {
	if (text == nullptr || *text == 0) {
		result->messages.fail(0, "Error: Input is empty - cannot continue!\n");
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
			// Reading resumes after the line where the failed reader left p, so the rest of a
			// broken statement is taken as new text and may cause further errors.
			result->lines += SKIPLN(p);
		}
	}
	currentFile = outerFile;
	return 0;
}

// Handles one statement or one stray piece of text, and returns true just for END, which stops the
// reading of this text.
bool TextualParser::parseStep(UChar*& p) {
	if (verbosity != 0 && result->lines % 500 == 0) {
		fprintf(stderr, "Parsing line %u          \r", result->lines);
		fflush(stderr);
	}
	skipWS(p);
	// Keeps a suspicion from an earlier statement out of this one's errors.
	suspectWord.clear();

	if (const StatementKeyword* statement = statementAt(p)) {
		// A keyword that only begins the word written ("SELECTS") is the likeliest cause of an error that follows.
		size_t written = keywordHint().wordLength(p);
		// For "SELECTS", 7 units are written against the 6 of SELECT, so the whole word is
		// remembered.
		if (written > statement->text().size()) {
			suspectWord.assign(p, written);
		}
		try {
			(this->*statement->read)(p, statement->key);
		}
		catch (const Error& error) {
			rethrowWithHint(error);
		}
		return false;
	}

	if (isLetterCI(p[0], u'E') && isLetterCI(p[1], u'N') && isLetterCI(p[2], u'D')) {
		// END counts only as a word by itself; otherwise just its first letter is skipped and the
		// next step looks at the rest.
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

	// A ';' is allowed because the statement readers stop on it; the step at the end then passes
	// over it.
	if (*p != 0 && *p != u';' && *p != u'"' && !ISNL(*p) && !ISSPACE(*p)) {
		printExcerpt("Error: Garbage data '%S...' encountered on line %u!\n", p, 16, result->lines);
		// Must come before incErrorCount, which prints the hint from suspectWord and throws.
		suspectWordAt(p);
		incErrorCount();
	}
	// This break is stepped over by hand below, without skipWS to count it.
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
