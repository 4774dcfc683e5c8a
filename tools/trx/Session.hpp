// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <memory>

#include <unicode/ustdio.h>

#include "Options.hpp"
#include "trx.hpp"

namespace trxcmd {

// The locale of every ICU file the command opens: it writes numbers as plain ASCII digits without
// grouping, so that the output reads back the same whatever LANG and LC_ALL say.
constexpr const char* NUMBER_LOCALE = "en_US_POSIX";

// Closes an ICU file when its owner goes, also when the library gives up half-way.
struct UFileCloser {
	void operator()(UFILE* file) const {
		if (file) u_fclose(file);
	}
};
using UFilePtr = std::unique_ptr<UFILE, UFileCloser>;

// The ICU streams of one run of the command, closed at the end.
struct Streams {
	UFILE* err = nullptr;  // diagnostics, UTF-8 whatever the locale says
	UFILE* out = nullptr;  // standard output, UTF-8 (reports)
	Streams();
	~Streams();
	Streams(const Streams&) = delete;
	Streams& operator=(const Streams&) = delete;
};

// Loads and indexes the grammar named on the command line. Returns null, after the
// reader's messages, when the grammar has errors.
std::unique_ptr<TRX::Grammar> loadGrammar(const Options& opts, Streams& streams);

}  // namespace trxcmd

namespace trxcmd {

// Applies the grammar to the stream the options name; returns the exit status.
int applyGrammar(const Options& opts, Streams& streams, TRX::Grammar& grammar);

// Writes the grammar in binary form to a file; returns the exit status.
int compileGrammar(const std::string& path, TRX::Grammar& grammar, Streams& streams);

// Writes the grammar as text to a file, "-" meaning standard output; returns the exit status.
int printGrammar(const std::string& path, TRX::Grammar& grammar, Streams& streams, bool statistics);

}  // namespace trxcmd
