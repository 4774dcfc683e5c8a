// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "report/HtmlPage.hpp"
#include "report/HtmlTemplates.hpp"

namespace TRX {
namespace {

constexpr std::string_view dataOpen = R"(<script type="application/json" id="trx-data">)";

std::string lower(std::string_view text) {
	std::string out(text);
	std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	return out;
}

// What the HTML parser takes as the content of the data element: everything up to the first
// "</script", in any case.
std::string dataContent(const std::string& page) {
	const size_t open = page.find(dataOpen);
	if (open == std::string::npos) {
		return "(no data element)";
	}
	const size_t start = open + dataOpen.size();
	return page.substr(start, lower(page).find("</script", start) - start);
}

TEST(HtmlPage, escapeJsonForScript) {
	const struct {
		std::string_view json;
		std::string_view escaped;
	} cases[] = {
		{"", ""},
		{R"({"form":"dog","n":[1,2.5,null,true]})", R"({"form":"dog","n":[1,2.5,null,true]})"},
		{R"(["</script>"])", R"(["\u003c/script\u003e"])"},
		{R"(["</SCRIPT ><script>alert(1)</script>"])", R"(["\u003c/SCRIPT \u003e\u003cscript\u003ealert(1)\u003c/script\u003e"])"},
		{R"(["<!--","-->","<![CDATA[","]]>"])", R"(["\u003c!--","--\u003e","\u003c![CDATA[","]]\u003e"])"},
		{R"(["&amp;","&lt;","&#60;"])", R"(["\u0026amp;","\u0026lt;","\u0026#60;"])"},
		{R"(["\"<b>\"","\\<","a\\\"<"])", R"(["\"\u003cb\u003e\"","\\\u003c","a\\\"\u003c"])"},
		{"[\"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\"]", R"(["a\u2028b\u2029c"])"},
		// Neighbours of the two separators, and a separator cut short at the end, stay as they are.
		{"[\"\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8\"]", "[\"\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8\"]"},
		{"[\"\xE2\x80", "[\"\xE2\x80"},
		{"[\"\xC3\xA9\xF0\x9F\x98\x80 '\\u003c'\"]", "[\"\xC3\xA9\xF0\x9F\x98\x80 '\\u003c'\"]"},
		{"<>&", R"(\u003c\u003e\u0026)"},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(escapeJsonForScript(c.json), c.escaped) << c.json;
	}
}

// Strings from a grammar or a text that try to end the data element or open markup there, as
// the contents of JSON strings.
const std::string_view hostile[] = {
	"</script><script>alert(1)</script>",
	"</ScRiPt >",
	R"(</script\t>)",
	"<!--<script>",
	"<img src=x onerror=alert(1)>",
	R"(\"</script>'`${x}\\)",
	"&lt;/script&gt;",
	"\xE2\x80\xA8" "line\xE2\x80\xA9" "paragraph",
	"]]></script>",
};

TEST(HtmlPage, hostileDataStaysInsideTheDataElement) {
	for (const HtmlPageKind kind : {HtmlPageKind::Profile, HtmlPageKind::Trace}) {
		for (const std::string_view text : hostile) {
			const std::string json = R"({"schema":1,"form":")" + std::string(text) + R"("})";
			const std::string page = htmlPage(kind, json);
			const std::string content = dataContent(page);
			EXPECT_EQ(content, escapeJsonForScript(json)) << text;
			for (const std::string_view unsafe : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
				EXPECT_EQ(content.find(unsafe), std::string::npos) << text << " keeps " << unsafe;
			}
		}
	}
}

TEST(HtmlPage, pagesAreSelfContained) {
	const struct {
		HtmlPageKind kind;
		std::string_view script;
		std::string_view otherScript;
	} cases[] = {
		{HtmlPageKind::Profile, "profile.js", "trace.js"},
		{HtmlPageKind::Trace, "trace.js", "profile.js"},
	};
	for (const auto& c : cases) {
		const std::string page = htmlPage(c.kind, "{}");
		const std::string folded = lower(page);
		EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
		EXPECT_NE(page.find(R"(content="default-src 'none';)"), std::string::npos);
		EXPECT_NE(page.find(*htmlTemplateFile("common.css")), std::string::npos);
		EXPECT_NE(page.find(*htmlTemplateFile("common.js")), std::string::npos);
		EXPECT_NE(page.find(*htmlTemplateFile(c.script)), std::string::npos) << c.script;
		EXPECT_EQ(page.find(*htmlTemplateFile(c.otherScript)), std::string::npos) << c.otherScript;
		// Nothing is left for the browser to fetch; url() may only name a part of the page itself.
		for (const std::string_view reference : {"<link", "src=", "href=", "@import"}) {
			EXPECT_EQ(folded.find(reference), std::string::npos) << reference;
		}
		for (size_t at = folded.find("url("); at != std::string::npos; at = folded.find("url(", at + 1)) {
			EXPECT_EQ(folded.substr(at, 5), "url(#") << folded.substr(at, 40);
		}
		EXPECT_EQ(dataContent(page), "{}");
	}
}

// An inline script or style ends at the first </script or </style, whatever it is part of.
TEST(HtmlPage, templateFilesCannotEndTheirElement) {
	const struct {
		std::string_view name;
		std::string_view ending;
	} files[] = {
		{"common.css", "</style"}, {"profile.css", "</style"}, {"trace.css", "</style"},
		{"common.js", "</script"}, {"profile.js", "</script"}, {"trace.js", "</script"},
	};
	for (const auto& f : files) {
		const auto text = htmlTemplateFile(f.name);
		ASSERT_TRUE(text) << f.name;
		EXPECT_FALSE(text->empty()) << f.name;
		EXPECT_EQ(lower(*text).find(f.ending), std::string::npos) << f.name;
		EXPECT_EQ(text->find("<!--"), std::string::npos) << f.name;
	}
	EXPECT_FALSE(htmlTemplateFile("missing.js"));
}

// The library holds each template byte for byte as it is in the source tree, multi-byte
// characters and line breaks included.
TEST(HtmlPage, templatesAreEmbeddedByteForByte) {
	for (const std::string_view name : {"profile.html", "trace.html", "common.css", "profile.css", "trace.css",
	                                    "common.js", "profile.js", "trace.js"}) {
		std::ifstream file(std::string(TRX_TEMPLATES_DIR) + "/" + std::string(name), std::ios::binary);
		ASSERT_TRUE(file) << name;
		std::ostringstream bytes;
		bytes << file.rdbuf();
		const auto embedded = htmlTemplateFile(name);
		ASSERT_TRUE(embedded) << name;
		EXPECT_EQ(*embedded, bytes.str()) << name;
	}
}

}  // namespace
}  // namespace TRX
