// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/IGrammarParser.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

const char* const kGrammar = "DELIMITERS = \"<.>\" ;\nLIST N = n ;\nSELECT N ;\nREMOVE (v) ;\n";

std::string compiled(const std::string& text) {
	auto out = parseGrammar(text);
	EXPECT_EQ(out.errors, 0) << out.messages;
	out.grammar->reindex();
	FILE* file = tmpfile();
	BinaryGrammar writer(*out.grammar, nullptr);
	writer.writeBinaryGrammar(file);
	std::string bytes;
	rewind(file);
	char chunk[4096];
	for (size_t got; (got = fread(chunk, 1, sizeof(chunk), file)) > 0;) {
		bytes.append(chunk, got);
	}
	fclose(file);
	return bytes;
}

struct Loaded {
	Grammar grammar;
	std::unique_ptr<IGrammarParser> parser;
	int errors = -1;
};

// Loads the way the command does: one read of the file, which picks the reader.
void load(Loaded& loaded, const std::string& path) {
	loaded.parser = IGrammarParser::forFile(loaded.grammar, nullptr, path);
	loaded.errors = loaded.parser->parse_grammar_from_file(path.c_str(), nullptr, "UTF-8");
}

TEST(IGrammarParserForFile, TheFirstBytesPickTheReader) {
	ParseHarness h;
	Loaded text;
	load(text, h.writeFile("g.trx", kGrammar));
	EXPECT_NE(dynamic_cast<TextualParser*>(text.parser.get()), nullptr);
	EXPECT_EQ(text.errors, 0);
	EXPECT_EQ(text.grammar.ruleByNumber.size(), 2u);

	Loaded binary;
	load(binary, h.writeFile("g.bin", compiled(kGrammar)));
	EXPECT_NE(dynamic_cast<BinaryGrammar*>(binary.parser.get()), nullptr);
	EXPECT_TRUE(binary.grammar.isBinary);
	EXPECT_EQ(binary.grammar.ruleByNumber.size(), 2u);
}

// A pipe cannot be read twice: both forms must come whole through one read.
TEST(IGrammarParserForFile, BothFormsReadFromAPipe) {
	{
		PipeWriter pipe(kGrammar);
		Loaded text;
		load(text, pipe.path());
		EXPECT_EQ(text.errors, 0);
		EXPECT_EQ(text.grammar.ruleByNumber.size(), 2u);
		EXPECT_EQ(text.grammar.grammarSize, std::string(kGrammar).size());
	}
	PipeWriter pipe(compiled(kGrammar));
	Loaded binary;
	load(binary, pipe.path());
	EXPECT_TRUE(binary.grammar.isBinary);
	EXPECT_EQ(binary.grammar.ruleByNumber.size(), 2u);
}

TEST(IGrammarParserForFile, AnotherFileIsReadAfresh) {
	ParseHarness h;
	Grammar grammar;
	auto parser = IGrammarParser::forFile(grammar, nullptr, h.writeFile("first.trx", "LIST A = a ;\n"));
	std::string second = h.writeFile("second.trx", kGrammar);
	EXPECT_EQ(parser->parse_grammar_from_file(second.c_str(), nullptr, "UTF-8"), 0);
	EXPECT_EQ(grammar.ruleByNumber.size(), 2u);
}

TEST(IGrammarParserForFile, AMissingFileFailsBeforeAnyReaderIsMade) {
	ParseHarness h;
	Grammar grammar;
	EXPECT_FATAL_TEXT(IGrammarParser::forFile(grammar, nullptr, h.path("none.trx")),
	                  "Error: Cannot stat " + h.path("none.trx") + ": No such file or directory - bailing out!\n");
}

}  // namespace
}  // namespace TRX::test
