// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>

#include "base/types.hpp"

namespace TRX {

class Tag;

// The bare text of word form and base form tags ("<word>" and "base"), and the tags for a bare text.
U16String wordformText(const Tag& tag);
U16String baseformText(const Tag& tag);
U16String wordformTag(U16StringView text);
U16String baseformTag(U16StringView text);

// UTF-8 for the formats that are built as bytes (JSON); unpaired surrogates become U+FFFD.
std::string toUtf8(U16StringView text);
U16String fromUtf8(std::string_view text);

}  // namespace TRX
