// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/Tag.hpp"

#include <climits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/hash.hpp"
#include "base/scan.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "grammar/TagParseContext.hpp"

namespace TRX {

UFILE* Tag::dump_hashes_out = nullptr;

namespace {

bool startsWith(const UChar* text, const char16_t* prefix) {
	size_t i = 0;
	for (; prefix[i]; ++i) {
		if (text[i] != prefix[i]) {
			return false;
		}
	}
	return true;
}

bool startsWith(const U16String& text, UChar c) {
	return !text.empty() && text.front() == c;
}

bool endsWith(const U16String& text, UChar c) {
	return !text.empty() && text.back() == c;
}

// Only texts of at least two units have distinct opening and closing delimiters.
bool enclosedBy(const U16String& text, UChar open, UChar close) {
	return text.size() >= 2 && text.front() == open && text.back() == close;
}

bool isEscapedAt(const U16String& text, size_t i) {
	size_t n = 0;
	while (i > n && text[i - n - 1] == u'\\') {
		++n;
	}
	return (n & 1) != 0;
}

// Textual by matching one of the slash-delimited regular expressions or case-insensitive tags.
// Returns false and names the failing call when ICU reports an error.
bool matchTextual(Tag& tag, const TagParseContext& context, const char*& failed, UErrorCode& status) {
	for (URegularExpression* rx : context.textualRegexps()) {
		status = U_ZERO_ERROR;
		uregex_setText(rx, tag.tagString.data(), static_cast<int32_t>(tag.tagString.size()), &status);
		if (U_FAILURE(status)) {
			failed = "uregex_setText";
			return false;
		}
		status = U_ZERO_ERROR;
		if (uregex_matches(rx, 0, &status) && U_SUCCESS(status)) {
			tag.type |= TagType::Textual;
		}
	}
	for (const Tag* other : context.textualIcaseTags()) {
		status = U_ZERO_ERROR;
		int32_t cmp = u_strCaseCompare(tag.tagString.data(), static_cast<int32_t>(tag.tagString.size()),
		                               other->tagString.data(), static_cast<int32_t>(other->tagString.size()),
		                               U_FOLD_CASE_DEFAULT, &status);
		if (U_FAILURE(status)) {
			failed = "u_strCaseCompare";
			return false;
		}
		if (cmp == 0) {
			tag.type |= TagType::Textual;
		}
	}
	return true;
}

// Tags with a name of their own meaning, marked by their text alone.
struct BuiltinTag {
	const char16_t* text;
	uint32_t type;
};

constexpr BuiltinTag builtinTags[] = {
	{u"*", TagType::Any},           {u"_LEFT_", TagType::PairLeft},   {u"_RIGHT_", TagType::PairRight},
	{u"_ENCL_", TagType::Encl},     {u"_TARGET_", TagType::Target},   {u"_MARK_", TagType::Mark},
	{u"_ATTACHTO_", TagType::AttachTo},
};

// A varstring can be none of these as well.
constexpr uint32_t VARSTRING_EXCLUDES =
	TagType::Variable | TagType::Meta | TagType::Regexp | TagType::RegexpAny | TagType::Line;
static_assert(VARSTRING_EXCLUDES == 0x8009018u);

// The kinds a closing i, r, v or l may give to a delimited text; undone when the text turns out not to be delimited.
constexpr uint32_t DELIMITED_KINDS = TagType::Wordform | TagType::Baseform | TagType::CaseInsensitive |
                                     TagType::Regexp | TagType::Varstring | TagType::Line;
static_assert(DELIMITED_KINDS == 0x8011860u);

// The written prefixes !, ^, META:, VAR: and SET:; returns where the tag's own text starts.
const UChar* readTypePrefixes(Tag& tag, const UChar* text, UFILE* errorFile, const TagParseContext& context) {
	const UChar* p = text;
	for (; *p == u'!' || *p == u'^'; ++p) {
		tag.type |= (*p == u'!') ? TagType::Bang : TagType::FailFast;
	}
	if (startsWith(p, u"T:")) {
		const uint32_t line = context.parseLine();
		context.tagMessages().print(errorFile, line, "Warning: Tag %S looks like a misattempt of template usage on line %u.\n",
		                            p, line);
	}
	if (startsWith(p, u"META:")) {
		tag.type |= TagType::Meta;
		p += 5;
	}
	if (startsWith(p, u"VAR:")) {
		tag.type |= TagType::Variable;
		p += 4;
	}
	if (startsWith(p, u"SET:")) {
		tag.type |= TagType::SetRef;
		p += 4;
	}
	return p;
}

void failIfEmpty(const Tag& tag, const UChar* text, const TagParseContext& context) {
	if (tag.tagString.empty()) {
		const uint32_t line = context.parseLine();
		context.tagMessages().fail(line, "Error: Parsing tag %S resulted in an empty tag on line %u - cannot continue!\n",
		                           text, line);
	}
}

// Reads the i, r and v after a "quoted", <angled> or /slashed/ text, and the l after a slashed one; returns the
// length of the text without them, or the whole length when the text is not delimited after all.
size_t readDelimitedKinds(Tag& tag, const UChar* p) {
	size_t length = static_cast<size_t>(u_strlen(p));
	if (p[0] != u'"' && p[0] != u'<' && p[0] != u'/') {
		return length;
	}
	size_t end = length;
	bool seenI = false, seenR = false, seenV = false, seenL = false;
	for (; end > 0; --end) {
		UChar c = p[end - 1];
		if (c == u'l' && !seenL && p[0] == u'/') {
			seenL = true;
			tag.type |= TagType::Line;
		}
		else if (c == u'v' && !seenV) {
			seenV = true;
			tag.type |= TagType::Varstring;
		}
		else if (c == u'r' && !seenR) {
			seenR = true;
			tag.type |= TagType::Regexp;
		}
		else if (c == u'i' && !seenI) {
			seenI = true;
			tag.type |= TagType::CaseInsensitive;
		}
		else {
			break;
		}
	}
	// A lone delimiter does not enclose anything, so at least two units must remain.
	if (end >= 2) {
		UChar first = p[0];
		UChar last = p[end - 1];
		if (first == u'"' && last == u'"') {
			tag.type |= TagType::Textual;
			tag.type |= (p[1] == u'<' && p[end - 2] == u'>') ? TagType::Wordform : TagType::Baseform;
			return end;
		}
		if ((first == u'<' && last == u'>') || (first == u'/' && last == u'/')) {
			tag.type |= TagType::Textual;
			return end;
		}
	}
	tag.type &= ~DELIMITED_KINDS;
	return length;
}

// The text [p, p + end) with its escaping backslashes taken out.
U16String unescaped(const UChar* p, size_t end) {
	U16String out;
	for (size_t i = 0; i < end; ++i) {
		if (p[i] == u'\\') {
			++i;
			if (i >= end) {
				break;
			}
		}
		out.push_back(p[i]);
	}
	return out;
}

void markBuiltinTag(Tag& tag) {
	if (contextCohortNumber(tag.tagString) != 0) {
		tag.type |= TagType::ContextCohort;
		return;
	}
	for (const BuiltinTag& builtin : builtinTags) {
		if (tag.tagString == builtin.text) {
			tag.type |= builtin.type;
			return;
		}
	}
}

// A pattern matching everything needs no regular expression; any other is compiled now, so that a bad one is
// reported where it is written.
void compileRegexp(Tag& tag, const TagParseContext& context) {
	const U16String& text = tag.tagString;
	if (text == u"<.*>" || text == u"\".*\"" || text == u"\"<.*>\"") {
		tag.type &= ~TagType::Regexp;
		tag.type |= TagType::RegexpAny;
		return;
	}
	U16String pattern = enclosedBy(text, u'/', u'/') ? text.substr(1, text.size() - 2) : u"^" + text + u"$";
	uint32_t rxFlags = (tag.type & TagType::CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
	UParseError parseError;
	UErrorCode status = U_ZERO_ERROR;
	tag.regexp = uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), rxFlags, &parseError, &status);
	if (U_FAILURE(status)) {
		const uint32_t line = context.parseLine();
		context.tagMessages().fail(line, "Error: uregex_open returned %s trying to parse tag %S on line %u - cannot continue!\n",
		                           u_errorName(status), text.c_str(), line);
	}
}

// The text of any tag that is not a VSTR: tag, from p on; `text` is the whole tag as written, for messages.
void parseTagText(Tag& tag, const UChar* p, const UChar* text, const TagParseContext& context) {
	size_t end = readDelimitedKinds(tag, p);
	tag.tagString = unescaped(p, end);
	failIfEmpty(tag, text, context);

	const char* failed = nullptr;
	UErrorCode status = U_ZERO_ERROR;
	if (!matchTextual(tag, context, failed, status)) {
		context.tagMessages().fail(context.parseLine(), "Error: %s(parseTag) returned %s - cannot continue!\n", failed,
		                           u_errorName(status));
	}

	tag.comparisonHash = hash_value(tag.tagString);
	if (startsWith(tag.tagString, u'<') && endsWith(tag.tagString, u'>')) {
		tag.parseNumeric();
	}
	markBuiltinTag(tag);

	if (tag.type & (TagType::Regexp | TagType::Line)) {
		compileRegexp(tag, context);
	}
	// Stripping "//" would leave an empty tag, so only texts with something between the slashes lose them.
	else if ((tag.type & TagType::CaseInsensitive) && tag.tagString.size() > 2 && enclosedBy(tag.tagString, u'/', u'/')) {
		tag.tagString = tag.tagString.substr(1, tag.tagString.size() - 2);
	}
}

// The sets named in {braces}, in order. An opening brace without a closing one ends the scan; the rest stays
// plain text.
void readVarstringSets(Tag& tag, TagParseContext& context) {
	const U16String& text = tag.tagString;
	size_t i = 0;
	while (i < text.size()) {
		size_t open = i;
		while (open < text.size() && !(text[open] == u'{' && !isEscapedAt(text, open))) {
			++open;
		}
		if (open >= text.size()) {
			return;
		}
		size_t close = open + 1;
		while (close < text.size() && !(text[close] == u'}' && !isEscapedAt(text, close))) {
			++close;
		}
		if (close >= text.size()) {
			return;
		}
		tag.allocateVsSets();
		tag.allocateVsNames();
		Set* set = context.varstringSet(text.substr(open + 1, close - open - 1));
		tag.vsSets->push_back(set);
		tag.vsNames->push_back(u"{" + set->name + u"}");
		i = close + 1;
	}
}

}  // namespace

