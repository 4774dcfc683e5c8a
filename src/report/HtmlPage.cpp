// SPDX-License-Identifier: LGPL-3.0-or-later
#include "report/HtmlPage.hpp"

#include <array>

#include "report/HtmlTemplates.hpp"

namespace TRX {
namespace {

// The template refers to its style sheets and scripts the ordinary way, so that the template files
// stay plain HTML; the page gets their text in place of each reference.
struct Reference {
	std::string_view start;
	std::string_view end;
	std::string_view open;
	std::string_view close;
};

constexpr std::array<Reference, 2> references{{
	{R"(<link rel="stylesheet" href=")", R"(">)", "<style>\n", "</style>"},
	{R"(<script src=")", R"("></script>)", "<script>\n", "</script>"},
}};

constexpr std::string_view dataElement = R"(<script type="application/json" id="trx-data">)";
constexpr std::string_view scriptEnd = "</script>";

std::string_view templateName(HtmlPageKind kind) {
	return kind == HtmlPageKind::Profile ? "profile.html" : "trace.html";
}

// Writes the referenced file in place of the reference at the start of `rest`, if there is one;
// returns the length of the reference consumed, or 0.
size_t inlineReference(std::string_view rest, std::string& out) {
	for (const Reference& ref : references) {
		if (!rest.starts_with(ref.start)) {
			continue;
		}
		const size_t nameEnd = rest.find(ref.end, ref.start.size());
		if (nameEnd == std::string_view::npos) {
			return 0;
		}
		const auto file = htmlTemplateFile(rest.substr(ref.start.size(), nameEnd - ref.start.size()));
		if (!file) {
			return 0;
		}
		out.append(ref.open).append(*file).append(ref.close);
		return nameEnd + ref.end.size();
	}
	return 0;
}

// Writes the data element with `json` as its content in place of the template's empty one at the
// start of `rest`, if it is there; returns the length consumed, or 0.
size_t insertData(std::string_view rest, std::string_view json, std::string& out) {
	if (!rest.starts_with(dataElement) || !rest.substr(dataElement.size()).starts_with(scriptEnd)) {
		return 0;
	}
	out.append(dataElement).append(escapeJsonForScript(json)).append(scriptEnd);
	return dataElement.size() + scriptEnd.size();
}

}  // namespace

std::string escapeJsonForScript(std::string_view json) {
	std::string out;
	out.reserve(json.size() + json.size() / 16);
	for (size_t i = 0; i < json.size(); ++i) {
		const char c = json[i];
		if (c == '<') {
			out += "\\u003c";
		}
		else if (c == '>') {
			out += "\\u003e";
		}
		else if (c == '&') {
			out += "\\u0026";
		}
		// U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
		else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
			out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
			i += 2;
		}
		else {
			out += c;
		}
	}
	return out;
}

std::string htmlPage(HtmlPageKind kind, std::string_view json) {
	const std::string_view page = htmlTemplateFile(templateName(kind)).value_or(std::string_view());
	std::string out;
	out.reserve(page.size() * 4 + json.size() + json.size() / 8);
	size_t at = 0;
	while (at < page.size()) {
		const size_t tag = page.find('<', at);
		if (tag == std::string_view::npos) {
			out.append(page.substr(at));
			break;
		}
		out.append(page.substr(at, tag - at));
		const std::string_view rest = page.substr(tag);
		size_t used = inlineReference(rest, out);
		if (used == 0) {
			used = insertData(rest, json, out);
		}
		if (used == 0) {
			out += '<';
			used = 1;
		}
		at = tag + used;
	}
	return out;
}

}  // namespace TRX
