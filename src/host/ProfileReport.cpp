// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/ProfileReport.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/RuleExamples.hpp"
#include "base/Strings.hpp"
#include "base/version.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar_io/GrammarWriter.hpp"
#include "host/StringOutput.hpp"
#include "report/HtmlPage.hpp"

namespace TRX {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const U16String& text) {
	std::string out;
	icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
	return out;
}

std::string sectionName(int32_t section) {
	switch (section) {
	case SECTION_BEFORE:
		return "BEFORE-SECTIONS";
	case SECTION_AFTER:
		return "AFTER-SECTIONS";
	case SECTION_NULL:
		return "NULL-SECTION";
	default:
		return "SECTION " + std::to_string(section + 1);
	}
}

// The lines of every file the rules came from; a file that cannot be read again (a pipe) has none.
class SourceLines {
public:
	explicit SourceLines(const Grammar& grammar) {
		for (const std::string& path : grammar.sourceFiles) {
			std::vector<std::string>& lines = files.emplace_back();
			std::ifstream in(path, std::ios::binary);
			for (std::string line; std::getline(in, line);) {
				if (!line.empty() && line.back() == '\r') {
					line.pop_back();
				}
				lines.push_back(std::move(line));
			}
		}
	}

	// From the rule's first line to the one that holds its closing semicolon (outside quotes and
	// comments), or the first and last line numbers alone when the text is not known.
	std::vector<std::string> rule(const Rule& rule, uint32_t& endLine) const {
		endLine = rule.line;
		std::vector<std::string> out;
		if (rule.sourceFile >= files.size() || rule.line == 0 || rule.line > files[rule.sourceFile].size()) {
			return out;
		}
		const std::vector<std::string>& lines = files[rule.sourceFile];
		bool quoted = false;
		for (size_t i = rule.line - 1; i < lines.size(); ++i) {
			out.push_back(lines[i]);
			endLine = static_cast<uint32_t>(i + 1);
			if (endsRule(lines[i], quoted)) {
				break;
			}
		}
		return out;
	}

private:
	std::vector<std::vector<std::string>> files;

	static bool endsRule(const std::string& line, bool& quoted) {
		for (size_t i = 0; i < line.size(); ++i) {
			const char c = line[i];
			if (c == '\\') {
				++i;
			}
			else if (c == '"') {
				quoted = !quoted;
			}
			else if (!quoted && c == '#') {
				return false;
			}
			else if (!quoted && c == ';') {
				return true;
			}
		}
		return false;
	}
};

// The writer prints a test's body without its parentheses and with a blank after it.
std::string asWritten(std::string body) {
	while (!body.empty() && body.back() == ' ') {
		body.pop_back();
	}
	return "(" + body + ")";
}

Json counts(uint32_t matched, uint32_t failed, double time) {
	Json out = Json::object();
	out["matched"] = matched;
	out["failed"] = failed;
	out["time"] = time;
	return out;
}

Json readingTexts(const std::vector<U16String>& readings) {
	Json out = Json::array();
	for (const U16String& reading : readings) {
		out.push_back(utf8(reading));
	}
	return out;
}

}  // namespace

ProfileReport::ProfileReport(const Grammar& grammar, const GrammarApplicator& applicator, std::string grammarName)
  : grammar(grammar)
  , applicator(applicator)
  , grammarName(std::move(grammarName)) {
}

std::string ProfileReport::json() const {
	const SourceLines sources(grammar);
	const RuleExamples* examples = applicator.ruleExamples();
	// The writer prints tests as they read back; it only renames generated sets, which a profile leaves be.
	GrammarWriter writer(const_cast<Grammar&>(grammar), nullptr);
	StringOutput text;
	const double total = grammar.totalTime;

	Json rules = Json::array();
	Json neverRules = Json::array();
	// The numbered sections: as many as the grammar declares, or as its rules name.
	int32_t numbered = static_cast<int32_t>(grammar.sections.size());
	uint32_t rulesRun = 0;
	for (const Rule* rule : grammar.ruleByNumber) {
		if (!rule) {
			continue;
		}
		uint32_t endLine = 0;
		Json row = Json::object();
		row["number"] = rule->number;
		row["line"] = rule->line;
		std::vector<std::string> source = sources.rule(*rule, endLine);
		row["endLine"] = endLine;
		row["name"] = rule->name ? Json(utf8(rule->name)) : Json(nullptr);
		row["keyword"] = utf8(keywords[rule->type]);
		row["section"] = sectionName(rule->section);
		row.update(counts(rule->numMatch, rule->numFail, rule->totalTime));
		row["share"] = total > 0 ? rule->totalTime / total : 0.0;
		row["source"] = source;
		Json tests = Json::array();
		for (const ContextualTest* test : rule->tests) {
			writer.printContextualTest(text.file(), *test);
			Json t = Json::object();
			t["id"] = test->number;
			t["line"] = test->line;
			t["text"] = asWritten(text.take());
			t.update(counts(test->numMatch, test->numFail, test->totalTime));
			tests.push_back(std::move(t));
		}
		row["tests"] = std::move(tests);
		Json shown = Json::array();
		if (examples) {
			for (const RuleExample& example : examples->of(rule->number)) {
				shown.push_back({{"window", example.window},
				                 {"form", utf8(example.form)},
				                 {"before", readingTexts(example.before)},
				                 {"after", readingTexts(example.after)}});
			}
		}
		row["examples"] = std::move(shown);
		rules.push_back(std::move(row));
		numbered = std::max(numbered, rule->section + 1);
		if (rule->numMatch + rule->numFail > 0) {
			++rulesRun;
		}
		if (rule->numMatch == 0) {
			neverRules.push_back(rule->number);
		}
	}

	Json sets = Json::array();
	Json neverSets = Json::array();
	for (const Set* set : grammar.setsList) {
		if (!set) {
			continue;
		}
		Json row = {{"number", set->number}, {"name", utf8(set->name)}, {"line", set->line}};
		row.update(counts(set->numMatch, set->numFail, set->totalTime));
		sets.push_back(std::move(row));
		if (set->numMatch == 0) {
			neverSets.push_back(set->number);
		}
	}

	// Sections in the order they run: before, the numbered ones, after, then the null section.
	Json sections = Json::array();
	sections.push_back(sectionName(SECTION_BEFORE));
	for (int32_t section = 0; section < numbered; ++section) {
		sections.push_back(sectionName(section));
	}
	sections.push_back(sectionName(SECTION_AFTER));
	sections.push_back(sectionName(SECTION_NULL));

	Json data = Json::object();
	data["schema"] = 1;
	data["kind"] = "profile";
	data["generator"] = std::string("trx ") + version();
	data["grammar"] = grammarName;
	data["timeUnit"] = "ticks";
	data["summary"] = {{"cohorts", applicator.cohortCount},
	                   {"windows", applicator.windowCount},
	                   {"time", total},
	                   {"rules", rules.size()},
	                   {"rulesRun", rulesRun},
	                   {"rulesNeverMatched", neverRules.size()}};
	data["sections"] = std::move(sections);
	data["rules"] = std::move(rules);
	data["sets"] = std::move(sets);
	data["neverMatched"] = {{"rules", std::move(neverRules)}, {"sets", std::move(neverSets)}};
	// Invalid UTF-8 (a grammar read in another code page keeps none, but a source line might) is
	// replaced rather than refused: a profile should never fail over one byte.
	return data.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ProfileReport::page() const {
	return htmlPage(HtmlPageKind::Profile, json());
}

}  // namespace TRX