Tag::Tag(const Tag& other)
  : comparisonOp(other.comparisonOp)
  , comparisonValue(other.comparisonValue)
  , type(other.type)
  , comparisonHash(other.comparisonHash)
  , depSelf(other.depSelf)
  , depParent(other.depParent)
  , hash(other.hash)
  , plainHash(other.plainHash)
  , number(other.number)
  , seed(other.seed)
  , tagString(other.tagString) {
	if (other.vsSets) {
		vsSets = new std::vector<Set*>(*other.vsSets);
	}
	if (other.vsNames) {
		vsNames = new std::vector<U16String>(*other.vsNames);
	}
	if (other.regexp) {
		UErrorCode status = U_ZERO_ERROR;
		regexp = uregex_clone(other.regexp, &status);
	}
}

Tag::~Tag() {
	delete vsSets;
	delete vsNames;
	if (regexp) {
		uregex_close(regexp);
	}
}

void Tag::parseTag(const UChar* text, UFILE* errorFile, TagParseContext& context) {
	type = 0;
	if (text == nullptr || text[0] == 0) {
		return;
	}
	const UChar* p = readTypePrefixes(*this, text, errorFile, context);
	if (startsWith(p, u"VSTR:")) {
		type |= TagType::Varstring | TagType::VarstringTag;
		tagString.assign(p + 5);
		failIfEmpty(*this, text, context);
	}
	else {
		parseTagText(*this, p, text, context);
	}
	if (type & TagType::Varstring) {
		readVarstringSets(*this, context);
	}
	type &= ~TagType::Special;
	if (type & TagType::SpecialMask) {
		type |= TagType::Special;
	}
	if ((type & TagType::Varstring) && (type & VARSTRING_EXCLUDES)) {
		const uint32_t line = context.parseLine();
		context.tagMessages().fail(line, "Error: Tag %S cannot mix varstring with any other special feature on line %u!\n",
		                           text, line);
	}
}

