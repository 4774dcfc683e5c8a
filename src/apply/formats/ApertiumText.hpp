// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <vector>

#include "base/types.hpp"

namespace TRX {

// The backslash escapes of the Apertium stream, shared by its reader and writer.
namespace apertium {

// Where the first c not escaped by a backslash is, at or after from; npos for none. Outside tags:
// not between a bare < and the bare > after it.
size_t findBare(U16StringView text, UChar c, size_t from = 0);
size_t findBareOutsideTags(U16StringView text, UChar c);
// The text cut at every bare c outside tags.
std::vector<U16StringView> splitBare(U16StringView text, UChar c);
// The text without its escapes; the characters of `keep` stay escaped.
U16String unescape(U16StringView text, U16StringView keep = {});
// The text with a backslash before each of the special characters, and before a leading one of
// the leading characters.
U16String escape(U16StringView text, U16StringView specials, U16StringView leading = {});

// What must be escaped where the writer writes it.
inline constexpr U16StringView SURFACE_SPECIALS = u"\\^$/<>[]{}@#+";
inline constexpr U16StringView LEMMA_SPECIALS = u"\\^$/<>[]{}@#+";
inline constexpr U16StringView LEMMA_LEADING = u"*@";
inline constexpr U16StringView TAG_SPECIALS = u"\\^$/<>";

}  // namespace apertium

}  // namespace TRX
