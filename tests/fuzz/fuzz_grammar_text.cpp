// SPDX-License-Identifier: LGPL-3.0-or-later
// Grammar text from the fuzzer's bytes: read it, and when it reads cleanly, index it, write it back
// as text and as a binary grammar, read the binary form again, and apply it to a small stream.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz_support.hpp"
#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/GrammarWriter.hpp"

using namespace TRX;

namespace {

// A grammar the library itself compiled must read back; a refusal here is a writer or reader bug.
void roundTripBinary(Grammar& grammar) {
	char* bytes = nullptr;
	size_t size = 0;
	FILE* out = open_memstream(&bytes, &size);
	{
		BinaryGrammar writer(grammar, fuzz::sink());
		writer.writeBinaryGrammar(out);
	}
	fclose(out);
	std::unique_ptr<char, decltype(&free)> owned(bytes, &free);

	Grammar copy;
	copy.uxStderr = fuzz::sink();
	copy.uxStdout = fuzz::sink();
	BinaryGrammar reader(copy, fuzz::sink());
	BinaryGrammar::Input in;
	in.data = reinterpret_cast<const uint8_t*>(bytes);
	in.size = size;
	try {
		reader.readBinaryGrammarOrThrow(in);
	}
	catch (const Error& error) {
		fprintf(stderr, "compiled grammar does not read back: %s", error.what());
		abort();
	}
	copy.reindex();
}

// Reads the text and, when it reads cleanly, indexes it and writes it back both ways; tells
// whether to apply it.
bool readAndWrite(const U16String& text, Grammar& grammar) {
	if (fuzz::parseGrammarText(text, grammar) != 0) {
		return false;
	}
	grammar.reindex();
	roundTripBinary(grammar);
	GrammarWriter writer(grammar, fuzz::sink());
	writer.writeGrammar(fuzz::sink());
	return fuzz::mayApply(grammar);
}

fuzz::Outcome runOne(const U16String& text) {
	Grammar grammar;
	grammar.uxStderr = fuzz::sink();
	grammar.uxStdout = fuzz::sink();
	try {
		if (!readAndWrite(text, grammar)) {
			return fuzz::Outcome::Completed;
		}
	}
	catch (const Error& error) {
		fuzz::showFatal(error);
		return fuzz::Outcome::FatalReading;
	}
	return fuzz::applyToSample(grammar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	if (fuzz::mentionsInclude(data, size)) {
		return 0;
	}
	fuzz::LeakCheck leaks;
	fuzz::Outcome outcome = fuzz::Outcome::Completed;
	{
		U16String text = fuzz::fromUtf8(data, size);
		if (text.empty() || text[0] == 0) {
			return 0;
		}
		outcome = runOne(text);
	}
	leaks.finish(outcome);
	return 0;
}
