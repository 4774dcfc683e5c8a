// The trx command: loads a grammar and acts on it as the options say.
#include <cstdio>
#include <iostream>
#include <string>

#include "Options.hpp"

int main(int argc, char** argv) {
	trxcmd::Options opts;
	std::string error;
	if (!trxcmd::parseOptions(argc, argv, opts, error)) {
		std::cerr << "trx: " << error << " (see trx --help)\n";
		return 2;
	}
	switch (opts.action) {
	case trxcmd::Action::Help:
		std::fputs(trxcmd::helpText(), stdout);
		return 0;
	case trxcmd::Action::Version:
		std::printf("trx %s\n", TRX_VERSION);
		return 0;
	default:
		std::cerr << "trx: this build cannot load grammars yet\n";
		return 1;
	}
}
