// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <memory>
#include <optional>

#include "MessageOutput.hpp"
#include "Options.hpp"
#include "OutputFile.hpp"
#include "TextOutput.hpp"
#include "trx.hpp"

namespace trxcmd {

// The standard streams of one run of the command.
struct Streams {
	MessageOutput messages;
	OutputFile standardOutput{STANDARD_STREAM};
	// Reports on standard output (--unused-sets, --print -, --profile -), always UTF-8.
	std::optional<TextOutput> reports{std::in_place, standardOutput, "UTF-8", false};

	UFILE* err() const {
		return messages.get();
	}
	UFILE* out() const {
		return reports->get();
	}
	// Hands on everything written to standard output and closes it; throws when any of it was lost.
	void close();
};

// Loads and indexes the grammar named on the command line. Returns null, after the
// reader's messages, when the grammar has errors.
std::unique_ptr<TRX::Grammar> loadGrammar(const Options& opts, Streams& streams);

// Applies the grammar to the stream the options name; returns the exit status.
int applyGrammar(const Options& opts, Streams& streams, TRX::Grammar& grammar);

// Writes the grammar in binary form to a file; returns the exit status.
int compileGrammar(const std::string& path, TRX::Grammar& grammar, Streams& streams);

// Writes the grammar as text to a file, STANDARD_STREAM meaning standard output; returns the exit status.
int printGrammar(const std::string& path, TRX::Grammar& grammar, Streams& streams, bool statistics);

}  // namespace trxcmd
