// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <istream>
#include <ostream>

#include <unicode/ucnv.h>

#include "base/types.hpp"

namespace TRX {

// Length-prefixed UTF-8: a native-order uint16 byte count, then the bytes.
void writeUTF8String(std::ostream& out, const U16String& s);
U16String readUTF8String(std::istream& in);

// The calling thread's UTF-8 converter, opened on first use and closed when the thread ends: a
// converter keeps state between calls, so threads must not share one. Null, with ICU's reason in
// status, when it cannot be opened.
UConverter* threadUtf8Converter(UErrorCode& status);

}
