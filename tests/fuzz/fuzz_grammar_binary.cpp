// SPDX-License-Identifier: LGPL-3.0-or-later
// A binary grammar from the fuzzer's bytes: read it from memory, and when it is accepted, index it
// and apply it to a small stream, as `trx -g compiled.bin` would.

#include <cstring>

#include "base/Error.hpp"
#include "fuzz_support.hpp"
#include "grammar_io/BinaryGrammar.hpp"

using namespace TRX;

namespace {

// Returns whether the input ended in a fatal error.
bool runOne(const uint8_t* data, size_t size) {
	Grammar grammar;
	grammar.uxStderr = fuzz::sink();
	grammar.uxStdout = fuzz::sink();
	try {
		BinaryGrammar reader(grammar, fuzz::sink());
		BinaryGrammar::Input in;
		in.data = data;
		in.size = size;
		reader.readBinaryGrammarOrThrow(in);
		grammar.reindex();
		if (!fuzz::runsExternals(grammar)) {
			static const U16String stream = fuzz::fromUtf8(reinterpret_cast<const uint8_t*>(fuzz::SAMPLE_STREAM),
			                                               strlen(fuzz::SAMPLE_STREAM));
			// As for text grammars: rules that undo each other would otherwise run a section forever.
			fuzz::applyGrammar(grammar, stream, 20);
		}
	}
	catch (const Error&) {
		return true;
	}
	return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::LeakCheck leaks;
	const bool quit = runOne(data, size);
	leaks.finish(quit);
	return 0;
}
