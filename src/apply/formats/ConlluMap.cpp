// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/ConlluMap.hpp"

#include <fstream>
#include <sstream>

#include "apply/formats/TagText.hpp"
#include "base/Error.hpp"

namespace TRX {

namespace {

// Keeps empty parts: two separators in a row give an empty one between them. The column count in
// parse depends on this, while its loop over tags skips them.
std::vector<std::string> split(const std::string& text, char separator) {
	std::vector<std::string> parts;
	size_t start = 0;
	for (;;) {
		const size_t end = text.find(separator, start);
		parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
		if (end == std::string::npos) {
			return parts;
		}
		start = end + 1;
	}
}

// The names must match exactly, capitals included. The column is left untouched when none does.
bool columnByName(const std::string& name, ConlluMap::Column& column) {
	static const std::pair<const char*, ConlluMap::Column> names[] = {
	    {"UPOS", ConlluMap::Column::Upos},
	    {"XPOS", ConlluMap::Column::Xpos},
	    {"FEATS", ConlluMap::Column::Feats},
	    {"DEPREL", ConlluMap::Column::Deprel},
	};
	for (const auto& [text, value] : names) {
		if (name == text) {
			column = value;
			return true;
		}
	}
	return false;
}

}  // namespace

// Reads the whole file in binary mode, leaving line ends to parse, which takes off a carriage
// return itself. The path doubles as the name in error messages.
ConlluMap ConlluMap::loadFile(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	if (!file) {
		throw Error("Error: Cannot read the CoNLL-U table " + path + ".\n");
	}
	std::ostringstream text;
	text << file.rdbuf();
	return parse(text.str(), path);
}

ConlluMap ConlluMap::parse(std::string_view text, const std::string& name) {
	ConlluMap map;
	std::istringstream lines{std::string(text)};
	std::string line;
	// The number goes up for skipped lines too, so errors give the line's place in the file.
	for (uint32_t number = 1; std::getline(lines, line); ++number) {
		if (!line.empty() && line.back() == '\r') {
			line.pop_back();
		}
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const std::vector<std::string> fields = split(line, '\t');
		Row row;
		// The field count is tested first, as the other tests index into the fields. The last test
		// also fills in the row's column.
		if (fields.size() != 3 || fields[0].empty() || fields[2].empty() || !columnByName(fields[1], row.column)) {
			throw Error("Error: " + name + " line " + std::to_string(number) +
			            ": a row is TAGS, then UPOS, XPOS, FEATS or DEPREL, then the value, separated by tabs.\n");
		}
		// Extra spaces between tags do no harm: n  pl gives the tags n and pl, with the empty part
		// dropped.
		for (const std::string& tag : split(fields[0], ' ')) {
			if (!tag.empty()) {
				row.tags.push_back(fromUtf8(tag));
			}
		}
		row.value = fromUtf8(fields[2]);
		map.rows.push_back(std::move(row));
	}
	return map;
}

bool ConlluMap::matches(const Row& row, const HasTag& has) {
	for (const U16String& tag : row.tags) {
		if (!has(tag)) {
			return false;
		}
	}
	return true;
}

// Row order decides: for a reading with both n and pl, a row for n pl takes effect only if it
// stands before a row for n alone. The pointer leads into the table and holds only as long as the
// rows do.
const U16String* ConlluMap::first(Column column, const HasTag& has) const {
	for (const Row& row : rows) {
		if (row.column == column && matches(row, has)) {
			return &row.value;
		}
	}
	return nullptr;
}

// Values are not merged, so two matching rows with the same value give it twice.
std::vector<U16String> ConlluMap::all(Column column, const HasTag& has) const {
	std::vector<U16String> values;
	for (const Row& row : rows) {
		if (row.column == column && matches(row, has)) {
			values.push_back(row.value);
		}
	}
	return values;
}

}  // namespace TRX
