// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/ApertiumText.hpp"

namespace TRX::apertium {

// Steps over a backslash together with the character after it: in a\/b/c the first bare / is at 4.
// The start must not fall on an escaped character, since the backslash before it would go unseen.
size_t findBare(U16StringView text, UChar c, size_t from) {
	for (size_t i = from; i < text.size(); ++i) {
		if (text[i] == u'\\') {
			++i;
			continue;
		}
		if (text[i] == c) {
			return i;
		}
	}
	return U16StringView::npos;
}

// In a<b/c>/d the / at 3 is inside a tag, so 6 is returned. A < that is never closed hides the
// rest of the text.
size_t findBareOutsideTags(U16StringView text, UChar c) {
	bool inTag = false;
	for (size_t i = 0; i < text.size(); ++i) {
		if (text[i] == u'\\') {
			++i;
			continue;
		}
		if (!inTag && text[i] == c) {
			return i;
		}
		if (text[i] == u'<') {
			inTag = true;
		}
		else if (text[i] == u'>') {
			inTag = false;
		}
	}
	return U16StringView::npos;
}

// Gives one part more than there are cuts, empty ones included, so the result is never empty. The
// parts are views into the caller's text and must not outlive it.
std::vector<U16StringView> splitBare(U16StringView text, UChar c) {
	std::vector<U16StringView> parts;
	for (;;) {
		const size_t at = findBareOutsideTags(text, c);
		if (at == U16StringView::npos) {
			parts.push_back(text);
			return parts;
		}
		parts.push_back(text.substr(0, at));
		text.remove_prefix(at + 1);
	}
}

U16String unescape(U16StringView text, U16StringView keep) {
	U16String out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size(); ++i) {
		// A backslash at the very end escapes nothing and is copied. With # in keep, a\#\/b
		// becomes a\#/b.
		if (text[i] == u'\\' && i + 1 < text.size()) {
			++i;
			if (keep.find(text[i]) != U16StringView::npos) {
				out.push_back(u'\\');
			}
		}
		out.push_back(text[i]);
	}
	return out;
}

U16String escape(U16StringView text, U16StringView specials, U16StringView leading) {
	U16String out;
	out.reserve(text.size() + 2);
	for (size_t i = 0; i < text.size(); ++i) {
		const UChar c = text[i];
		const bool special = specials.find(c) != U16StringView::npos || (i == 0 && leading.find(c) != U16StringView::npos);
		if (special) {
			out.push_back(u'\\');
		}
		out.push_back(c);
	}
	return out;
}

}  // namespace TRX::apertium
