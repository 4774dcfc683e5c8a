// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>

#include <unicode/utypes.h>

namespace TRX {

// A host whose input has NUL flush characters (the Apertium stream's) hands each over as this
// noncharacter, as the last unit of its line, since a line is NUL-terminated; the Apertium reader
// flushes there and writes the NUL back.
constexpr UChar STREAM_FLUSH_MARK = 0xFDD0;

// Line input that a host hands to the applicator; the library ships no implementation.
class istream {
public:
	virtual ~istream() = default;

	// False means there is no input at all.
	virtual bool isOpen() = 0;
	// True once no further line can be read.
	virtual bool isEnd() = 0;
	// Stores the next characters, up to and including the next line break but never more
	// than count units, NUL-terminated at buffer; null when nothing could be read.
	virtual UChar* readLine(UChar* buffer, int32_t count) = 0;
};

}  // namespace TRX
