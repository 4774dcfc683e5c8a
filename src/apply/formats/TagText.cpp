// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/TagText.hpp"

#include <unicode/ustring.h>

#include "grammar/Tag.hpp"

namespace TRX {

namespace {

// Converts between tags and their bare text, and between UTF-16 and UTF-8. Text without the
// expected quoting comes back unchanged.
U16String strip(const U16String& text, size_t front, size_t back) {
	if (text.size() < front + back) {
		return text;
	}
	return text.substr(front, text.size() - front - back);
}

}  // namespace

U16String wordformText(const Tag& tag) {
	const U16String& text = tag.tagString;
	// Four is the length of "<>" with its quotes, which gives an empty word.
	const bool quoted = text.size() >= 4 && text[0] == u'"' && text[1] == u'<';
	return quoted ? strip(text, 2, 2) : text;
}

U16String baseformText(const Tag& tag) {
	const U16String& text = tag.tagString;
	// A lone quote is both front and back, so the length must be at least two.
	const bool quoted = text.size() >= 2 && text.front() == u'"' && text.back() == u'"';
	return quoted ? strip(text, 1, 1) : text;
}

U16String wordformTag(U16StringView text) {
	U16String tag(u"\"<");
	tag.append(text);
	tag.append(u">\"");
	return tag;
}

U16String baseformTag(U16StringView text) {
	U16String tag(u"\"");
	tag.append(text);
	tag.push_back(u'"');
	return tag;
}

std::string toUtf8(U16StringView text) {
	// One unit needs at most three bytes; a surrogate pair needs four for its two units.
	std::string out(text.size() * 3, '\0');
	int32_t length = 0;
	UErrorCode status = U_ZERO_ERROR;
	u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
	                   static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
	// A failed conversion gives an empty string.
	out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
	return out;
}

U16String fromUtf8(std::string_view text) {
	// UTF-16 never needs more units than the UTF-8 text has bytes.
	U16String out(text.size(), u'\0');
	int32_t length = 0;
	UErrorCode status = U_ZERO_ERROR;
	u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
	                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
	out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
	return out;
}

}  // namespace TRX