void Tag::parseTagRaw(const UChar* text, TagParseContext& context) {
	type = 0;
	if (text == nullptr || text[0] == 0) {
		return;
	}
	size_t length = static_cast<size_t>(u_strlen(text));
	// Both delimiters must be present, so a single unit is never textual.
	if (length >= 2) {
		UChar first = text[0];
		UChar last = text[length - 1];
		if (first == u'"' && last == u'"') {
			type |= TagType::Textual;
			type |= (text[1] == u'<' && text[length - 2] == u'>') ? TagType::Wordform : TagType::Baseform;
		}
		else if (first == u'<' && last == u'>') {
			type |= TagType::Textual;
		}
	}

	tagString.assign(text, length);
	const char* failed = nullptr;
	UErrorCode status = U_ZERO_ERROR;
	matchTextual(*this, context, failed, status);

	if (startsWith(tagString, u'<') && endsWith(tagString, u'>')) {
		parseNumeric();
	}

	if (tagString[0] == u'#') {
		int32_t self = 0, parent = 0;
		if (u_sscanf_u(tagString.c_str(), u"#%i->%i", &self, &parent) == 2) {
			depSelf = static_cast<uint32_t>(self);
			depParent = static_cast<uint32_t>(parent);
			if (depSelf != 0) {
				type |= TagType::Dependency;
			}
		}
		self = parent = 0;
		if (u_sscanf_u(tagString.c_str(), u"#%i\u2192%i", &self, &parent) == 2) {
			depSelf = static_cast<uint32_t>(self);
			depParent = static_cast<uint32_t>(parent);
			if (depSelf != 0) {
				type |= TagType::Dependency;
			}
		}
	}

	if (startsWith(tagString.c_str(), u"ID:") && u_isdigit(tagString.size() > 3 ? tagString[3] : 0)) {
		int32_t self = 0;
		if (u_sscanf_u(tagString.c_str(), u"ID:%i", &self) == 1) {
			depSelf = static_cast<uint32_t>(self);
			if (depSelf != 0) {
				type |= TagType::Relation;
			}
		}
	}

	if (startsWith(tagString.c_str(), u"R:")) {
		UChar name[256] = {0};
		int32_t target = 0;
		if (u_sscanf_u(tagString.c_str(), u"R:%255[^:]:%i", name, &target) == 2) {
			depParent = static_cast<uint32_t>(target);
			if (depParent != 0) {
				type |= TagType::Relation;
				comparisonHash = context.relationName(name);
			}
		}
	}

	if (type & TagType::Numeric) {
		type |= TagType::Special;
	}
}

