// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace TRX {

// The table that says how tags become CoNLL-U columns on output (docs/formats.md): one row a line,
// TAGS<TAB>COLUMN<TAB>VALUE, where TAGS is one tag or several separated by spaces (a reading must
// have all of them), COLUMN is UPOS, XPOS, FEATS or DEPREL, and VALUE what is written. Lines that
// are empty or start with # say nothing.
class ConlluMap {
public:
	enum class Column { Upos, Xpos, Feats, Deprel };

	// Throws an Error naming the file and line of a bad row, or the file it cannot read.
	static ConlluMap loadFile(const std::string& path);
	static ConlluMap parse(std::string_view text, const std::string& name);

	// Whether a reading has a tag, by its text.
	using HasTag = std::function<bool(const U16String&)>;
	// The value of the first row of the column whose tags the reading has; null for none.
	const U16String* first(Column column, const HasTag& has) const;
	// The values of every such row, in the table's order.
	std::vector<U16String> all(Column column, const HasTag& has) const;

private:
	struct Row {
		std::vector<U16String> tags;
		Column column;
		U16String value;
	};
	std::vector<Row> rows;

	static bool matches(const Row& row, const HasTag& has);
};

}  // namespace TRX
