// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/BinaryGrammar.hpp"

#include <cstring>

#include "base/Error.hpp"

namespace TRX {

// Recognises a binary grammar by its leading bytes and hands the file's contents to the reader,
// turning a thrown Error into a message that names the file. The compatibility and verbosity
// settings are accepted but have no effect.
BinaryGrammar::BinaryGrammar(Grammar& grammar, UFILE* ux_stderr)
  : ux_stderr(ux_stderr)
  , grammar(&grammar) {
}

void BinaryGrammar::setCompatible(bool) {
}

void BinaryGrammar::setVerbosity(uint32_t) {
}

void BinaryGrammar::setMessageFormat(MessageFormat format) {
	grammar->messages.format = format;
}

bool BinaryGrammar::isBinary(std::string_view bytes) {
	// The size is tested first so that memcmp stays inside the view: three bytes give false
	// without being compared.
	return bytes.size() >= sizeof(BINARY_MAGIC) && std::memcmp(bytes.data(), BINARY_MAGIC, sizeof(BINARY_MAGIC)) == 0;
}

int BinaryGrammar::parseGrammarFile(const GrammarFile& file, const char*, const char*) {
	if (grammar == nullptr) {
		fail("Error: Cannot parse into nothing - hint: call setResult() before trying.\n");
	}
	grammar->grammarSize = file.bytes.size();
	grammar->messages.file = file.path;
	Input in;
	in.data = reinterpret_cast<const uint8_t*>(file.bytes.data());
	in.size = file.bytes.size();
	try {
		readBinaryGrammarOrThrow(in);
	}
	catch (const Error& error) {
		// A binary grammar has no lines; the message names the file alone.
		grammar->messages.failWith(0, error);
	}
	return 0;
}

}  // namespace TRX