void Tag::parseNumeric() {
	UChar name[256] = {0};
	UChar op[256] = {0};
	UChar value[256] = {0};
	if (u_sscanf_u(tagString.c_str(), u"<%255[^<>=:!]%255[<>=:!]%255[-MAXIN0-9]>", name, op, value) != 3 || op[0] == 0) {
		return;
	}

	int32_t number = 0;
	if (startsWith(value, u"MAX")) {
		number = INT32_MAX;
	}
	else if (startsWith(value, u"MIN")) {
		number = INT32_MIN;
	}
	else if (u_sscanf_u(value, u"%d", &number) != 1) {
		return;
	}

	ComparisonOp cmp = CMP_NONE;
	switch (op[0]) {
	case u'<':
		cmp = CMP_LESS;
		break;
	case u'>':
		cmp = CMP_GREATER;
		break;
	case u':':
	case u'=':
		cmp = CMP_EQUAL;
		break;
	case u'!':
		cmp = CMP_NOT_EQUAL;
		break;
	default:
		break;
	}
	switch (op[1]) {
	case u':':
	case u'=':
		if (cmp == CMP_GREATER) {
			cmp = CMP_GREATER_EQUAL;
		}
		else if (cmp == CMP_LESS) {
			cmp = CMP_LESS_EQUAL;
		}
		break;
	case u'>':
		if (cmp == CMP_EQUAL) {
			cmp = CMP_GREATER_EQUAL;
		}
		else if (cmp == CMP_LESS) {
			cmp = CMP_NOT_EQUAL;
		}
		break;
	case u'<':
		if (cmp == CMP_EQUAL) {
			cmp = CMP_LESS_EQUAL;
		}
		else if (cmp == CMP_GREATER) {
			cmp = CMP_NOT_EQUAL;
		}
		break;
	default:
		break;
	}

	comparisonOp = cmp;
	comparisonValue = number;
	comparisonHash = hash_value(name);
	type |= TagType::Numeric;
}

