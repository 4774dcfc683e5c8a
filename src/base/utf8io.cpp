// SPDX-License-Identifier: LGPL-3.0-or-later
#include "base/utf8io.hpp"
#include <cstdint>
#include <memory>
#include <string>
#include <unicode/ustring.h>

namespace TRX {

// Moves UTF-16 text through byte streams as a 16-bit length followed by UTF-8, and hands out one
// ICU converter per thread. The writer converts and measures the whole text before it touches the
// stream, so a refused string leaves no stray bytes for the reader, which expects exactly that
// layout.
Utf8Written writeUTF8String(std::ostream& out, const U16String& s) {
	// Every UTF-16 unit gives at most three bytes, so a longer text cannot fit whatever it holds.
	if (s.size() > UTF8_STRING_LIMIT * 3) {
		return Utf8Written::TooLong;
	}
	std::string buf(s.size() * 3, '\0');
	int32_t len = 0;
	UErrorCode err = U_ZERO_ERROR;
	u_strToUTF8(buf.data(), static_cast<int32_t>(buf.size()), &len, s.data(), static_cast<int32_t>(s.size()), &err);
	if (U_FAILURE(err)) {
		return Utf8Written::NotUnicode;
	}
	if (static_cast<size_t>(len) > UTF8_STRING_LIMIT) {
		return Utf8Written::TooLong;
	}
	const auto n = static_cast<uint16_t>(len);
	out.write(reinterpret_cast<const char*>(&n), sizeof(n));
	out.write(buf.data(), n);
	return Utf8Written::Written;
}

UConverter* threadUtf8Converter(UErrorCode& status) {
	struct Closer {
		void operator()(UConverter* converter) const {
			ucnv_close(converter);
		}
	};
	thread_local std::unique_ptr<UConverter, Closer> converter;
	if (!converter) {
		// Status is written only when an open is tried. A failed open leaves the pointer empty, so
		// the next call on this thread tries again.
		status = U_ZERO_ERROR;
		converter.reset(ucnv_open("UTF-8", &status));
		if (U_FAILURE(status)) {
			converter.reset();
		}
	}
	return converter.get();
}

U16String readUTF8String(std::istream& in) {
	uint16_t n = 0;
	in.read(reinterpret_cast<char*>(&n), sizeof(n));
	if (!in || n == 0) {
		return {};
	}
	std::string bytes(n, '\0');
	in.read(bytes.data(), n);
	int32_t got = static_cast<int32_t>(in.gcount());
	// UTF-8 never yields more UTF-16 units than it has bytes: even a four-byte character becomes
	// just two units.
	U16String s(n, 0);
	int32_t len = 0;
	UErrorCode err = U_ZERO_ERROR;
	u_strFromUTF8(s.data(), static_cast<int32_t>(s.size()), &len, bytes.data(), got, &err);
	if (U_FAILURE(err)) {
		return {};
	}
	s.resize(static_cast<size_t>(len));
	return s;
}

}
