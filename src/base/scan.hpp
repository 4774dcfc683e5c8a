// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

namespace TRX {

inline bool ISSPACE(UChar c) {
	if (c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xA0) {
		return true;
	}
	if (c <= 0xFF) {
		return false;
	}
	return u_isWhitespace(c);
}

inline bool ISNL(UChar c) {
	return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Looks backwards, so the text must have at least one non-backslash unit before p.
inline bool ISESCAPED(const UChar* p) {
	uint32_t n = 0;
	for (const UChar* q = p - 1; *q == u'\\'; --q) {
		++n;
	}
	return (n % 2) == 1;
}

inline bool ISSTRING(const UChar* p, uint32_t n) {
	if (p[-1] == u'"' && p[n + 1] == u'"') {
		return true;
	}
	return p[-1] == u'<' && p[n + 1] == u'>';
}

// Runs to the line break or NUL that ends a comment (or any line), without passing it.
template<typename P>
inline void SKIPCOMMENT(P& p) {
	while (*p && !ISNL(*p)) {
		++p;
	}
}

template<typename P>
inline uint32_t SKIPWS(P& p, UChar a = 0, UChar b = 0, bool allowhash = false) {
	if (*p == 0 || *p == a || *p == b) {
		return 0;
	}
	uint32_t count = 0;
	for (;;) {
		if (ISNL(*p)) {
			++count;
		}
		if (!allowhash && *p == u'#') {
			if (ISESCAPED(p)) {
				return count;
			}
			SKIPCOMMENT(p);
			++count;
		}
		if (!ISSPACE(*p)) {
			return count;
		}
		++p;
		if (*p == 0 || *p == a || *p == b) {
			return count;
		}
	}
}

// A blank that is not a line break, escaped by an odd number of backslashes: part of the token it is in.
inline bool ISESCAPEDBLANK(const UChar* p) {
	return ISSPACE(*p) && !ISNL(*p) && ISESCAPED(p);
}

// Runs to the whitespace that ends a token. A stop character (';', a, a blank when escapedBlanks) preceded by an odd
// number of backslashes does not stop the scan.
template<typename P>
inline uint32_t SKIPTOWS(P& p, UChar a = 0, bool allowhash = false, bool allowscol = false, bool escapedBlanks = true) {
	uint32_t count = 0;
	while (*p) {
		if (ISSPACE(*p) && !(escapedBlanks && ISESCAPEDBLANK(p))) {
			return count;
		}
		bool comment = false;
		if (!allowhash && *p == u'#' && !ISESCAPED(p)) {
			SKIPCOMMENT(p);
			++count;
			if (*p == 0) {
				return count;
			}
			comment = true;
		}
		if (ISNL(*p)) {
			++p;
			if (!comment) {
				++count;
			}
			// A line break just before the end must not step us past the terminator.
			if (*p == 0) {
				return count;
			}
		}
		if (!allowscol && *p == u';' && !ISESCAPED(p)) {
			return count;
		}
		if (*p == a && !ISESCAPED(p)) {
			return count;
		}
		++p;
	}
	return count;
}

template<typename P>
inline uint32_t SKIPLN(P& p) {
	if (*p == 0 || ISNL(*p)) {
		++p;
		return 1;
	}
	SKIPCOMMENT(p);
	++p;
	return 1;
}

template<typename P>
inline uint32_t SKIPTO_NOSPAN(P& p, UChar c) {
	while (*p && !ISNL(*p) && !(*p == c && !ISESCAPED(p))) {
		++p;
	}
	return 0;
}

}
