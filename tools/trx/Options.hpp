// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/ApplicatorSettings.hpp"

namespace trxcmd {

// What the command does once the grammar is loaded.
enum class Action { Apply, Check, Compile, Print, Profile, Help, Version };

// Whether the progress line is drawn; by default only where a person watches it.
enum class ProgressMode { Auto, On, Off };

// The name that stands for standard input or standard output wherever a file is named.
inline constexpr const char* STANDARD_STREAM = "-";

// Everything the command line can say; defaults are those of the library.
struct Options {
	Action action = Action::Apply;
	std::string helpFormat;  // --help=FORMAT
	std::string grammar;
	std::string actionFile;  // target of --compile, --print or --profile
	bool unusedSets = false;
	bool dumpHashes = false;

	// grammar reading
	std::string codepage;
	std::string locale;
	bool compat = false;
	uint32_t verbosity = 0;
	bool gnuMessages = false;  // --message-format=gnu

	// applying; -v sets the applicator's verbosity too
	TRX::ApplicatorSettings applying;

	// stream
	std::vector<std::string> inputs;  // -I and the arguments, in order; none means standard input
	std::string output = STANDARD_STREAM;
	std::string inputCodepage;
	std::string outputCodepage;
	bool replaceInvalid = false;
	bool quiet = false;
	std::string profileHtml;  // --profile-html FILE; empty: none
	ProgressMode progress = ProgressMode::Auto;

	// Whether the action reads the cohort stream.
	bool readsStream() const {
		return action == Action::Apply || action == Action::Profile;
	}
	// The files the stream is read from, STANDARD_STREAM for standard input.
	std::vector<std::string> streamInputs() const {
		return inputs.empty() ? std::vector<std::string>{STANDARD_STREAM} : inputs;
	}
};

// Parses argv; on a usage error sets `error` to a one-line message and returns false.
bool parseOptions(int argc, char** argv, Options& opts, std::string& error);

// Parses "1,3" or "1-3" (or a mix, "1,4-6") into numbers; false on anything else.
bool parseNumberList(const std::string& text, std::vector<uint32_t>& out);

// Parses a whole non-negative decimal number that fits 32 bits.
bool parseUnsigned(const std::string& text, uint32_t& out);

}  // namespace trxcmd
