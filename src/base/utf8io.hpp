// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <istream>
#include <ostream>
#include "base/types.hpp"

namespace TRX {

// Length-prefixed UTF-8: a native-order uint16 byte count, then the bytes.
void writeUTF8String(std::ostream& out, const U16String& s);
U16String readUTF8String(std::istream& in);

}
