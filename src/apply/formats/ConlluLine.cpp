// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/ConlluLine.hpp"

namespace TRX::conllu {

namespace {

// Counts the run of ASCII digits that begins at from; 0 when from is at the end of the text.
size_t digits(U16StringView text, size_t from) {
	size_t at = from;
	while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
		++at;
	}
	return at - from;
}

bool isBlank(U16StringView line) {
	for (UChar c : line) {
		if (c != u' ' && c != u'\t') {
			return false;
		}
	}
	return true;
}

}  // namespace

U16StringView withoutBreak(U16StringView line) {
	while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) {
		line.remove_suffix(1);
	}
	return line;
}

// An empty column is kept, so the count is always the number of tabs plus one, and an empty line
// gives one empty column.
std::vector<U16StringView> columns(U16StringView line) {
	line = withoutBreak(line);
	std::vector<U16StringView> out;
	for (;;) {
		const size_t tab = line.find(u'\t');
		out.push_back(line.substr(0, tab));
		if (tab == U16StringView::npos) {
			return out;
		}
		line.remove_prefix(tab + 1);
	}
}

bool isWordId(U16StringView id) {
	return !id.empty() && digits(id, 0) == id.size();
}

// For 1-2 the first run is 1 long and the second, from 2, is 1 long: 1 + 1 + 1 is the whole length
// of 3. 1- fails for having no second number, and 1-2-3 for what is left over.
bool isId(U16StringView id) {
	const size_t first = digits(id, 0);
	if (first == 0) {
		return false;
	}
	if (first == id.size()) {
		return true;
	}
	const bool joined = id[first] == u'-' || id[first] == u'.';
	return joined && digits(id, first + 1) > 0 && first + 1 + digits(id, first + 1) == id.size();
}

bool isKeptLine(U16StringView line) {
	line = withoutBreak(line);
	// The blank test comes first because it also covers the empty line, which has no line[0].
	if (isBlank(line) || line[0] == u'#') {
		return true;
	}
	// A malformed ID is not kept either, so that ConlluParser reports it instead of passing the
	// line on as text.
	const U16StringView id = line.substr(0, line.find(u'\t'));
	return isId(id) && !isWordId(id);
}

}  // namespace TRX::conllu
