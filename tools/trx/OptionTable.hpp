// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Options.hpp"

namespace trxcmd {

// The headings under which --help, the manual page and docs/command.md list the options.
enum class OptionGroup { Actions, GrammarReading, Applying, Stream, Other };

enum class OptionArg { None, Required, Optional };

// One option of the command: how it is written, the line --help and the manual page give it, and
// what it does to the options. The parser, the help and the manual page are all made from these
// rows, so a new option is one new row.
struct OptionSpec {
	const char* name;    // the long form, without the dashes
	char letter;         // the one-letter form, or 0
	OptionArg arg;
	const char* value;   // the placeholder of the value (FILE, N, LIST, NAME), "" when it takes none
	OptionGroup group;
	const char* help;
	// Sets what the option says; on a bad value, sets the message and returns false.
	std::function<bool(Options& opts, const char* value, std::string& error)> apply;
};

// Every option, in the order of the help text.
const std::vector<OptionSpec>& optionTable();

// The heading of a group, as --help, the manual page and docs/command.md write it.
const char* groupTitle(OptionGroup group);

// "-t, --trace", "--print FILE", "-v, --verbose[=N]": the option as the help writes it.
std::string optionSynopsis(const OptionSpec& spec);

}  // namespace trxcmd
