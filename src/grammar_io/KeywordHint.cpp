// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/KeywordHint.hpp"

#include <algorithm>
#include <utility>

#include "base/Strings.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar_io/StatementKeyword.hpp"

namespace TRX {

namespace {

// Guesses which word of the rule language a misspelt word was meant to be. The candidates are
// gathered from the tables the parser works with, so a new statement or option is covered without
// a change here. Each is compared through an edit-distance table, and the best one within a
// length-dependent limit wins.
constexpr size_t SHORTEST_WORD = 4;
constexpr size_t LONG_WORD = 8;

UChar folded(UChar c) {
	if (c >= u'a' && c <= u'z') {
		return static_cast<UChar>(c - 32);
	}
	return c == u'_' ? u'-' : c;
}

bool isWordUnit(UChar c) {
	return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'-' || c == u'_';
}

// Edits that turn a into b: a unit put in, taken out, changed, or two neighbours swapped.
size_t editDistance(const U16String& a, const U16String& b) {
	// d[i][j] holds the edits between the first i units of a and the first j of b; row and column
	// 0 are pure insertions or removals.
	std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
	for (size_t i = 0; i <= a.size(); ++i) {
		d[i][0] = i;
	}
	for (size_t j = 0; j <= b.size(); ++j) {
		d[0][j] = j;
	}
	for (size_t i = 1; i <= a.size(); ++i) {
		for (size_t j = 1; j <= b.size(); ++j) {
			size_t change = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
			d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
			// For LSIT against LIST this makes d[3][3] = d[1][1] + 1 = 1; as two changes it would
			// cost 2, over the limit for four letters.
			if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1])) {
				d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
			}
		}
	}
	return d[a.size()][b.size()];
}

std::vector<U16String> languageWords() {
	std::vector<U16String> words;
	for (const StatementKeyword& statement : statementKeywords()) {
		words.push_back(statement.text());
	}
	words.push_back(keywords[K_END]);
	for (const RuleKind& kind : ruleKinds()) {
		if (kind.isWritten() && kind.position != nullptr) {
			for (const PositionWord& position : kind.position->choices()) {
				words.push_back(stringbits[position.word]);
			}
		}
	}
	for (STRINGS word : {S_TARGET, S_IF, S_EXCEPT, S_NOT, S_NEGATE, S_ALL, S_NONE, S_LINK, S_BARRIER, S_CBARRIER, S_OR}) {
		words.push_back(stringbits[word]);
	}
	for (const U16String& option : flags) {
		words.push_back(option);
	}
	return words;
}

}  // namespace

KeywordHint::KeywordHint(std::vector<U16String> words)
  : keywords(std::move(words)) {
}

const U16String* KeywordHint::nearest(const U16String& word) const {
	if (word.size() < SHORTEST_WORD) {
		return nullptr;
	}
	const size_t allowed = word.size() >= LONG_WORD ? 2 : 1;
	const U16String* best = nullptr;
	// Starting one above the limit lets the strict comparison below enforce both the limit and the
	// preference for earlier words.
	size_t bestDistance = allowed + 1;
	for (const U16String& keyword : keywords) {
		size_t distance = editDistance(word, keyword);
		if (distance == 0) {
			return nullptr;
		}
		if (distance < bestDistance) {
			best = &keyword;
			bestDistance = distance;
		}
	}
	return best;
}

size_t KeywordHint::wordLength(const UChar* p) {
	size_t n = 0;
	while (isWordUnit(p[n])) {
		++n;
	}
	return n;
}

const KeywordHint& keywordHint() {
	// Built on the first call and kept until the program ends, so pointers returned by nearest
	// stay valid.
	static const KeywordHint hint(languageWords());
	return hint;
}

}  // namespace TRX

