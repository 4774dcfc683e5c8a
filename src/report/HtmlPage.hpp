// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace TRX {

enum class HtmlPageKind {
	Profile,
	Trace,
};

// The complete, self-contained page of the given kind: its template with the style sheets and
// scripts written inline and `json` as the page's data. The data is a JSON document of the page's
// schema (docs/html-pages.md); it is inserted as it is, escaped for the script element only.
std::string htmlPage(HtmlPageKind kind, std::string_view json);

// `json` with <, >, &, U+2028 and U+2029 written as \u escapes. In valid JSON these occur only
// inside strings, where the escapes stand for the same characters, so the value is unchanged; the
// text can then neither end the script element that holds it nor open a comment or markup there.
std::string escapeJsonForScript(std::string_view json);

}  // namespace TRX
