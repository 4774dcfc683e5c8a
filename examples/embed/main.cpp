// SPDX-License-Identifier: LGPL-3.0-or-later
// The smallest complete host: loads a grammar held in a string and annotates a stream in memory.
#include <cstdio>

#include <trx.hpp>

// Loads a one-rule grammar from a string, runs it over a four-cohort stream in memory and prints
// the traced result; the rule is aimed at the V reading of dog, which follows a cohort whose only
// reading is DET.
const char* const grammarText = R"(DELIMITERS = "<.>" ;
LIST DET = DET ;
LIST V = V ;
SECTION
REMOVE V IF (-1C DET) ;
)";

const char* const stream = "\"<the>\"\n\t\"the\" DET\n\"<dog>\"\n\t\"dog\" N SG\n\t\"dog\" V PRES\n"
                           "\"<barks>\"\n\t\"bark\" V PRES SG3\n\"<.>\"\n\t\".\" PUNCT\n";

int main() {
	std::printf("TRX %s\n", TRX::version());
	// Stands outside the try block because the catch clause still prints what was written to it.
	TRX::StringOutput messages;
	try {
		TRX::Grammar grammar;
		if (TRX::GrammarLoader(messages.file()).loadString(grammar, grammarText) != 0) {
			std::fputs(messages.str().c_str(), stderr);
			return 1;
		}
		TRX::GrammarApplicator applicator(messages.file());
		applicator.trace = true;
		applicator.setGrammar(&grammar);
		TRX::StringInput input(stream);
		TRX::StringOutput output;
		applicator.runGrammarOnText(input, output.file());
		std::fputs(output.str().c_str(), stdout);
	}
	catch (const TRX::Error& error) {
		std::fputs(messages.str().c_str(), stderr);
		std::fputs(error.what(), stderr);
		return error.status();
	}
	return 0;
}
