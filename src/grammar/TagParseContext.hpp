// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <set>

#include <unicode/uregex.h>
#include <unicode/utypes.h>

#include "base/sorted_vector.hpp"
#include "base/types.hpp"

namespace TRX {

class GrammarMessages;
class Set;
class Tag;
struct compare_Tag;

// What parsing a tag consults besides its text, and the one thing it may add (the name tag of a
// relation tag R:name:n). While a grammar is read that is the grammar itself; while a grammar is
// applied it is the applicator, because the grammar is then shared and read-only.
class TagParseContext {
public:
	virtual ~TagParseContext() = default;

	// The grammar line messages about the tag name, and how they are written.
	virtual uint32_t parseLine() const = 0;
	virtual const GrammarMessages& tagMessages() const = 0;
	// The slash-delimited regular expressions and case-insensitive tags: a tag one of them matches
	// is textual. Parsing runs the expressions, so they must not be in use elsewhere meanwhile.
	virtual const std::set<URegularExpression*>& textualRegexps() const = 0;
	virtual const sorted_vector<Tag*, compare_Tag>& textualIcaseTags() const = 0;
	// One of those expressions ran out of time on the text; it counts as not matching.
	virtual void regexpTimedOut(const URegularExpression* regexp, const U16String& text) const = 0;
	// The set a varstring tag names between braces; fails when there is none.
	virtual Set* varstringSet(const U16String& name) = 0;
	// The hash of the tag that names a relation.
	virtual uint32_t relationName(const UChar* name) = 0;
};

}  // namespace TRX
