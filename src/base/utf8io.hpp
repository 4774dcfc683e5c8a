// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

#include <unicode/ucnv.h>

#include "base/types.hpp"

namespace TRX {

// Length-prefixed UTF-8: a native-order uint16 byte count, then the bytes; at most this many bytes.
constexpr size_t UTF8_STRING_LIMIT = UINT16_MAX;

enum class Utf8Written { Written, TooLong, NotUnicode };
// A string that does not fit the prefix, or has no UTF-8 form (a lone surrogate), is not written at
// all: cutting it would send other text than the caller's, and break a character in two.
Utf8Written writeUTF8String(std::ostream& out, const U16String& s);
U16String readUTF8String(std::istream& in);

// The calling thread's UTF-8 converter, opened on first use and closed when the thread ends: a
// converter keeps state between calls, so threads must not share one. Null, with ICU's reason in
// status, when it cannot be opened.
UConverter* threadUtf8Converter(UErrorCode& status);

}
