// SPDX-License-Identifier: LGPL-3.0-or-later
// Grammar text from the fuzzer's bytes: read it, and when it reads cleanly, index it, write it back
// as text and as a binary grammar, read the binary form again, and apply it to a small stream.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/Error.hpp"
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

// Returns whether the input ended in a fatal error.
bool runOne(const U16String& text) {
	Grammar grammar;
	grammar.uxStderr = fuzz::sink();
	grammar.uxStdout = fuzz::sink();
	try {
		if (fuzz::parseGrammarText(text, grammar) != 0) {
			return false;
		}
		grammar.reindex();
		roundTripBinary(grammar);
		{
			GrammarWriter writer(grammar, fuzz::sink());
			writer.writeGrammar(fuzz::sink());
		}
		if (!fuzz::runsExternals(grammar)) {
			// Rules that undo each other make a section run forever; the cap keeps such grammars cheap.
			static const U16String stream = fuzz::fromUtf8(reinterpret_cast<const uint8_t*>(fuzz::SAMPLE_STREAM),
			                                               strlen(fuzz::SAMPLE_STREAM));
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
	if (fuzz::mentionsInclude(data, size)) {
		return 0;
	}
	fuzz::LeakCheck leaks;
	bool quit = false;
	{
		U16String text = fuzz::fromUtf8(data, size);
		if (text.empty() || text[0] == 0) {
			return 0;
		}
		quit = runOne(text);
	}
	leaks.finish(quit);
	return 0;
}
