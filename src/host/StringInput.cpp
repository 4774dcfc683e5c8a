// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/StringInput.hpp"

#include <algorithm>
#include <utility>

#include <unicode/ustring.h>

namespace TRX {

namespace {

// Serves text held in memory as NUL-terminated UTF-16 lines, converting UTF-8 once at construction
// and then advancing a position with each read until the text is used up.
U16String fromUtf8(std::string_view bytes) {
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	const auto size = static_cast<int32_t>(bytes.size());
	u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), size, 0xFFFD, nullptr, &status);
	U16String text(static_cast<size_t>(length), u'\0');
	// The sizing pass leaves an overflow status for non-empty text, and ICU returns at once when
	// handed a failure, so the status is reset before converting.
	status = U_ZERO_ERROR;
	u_strFromUTF8WithSub(text.data(), length, nullptr, bytes.data(), size, 0xFFFD, nullptr, &status);
	return text;
}

}  // namespace

StringInput::StringInput(std::string_view utf8)
  : text(fromUtf8(utf8)) {
}

StringInput::StringInput(U16String text)
  : text(std::move(text)) {
}

bool StringInput::isOpen() {
	return true;
}

bool StringInput::isEnd() {
	return position >= text.size();
}

UChar* StringInput::readLine(UChar* buffer, int32_t count) {
	if (position >= text.size() || count < 2) {
		return nullptr;
	}
	// One unit stays free for the NUL; the rest of a longer line comes with the next call.
	const size_t room = static_cast<size_t>(count) - 1;
	size_t end = text.find(u'\n', position);
	// The newline stays part of the line; a last line without one runs to the end of the text.
	end = (end == U16String::npos) ? text.size() : end + 1;
	// With count 4, "abcde\n" comes out as "abc", then "de\n".
	const size_t n = std::min(end - position, room);
	text.copy(buffer, n, position);
	buffer[n] = 0;
	position += n;
	return buffer;
}

}  // namespace TRX
