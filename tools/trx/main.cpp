// SPDX-License-Identifier: LGPL-3.0-or-later
// The trx command: loads a grammar and acts on it as the options say.
#include <cstdio>
#include <iostream>
#include <string>

#include "FileChecks.hpp"
#include "Help.hpp"
#include "Options.hpp"
#include "Session.hpp"
#include "SignalCleanup.hpp"

namespace {

// --help and --version, written like any other output: a failed write is an error.
int describe(const trxcmd::Options& opts, trxcmd::Streams& streams) {
	std::string text;
	if (opts.action == trxcmd::Action::Version) {
		text = std::string("trx ") + TRX::version() + "\n";
	}
	else {
		text = opts.helpFormat == "man" ? trxcmd::manPage(TRX::version()) : trxcmd::helpText();
	}
	std::fputs(text.c_str(), streams.standardOutput.stream());
	return 0;
}

// Loads the grammar and does what the options ask of it; returns the exit status.
int run(const trxcmd::Options& opts, trxcmd::Streams& streams) {
	if (opts.action == trxcmd::Action::Help || opts.action == trxcmd::Action::Version) {
		return describe(opts, streams);
	}
	trxcmd::checkFiles(opts);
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
	trxcmd::endChildrenOnFatalSignals();
	trxcmd::Streams streams;
	try {
		const int status = run(opts, streams);
		streams.close();
		return status;
	}
	catch (const TRX::Error& failure) {
		// Whatever the library wrote before it gave up comes first, then the reason it gave up.
		streams.messages.print(failure.what());
		return failure.status();
	}
}
