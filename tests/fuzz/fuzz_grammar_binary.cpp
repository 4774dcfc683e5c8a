// SPDX-License-Identifier: LGPL-3.0-or-later
// A binary grammar from the fuzzer's bytes: read it from memory, and when it is accepted, index it
// and apply it to a small stream, as `trx -g compiled.bin` would.

#include "fuzz_support.hpp"
#include "grammar_io/BinaryGrammar.hpp"

using namespace TRX;

namespace {

fuzz::Outcome runOne(const uint8_t* data, size_t size) {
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
	}
	catch (const Error& error) {
		fuzz::showFatal(error);
		return fuzz::Outcome::FatalReading;
	}
	if (!fuzz::mayApply(grammar)) {
		return fuzz::Outcome::Completed;
	}
	return fuzz::applyToSample(grammar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::LeakCheck leaks;
	const fuzz::Outcome outcome = runOne(data, size);
	leaks.finish(outcome);
	return 0;
}