uint32_t Tag::rehash() {
	uint32_t p = 0;
	if (type & TagType::Bang) {
		p = hash_char('!', 0);
	}
	if (type & TagType::FailFast) {
		p = hash_char('^', p);
	}
	if (type & TagType::Meta) {
		p = hash_bytes("META:", p);
	}
	if (type & TagType::Variable) {
		p = hash_bytes("VAR:", p);
	}
	if (type & TagType::SetRef) {
		p = hash_bytes("SET:", p);
	}

	plainHash = hash_value(tagString);
	uint32_t h = plainHash;
	if (p != 0) {
		h = hash_uint(plainHash, p);
	}
	if (type & TagType::CaseInsensitive) {
		h = hash_char('i', h);
	}
	if (type & TagType::Regexp) {
		h = hash_char('r', h);
	}
	if (type & TagType::Varstring) {
		h = hash_char('v', h);
	}
	if (type & TagType::Line) {
		h = hash_char('l', h);
	}
	hash = h + seed;

	type &= ~TagType::Special;
	if (type & TagType::SpecialMask) {
		type |= TagType::Special;
	}

	if (dump_hashes_out) {
		u_fprintf(dump_hashes_out, "DEBUG: Hash %u with seed %u for tag %S\n", hash, seed, tagString.c_str());
		u_fprintf(dump_hashes_out, "DEBUG: Plain hash %u with seed %u for tag %S\n", plainHash, seed, tagString.c_str());
	}
	return hash;
}

U16String Tag::toUString(bool escape) const {
	U16String out;
	if (type & TagType::Bang) {
		out += u'!';
	}
	if (type & TagType::FailFast) {
		out += u'^';
	}
	if (type & TagType::Meta) {
		out += u"META:";
	}
	if (type & TagType::Variable) {
		out += u"VAR:";
	}
	if (type & TagType::SetRef) {
		out += u"SET:";
	}
	if (type & TagType::VarstringTag) {
		out += u"VSTR:";
	}
	// A /text/i tag lost its slashes when parsed; they are put back so that the text reads as the same tag.
	const bool slashesDropped = (type & TagType::CaseInsensitive) &&
	                            !(type & (TagType::Regexp | TagType::RegexpAny | TagType::Line)) && !tagString.empty() &&
	                            tagString.front() != u'"' && tagString.front() != u'<';
	if (slashesDropped) {
		out += u'/';
	}
	// Blanks inside quotes are read as part of the tag anyway; anywhere else they would end it.
	const bool escapeBlanks = escape && !tagString.empty() && tagString.front() != u'"';
	for (UChar c : tagString) {
		const bool blank = ISSPACE(c) && !ISNL(c);
		if (escape && (c == u'#' || c == u'(' || c == u')' || c == u';' || c == u'\\' || (blank && escapeBlanks))) {
			out += u'\\';
		}
		out += c;
	}
	if (slashesDropped) {
		out += u'/';
	}
	if (type & TagType::CaseInsensitive) {
		out += u'i';
	}
	// RegexpAny stands in for Regexp on the match-everything patterns, which were written with r too.
	if (type & (TagType::Regexp | TagType::RegexpAny)) {
		out += u'r';
	}
	if ((type & TagType::Varstring) && !(type & TagType::VarstringTag)) {
		out += u'v';
	}
	if (type & TagType::Line) {
		out += u'l';
	}
	return out;
}

void Tag::markUsed() {
	type |= TagType::Used;
}

void Tag::allocateVsSets() {
	if (!vsSets) {
		vsSets = new std::vector<Set*>;
	}
}

void Tag::allocateVsNames() {
	if (!vsNames) {
		vsNames = new std::vector<U16String>;
	}
}

uint32_t contextCohortNumber(const U16String& text) {
	if (text.size() != 4 || text[0] != u'_' || text[1] != u'C' || text[3] != u'_' || text[2] < u'1' || text[2] > u'9') {
		return 0;
	}
	return static_cast<uint32_t>(text[2] - u'0');
}

}  // namespace TRX
