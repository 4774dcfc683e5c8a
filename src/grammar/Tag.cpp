// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/Tag.hpp"

#include <climits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/Error.hpp"
#include "base/hash.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "grammar/TagParseContext.hpp"
#include "base/messages.hpp"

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

	const UChar* p = text;
	for (; *p == u'!' || *p == u'^'; ++p) {
		type |= (*p == u'!') ? TagType::Bang : TagType::FailFast;
	}

	if (startsWith(p, u"T:")) {
		printTo(errorFile, "Warning: Tag %S looks like a misattempt of template usage on line %u.\n", p, context.parseLine());
	}

	if (startsWith(p, u"META:")) {
		type |= TagType::Meta;
		p += 5;
	}
	if (startsWith(p, u"VAR:")) {
		type |= TagType::Variable;
		p += 4;
	}
	if (startsWith(p, u"SET:")) {
		type |= TagType::SetRef;
		p += 4;
	}

	if (startsWith(p, u"VSTR:")) {
		type |= TagType::Varstring | TagType::VarstringTag;
		tagString.assign(p + 5);
		if (tagString.empty()) {
			fail("Error: Parsing tag %S resulted in an empty tag on line %u - cannot continue!\n", text,
			        context.parseLine());
		}
	}
	else {
		size_t length = static_cast<size_t>(u_strlen(p));
		size_t end = length;
		if (p[0] == u'"' || p[0] == u'<' || p[0] == u'/') {
			bool seenI = false, seenR = false, seenV = false;
			for (; end > 0; --end) {
				UChar c = p[end - 1];
				if (c == u'v' && !seenV) {
					seenV = true;
					type |= TagType::Varstring;
				}
				else if (c == u'r' && !seenR) {
					seenR = true;
					type |= TagType::Regexp;
				}
				else if (c == u'i' && !seenI) {
					seenI = true;
					type |= TagType::CaseInsensitive;
				}
				else {
					break;
				}
			}
			// A lone delimiter does not enclose anything, so at least two units must remain.
			bool matched = false;
			if (end >= 2) {
				UChar first = p[0];
				UChar last = p[end - 1];
				if (first == u'"' && last == u'"') {
					matched = true;
					type |= (p[1] == u'<' && p[end - 2] == u'>') ? TagType::Wordform : TagType::Baseform;
				}
				else if ((first == u'<' && last == u'>') || (first == u'/' && last == u'/')) {
					matched = true;
				}
			}
			if (matched) {
				type |= TagType::Textual;
			}
			else {
				type &= ~0x11860u;
				end = length;
			}
		}

		tagString.clear();
		for (size_t i = 0; i < end; ++i) {
			if (p[i] == u'\\') {
				++i;
				if (i >= end) {
					break;
				}
			}
			tagString.push_back(p[i]);
		}

		if (tagString.empty()) {
			fail("Error: Parsing tag %S resulted in an empty tag on line %u - cannot continue!\n", text,
			        context.parseLine());
		}

		const char* failed = nullptr;
		UErrorCode status = U_ZERO_ERROR;
		if (!matchTextual(*this, context, failed, status)) {
			fail("Error: %s(parseTag) returned %s - cannot continue!\n", failed, u_errorName(status));
		}

		comparisonHash = hash_value(tagString);
		if (startsWith(tagString, u'<') && endsWith(tagString, u'>')) {
			parseNumeric();
		}

		if (tagString == u"*") {
			type |= TagType::Any;
		}
		else if (tagString == u"_LEFT_") {
			type |= TagType::PairLeft;
		}
		else if (tagString == u"_RIGHT_") {
			type |= TagType::PairRight;
		}
		else if (tagString == u"_ENCL_") {
			type |= TagType::Encl;
		}
		else if (tagString == u"_TARGET_") {
			type |= TagType::Target;
		}
		else if (tagString == u"_MARK_") {
			type |= TagType::Mark;
		}
		else if (tagString == u"_ATTACHTO_") {
			type |= TagType::AttachTo;
		}

		if (type & TagType::Regexp) {
			if (tagString == u"<.*>" || tagString == u"\".*\"" || tagString == u"\"<.*>\"") {
				type &= ~TagType::Regexp;
				type |= TagType::RegexpAny;
			}
			else {
				U16String pattern;
				if (enclosedBy(tagString, u'/', u'/')) {
					pattern = tagString.substr(1, tagString.size() - 2);
				}
				else {
					pattern = u"^" + tagString + u"$";
				}
				uint32_t rxFlags = (type & TagType::CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
				UParseError parseError;
				status = U_ZERO_ERROR;
				regexp = uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), rxFlags, &parseError, &status);
				if (U_FAILURE(status)) {
					fail("Error: uregex_open returned %s trying to parse tag %S on line %u - cannot continue!\n",
					        u_errorName(status), tagString.c_str(), context.parseLine());
				}
			}
		}
		// Stripping "//" would leave an empty tag, so only texts with something between the slashes lose them.
		else if ((type & TagType::CaseInsensitive) && tagString.size() > 2 && enclosedBy(tagString, u'/', u'/')) {
			tagString = tagString.substr(1, tagString.size() - 2);
		}
	}

	if (type & TagType::Varstring) {
		// An opening brace without a closing one ends the scan; the rest stays plain text.
		size_t i = 0;
		while (i < tagString.size()) {
			size_t open = i;
			while (open < tagString.size() && !(tagString[open] == u'{' && !isEscapedAt(tagString, open))) {
				++open;
			}
			if (open >= tagString.size()) {
				break;
			}
			size_t close = open + 1;
			while (close < tagString.size() && !(tagString[close] == u'}' && !isEscapedAt(tagString, close))) {
				++close;
			}
			if (close >= tagString.size()) {
				break;
			}
			allocateVsSets();
			allocateVsNames();
			U16String setName = tagString.substr(open + 1, close - open - 1);
			Set* set = context.varstringSet(setName);
			vsSets->push_back(set);
			vsNames->push_back(u"{" + set->name + u"}");
			i = close + 1;
		}
	}

	type &= ~TagType::Special;
	if (type & TagType::SpecialMask) {
		type |= TagType::Special;
	}

	if ((type & TagType::Varstring) && (type & 0x9018u)) {
		fail("Error: Tag %S cannot mix varstring with any other special feature on line %u!\n", text,
		        context.parseLine());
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
	const bool slashesDropped = (type & TagType::CaseInsensitive) && !(type & (TagType::Regexp | TagType::RegexpAny)) &&
	                            !tagString.empty() && tagString.front() != u'"' && tagString.front() != u'<';
	if (slashesDropped) {
		out += u'/';
	}
	for (UChar c : tagString) {
		if (escape && (c == u'#' || c == u'(' || c == u')' || c == u';' || c == u'\\')) {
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

}  // namespace TRX
