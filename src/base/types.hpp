// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <unicode/utypes.h>

namespace TRX {

// All grammar and stream text is held as UTF-16 code units.
using U16String = std::basic_string<UChar>;
using U16StringView = std::basic_string_view<UChar>;

}
