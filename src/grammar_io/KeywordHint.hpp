// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

#include "base/types.hpp"

namespace TRX {

// Finds the keyword a misspelt word most likely stands for: the nearest by edit distance, where two letters
// swapped count as one edit, compared without case and with '_' for '-'. Only a slip counts: one edit in a word of
// four letters or more, two from eight.
class KeywordHint {
public:
	explicit KeywordHint(std::vector<U16String> keywords);

	// The nearest keyword, the first of those equally near; null when none is near enough or the word is a keyword.
	const U16String* nearest(const U16String& word) const;
	// How many units from p form a word that could be a keyword: ASCII letters, '-' and '_'.
	static size_t wordLength(const UChar* p);

private:
	std::vector<U16String> keywords;
};

// The words of the rule language: statement keywords, END, position words, words of tests, rule options.
const KeywordHint& keywordHint();

}  // namespace TRX
