// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include <unicode/ucnv.h>

namespace trxpy {

// Turns bytes in a code page into UTF-16 piece by piece: a character whose bytes are split
// between two pieces comes whole with the second. Bytes the code page does not allow become U+FFFD.
class ByteDecoder {
public:
	explicit ByteDecoder(const std::string& codepage);
	~ByteDecoder();
	ByteDecoder(const ByteDecoder&) = delete;
	ByteDecoder& operator=(const ByteDecoder&) = delete;

	// Appends the text of the bytes to out; `last` when no bytes follow them.
	void decode(std::string_view bytes, bool last, std::u16string& out);

private:
	UConverter* converter = nullptr;
};

}  // namespace trxpy
