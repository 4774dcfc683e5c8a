// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <span>

#include "base/Strings.hpp"
#include "base/types.hpp"

namespace TRX {

class TextualParser;

// A keyword that starts a statement, with the reader of the statement.
struct StatementKeyword {
	KEYWORDS key;
	// Leaves p at the statement's closing ';'; takes the keyword, for readers that serve several.
	void (TextualParser::*read)(UChar*& p, KEYWORDS key);
	// '_' may stand for '-'.
	bool allowUnderscore;
	// The text of a statement that has no `keywords` entry; null means keywords[key].
	const U16String* written;

	const U16String& text() const {
		return written ? *written : keywords[key];
	}
};

// Every statement keyword, those of the rule kinds included, in the order they are tried: of two keywords where one
// begins the other, the longer comes first.
std::span<const StatementKeyword> statementKeywords();
// The statement whose keyword is written at p, or null.
const StatementKeyword* statementAt(const UChar* p);

}  // namespace TRX
