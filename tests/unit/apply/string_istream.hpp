// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// A TRX::istream over text held in memory, for feeding cohort streams to the applicator in tests.

#include <algorithm>
#include <cstdint>
#include <string>

#include <unicode/ustring.h>

#include "apply/istream.hpp"
#include "base/types.hpp"

namespace TRX::test {

class StringIStream : public TRX::istream {
public:
	U16String text;
	size_t position = 0;
	bool open = true;
	// At most this many units per readLine call (0: as many as offered), to act like a host that
	// delivers long lines in pieces.
	size_t chunk = 0;
	// How many times readLine was called.
	size_t calls = 0;

	explicit StringIStream(const U16String& content)
	  : text(content) {
	}

	// The bytes are UTF-8; invalid sequences become U+FFFD, as a host's converter would deliver them.
	static StringIStream fromUtf8(const std::string& bytes) {
		UErrorCode status = U_ZERO_ERROR;
		int32_t needed = 0;
		u_strFromUTF8WithSub(nullptr, 0, &needed, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD,
		                     nullptr, &status);
		U16String out(static_cast<size_t>(needed), u'\0');
		status = U_ZERO_ERROR;
		u_strFromUTF8WithSub(out.data(), needed, nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD,
		                     nullptr, &status);
		return StringIStream(out);
	}

	bool isOpen() override {
		return open;
	}

	bool isEnd() override {
		return position >= text.size();
	}

	UChar* readLine(UChar* buffer, int32_t count) override {
		++calls;
		if (position >= text.size() || count <= 0) {
			return nullptr;
		}
		size_t limit = static_cast<size_t>(count);
		if (chunk) {
			limit = std::min(limit, chunk);
		}
		size_t n = 0;
		while (position < text.size() && n < limit) {
			const UChar c = text[position++];
			buffer[n++] = c;
			if (c == u'\n') {
				break;
			}
		}
		buffer[n] = 0;
		return buffer;
	}
};

}  // namespace TRX::test
