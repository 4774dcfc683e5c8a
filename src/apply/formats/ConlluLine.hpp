// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <vector>

#include "base/types.hpp"

namespace TRX::conllu {

inline constexpr size_t COLUMNS = 10;
enum Column : size_t { ID, FORM, LEMMA, UPOS, XPOS, FEATS, HEAD, DEPREL, DEPS, MISC };

// The line without its line break.
U16StringView withoutBreak(U16StringView line);
// The tab-separated columns of a line (without its line break).
std::vector<U16StringView> columns(U16StringView line);
// Whether the ID names a word (1, 2, …) rather than a multiword token (1-2) or an empty node (1.1).
bool isWordId(U16StringView id);
// Whether the ID is one of those three forms.
bool isId(U16StringView id);
// Lines that CoNLL-U keeps between the words of a sentence: comments, multiword tokens, empty
// nodes, blank lines.
bool isKeptLine(U16StringView line);

}  // namespace TRX::conllu
