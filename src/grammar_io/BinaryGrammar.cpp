// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/BinaryGrammar.hpp"

#include <sys/stat.h>

#include "base/TRXQuit.hpp"

namespace TRX {

BinaryGrammar::BinaryGrammar(Grammar& grammar, UFILE* ux_stderr)
  : ux_stderr(ux_stderr)
  , grammar(&grammar) {
}

void BinaryGrammar::setCompatible(bool) {
}

void BinaryGrammar::setVerbosity(uint32_t) {
}

int BinaryGrammar::parse_grammar_from_file(const char* filename, const char*, const char*) {
	if (grammar == nullptr) {
		u_fprintf(ux_stderr, "Error: Cannot parse into nothing - hint: call setResult() before trying.\n");
		u_fflush(ux_stderr);
		TRXQuit(1);
	}
	struct stat info {};
	int err = stat(filename, &info);
	if (err != 0) {
		u_fprintf(ux_stderr, "Error: Cannot stat %s due to error %d - bailing out!\n", filename, err);
		u_fflush(ux_stderr);
		TRXQuit(1);
	}
	grammar->grammarSize = static_cast<uint64_t>(info.st_size);

	FILE* input = fopen(filename, "rb");
	if (input == nullptr) {
		u_fprintf(ux_stderr, "Error: Error opening %s for reading!\n", filename);
		u_fflush(ux_stderr);
		TRXQuit(1);
	}
	int result = readBinaryGrammar(input);
	// The whole file is in memory by now, so the handle is not kept open for the life of the process.
	fclose(input);
	return result;
}

}  // namespace TRX
