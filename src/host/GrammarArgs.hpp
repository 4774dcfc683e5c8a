// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "grammar/Grammar.hpp"
#include "host/ApplicatorSettings.hpp"

namespace TRX {

// A setting a grammar may give in a CMDARGS statement, under the name of the command's option that sets it: one
// that changes how the grammar is applied, never one that reads or writes a file. Exactly one field is set.
struct GrammarSetting {
	const char* name;
	bool ApplicatorSettings::*flag;
	std::optional<uint32_t> ApplicatorSettings::*number;
};

// Every setting a grammar may give; the command's option table takes these options' names from here.
std::span<const GrammarSetting> grammarSettings();
// The name of the option that sets the field; the field must be one of grammarSettings.
const char* settingName(bool ApplicatorSettings::*flag);
const char* settingName(std::optional<uint32_t> ApplicatorSettings::*number);

// Reads the grammar's CMDARGS words (--name, --name N, --name=N) into the settings: a flag is switched on, a number
// is set where the settings hold none yet, so that what the host was told itself wins. Throws Error naming the
// line for an option that is not one of grammarSettings or for a number that is missing or malformed.
void takeGrammarArgs(const Grammar& grammar, ApplicatorSettings& settings);

}  // namespace TRX
