// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/GrammarArgs.hpp"

#include <charconv>
#include <string>

#include <unicode/unistr.h>

#include "base/Error.hpp"

namespace TRX {

namespace {

using S = ApplicatorSettings;

// Turns the option words stored in a grammar into applicator settings, driven by one table that
// pairs each option name with a pointer to the member it sets. takeGrammarArgs looks names up in
// the table and writes through the pointer, while settingName searches it the other way, from
// member to name. Each row leaves one of its two pointers null, and that tells a flag from a
// number.
constexpr GrammarSetting SETTINGS[] = {
	{"always-span", &S::alwaysSpan, nullptr},
	{"no-mappings", &S::noMappings, nullptr},
	{"no-corrections", &S::noCorrections, nullptr},
	{"no-before-sections", &S::noBeforeSections, nullptr},
	{"no-sections", &S::noSections, nullptr},
	{"no-after-sections", &S::noAfterSections, nullptr},
	{"no-made-up-readings", &S::noMadeUpReadings, nullptr},
	{"no-pass-origin", &S::noPassOrigin, nullptr},
	{"unsafe", &S::unsafe, nullptr},
	{"show-end-tags", &S::showEndTags, nullptr},
	{"unicode-tags", &S::unicodeTags, nullptr},
	{"unique-tags", &S::uniqueTags, nullptr},
	{"keep-input-dependency-tags", &S::keepInputDependencyTags, nullptr},
	{"allow-dependency-loops", &S::allowDependencyLoops, nullptr},
	{"no-dependency-crossing", &S::noDependencyCrossing, nullptr},
	{"dep-delimit", nullptr, &S::depDelimit},
	{"num-windows", nullptr, &S::numWindows},
	{"soft-limit", nullptr, &S::softLimit},
	{"hard-limit", nullptr, &S::hardLimit},
	{"section-max-count", nullptr, &S::sectionMaxCount},
};

std::string toUtf8(const U16String& text) {
	std::string out;
	icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
	return out;
}

const GrammarSetting* settingNamed(const std::string& name) {
	for (const GrammarSetting& setting : SETTINGS) {
		if (name == setting.name) {
			return &setting;
		}
	}
	return nullptr;
}

// from_chars takes no sign or leading space for an unsigned type and reports overflow as an error.
// Requiring stop to reach the end also refuses trailing text, so "12x" fails although 12 was read.
bool parseNumber(const std::string& text, uint32_t& out) {
	const char* end = text.data() + text.size();
	auto [stop, error] = std::from_chars(text.data(), end, out);
	return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

std::span<const GrammarSetting> grammarSettings() {
	return SETTINGS;
}

// A field without a row, such as trace, ends in fail.
const char* settingName(bool S::*flag) {
	for (const GrammarSetting& setting : SETTINGS) {
		if (setting.flag == flag) {
			return setting.name;
		}
	}
	fail("Error: No grammar setting for this flag!\n");
}

const char* settingName(std::optional<uint32_t> S::*number) {
	for (const GrammarSetting& setting : SETTINGS) {
		if (setting.number == number) {
			return setting.name;
		}
	}
	fail("Error: No grammar setting for this number!\n");
}

void takeGrammarArgs(const Grammar& grammar, ApplicatorSettings& settings) {
	const std::vector<GrammarArg>& args = grammar.commandArgs;
	for (size_t i = 0; i < args.size(); ++i) {
		const uint32_t line = args[i].line;
		const std::string word = toUtf8(args[i].word);
		const size_t equals = word.find('=');
		// For "--num-windows=4" equals is 13, so 11 characters are taken: "num-windows". Without
		// '=' the count is huge and substr stops at the end of the word. A word without the dashes
		// gives an empty name, which matches no row.
		const std::string name = word.compare(0, 2, "--") == 0 ? word.substr(2, equals - 2) : std::string();
		const GrammarSetting* setting = settingNamed(name);
		if (setting == nullptr) {
			grammar.messages.fail(line, "Error: CMDARGS on line %u: %s is not an option a grammar may give!\n", line,
			                      word.c_str());
		}
		if (setting->flag != nullptr) {
			if (equals != std::string::npos) {
				grammar.messages.fail(line, "Error: CMDARGS on line %u: --%s takes no value!\n", line, setting->name);
			}
			settings.*setting->flag = true;
			continue;
		}
		std::string value;
		if (equals != std::string::npos) {
			value = word.substr(equals + 1);
		}
		else if (i + 1 < args.size()) {
			// The next word is consumed whatever it looks like, so "--soft-limit --unsafe" fails
			// on the number "--unsafe". With no word left, value stays empty and parseNumber
			// refuses it.
			value = toUtf8(args[++i].word);
		}
		uint32_t n = 0;
		if (!parseNumber(value, n)) {
			grammar.messages.fail(line, "Error: CMDARGS on line %u: --%s needs a whole non-negative number, not '%s'!\n",
			                      line, setting->name, value.c_str());
		}
		std::optional<uint32_t>& field = settings.*setting->number;
		// This also makes the first of repeated options win: 4 then 6 leaves 4.
		if (!field) {
			field = n;
		}
	}
}

}  // namespace TRX
