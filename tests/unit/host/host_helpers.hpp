// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// Reads the files the host helper tests start from, and turns grammars back into bytes to compare.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "grammar/Grammar.hpp"
#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/GrammarWriter.hpp"
#include "host/StringOutput.hpp"

namespace TRX::test {

inline std::string readBytes(const std::string& path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

// A file of an end-to-end case (tests/cases/<name>/<file>).
inline std::string casePath(const std::string& name, const std::string& file) {
	const char* data = std::getenv("TRX_TEST_DATA");
	return std::string(data ? data : "tests") + "/cases/" + name + "/" + file;
}

// The grammar as the text writer prints it: two grammars read from the same source print the same.
inline std::string writtenGrammar(Grammar& grammar) {
	StringOutput messages;
	StringOutput text;
	GrammarWriter writer(grammar, messages.file());
	writer.writeGrammar(text.file());
	return text.str();
}

inline std::string compiledGrammar(Grammar& grammar) {
	char* bytes = nullptr;
	size_t size = 0;
	FILE* stream = open_memstream(&bytes, &size);
	StringOutput messages;
	BinaryGrammar writer(grammar, messages.file());
	writer.writeBinaryGrammar(stream);
	std::fclose(stream);
	std::string compiled(bytes, size);
	std::free(bytes);
	return compiled;
}

}  // namespace TRX::test
