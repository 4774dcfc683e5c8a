// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/BinaryGrammar.hpp"

#include <sys/stat.h>

#include "base/Error.hpp"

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
		fail("Error: Cannot parse into nothing - hint: call setResult() before trying.\n");
	}
	struct stat info {};
	int err = stat(filename, &info);
	if (err != 0) {
		fail("Error: Cannot stat %s due to error %d - bailing out!\n", filename, err);
	}
	grammar->grammarSize = static_cast<uint64_t>(info.st_size);

	FILE* input = fopen(filename, "rb");
	if (input == nullptr) {
		fail("Error: Error opening %s for reading!\n", filename);
	}
	int result = readBinaryGrammar(input);
	// The whole file is in memory by now, so the handle is not kept open for the life of the process.
	fclose(input);
	return result;
}

}  // namespace TRX
