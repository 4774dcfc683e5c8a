// SPDX-License-Identifier: LGPL-3.0-or-later
// The trx command: loads a grammar and acts on it as the options say.
#include <cstdio>
#include <iostream>
#include <string>

#include "Options.hpp"
#include "Session.hpp"

namespace {

// Loads the grammar and does what the options ask of it; returns the exit status.
int run(const trxcmd::Options& opts, trxcmd::Streams& streams) {
	auto grammar = trxcmd::loadGrammar(opts, streams);
	if (!grammar) {
		return 1;
	}
	switch (opts.action) {
	case trxcmd::Action::Check:
		return 0;
	case trxcmd::Action::Compile:
		return trxcmd::compileGrammar(opts.actionFile, *grammar, streams);
	case trxcmd::Action::Print:
		return trxcmd::printGrammar(opts.actionFile, *grammar, streams, false);
	case trxcmd::Action::Profile: {
		// The profile is the grammar written as text, which a binary grammar cannot give.
		if (grammar->isBinary) {
			std::cerr << "trx: --profile needs the textual grammar; " << opts.grammar << " is binary\n";
			return 1;
		}
		int status = trxcmd::applyGrammar(opts, streams, *grammar);
		return status ? status : trxcmd::printGrammar(opts.actionFile, *grammar, streams, true);
	}
	default:
		return trxcmd::applyGrammar(opts, streams, *grammar);
	}
}

}  // namespace

int main(int argc, char** argv) {
	trxcmd::Options opts;
	std::string error;
	if (!trxcmd::parseOptions(argc, argv, opts, error)) {
		std::cerr << "trx: " << error << " (see trx --help)\n";
		return 2;
	}
	if (opts.action == trxcmd::Action::Help) {
		std::fputs(trxcmd::helpText(), stdout);
		return 0;
	}
	if (opts.action == trxcmd::Action::Version) {
		std::printf("trx %s\n", TRX::version());
		return 0;
	}

	trxcmd::Streams streams;
	try {
		return run(opts, streams);
	}
	catch (const TRX::Error& error) {
		// Whatever the library wrote before it gave up comes first, then the reason it gave up.
		u_fflush(streams.err);
		std::fputs(error.what(), stderr);
		return error.status();
	}
}
