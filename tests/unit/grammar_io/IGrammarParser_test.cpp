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

// Loads the way the command does: the file read once, its first bytes picking the reader.
void load(Loaded& loaded, const std::string& path) {
	GrammarFile file = GrammarFile::read(path);
	loaded.parser = IGrammarParser::forBytes(loaded.grammar, nullptr, file.bytes);
	loaded.errors = loaded.parser->parseGrammarFile(file, nullptr, "UTF-8");
}

TEST(IGrammarParserForBytes, TheFirstBytesPickTheReader) {
	ParseHarness h;
	Loaded text;
	load(text, h.writeFile("g.trx", kGrammar));
	EXPECT_NE(dynamic_cast<TextualParser*>(text.parser.get()), nullptr);
	EXPECT_EQ(text.errors, 0);
	EXPECT_EQ(text.grammar.ruleByNumber.size(), 2u);

	Loaded binary;
	load(binary, h.writeFile("g.trx", compiled(kGrammar)));
	EXPECT_NE(dynamic_cast<BinaryGrammar*>(binary.parser.get()), nullptr);
	EXPECT_TRUE(binary.grammar.isBinary);
	EXPECT_EQ(binary.grammar.ruleByNumber.size(), 2u);

	Grammar grammar;
	EXPECT_NE(dynamic_cast<TextualParser*>(IGrammarParser::forBytes(grammar, nullptr, "TRX").get()), nullptr);
}

// A pipe cannot be read twice: both forms must come whole through one read.
TEST(IGrammarParserForBytes, BothFormsReadFromAPipe) {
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

// Bytes from memory are named as a file would be: in messages, and as the folder INCLUDEs are found in.
TEST(IGrammarParserForBytes, BytesFromMemoryTakeTheNameTheyAreGiven) {
	ParseHarness h;
	h.writeFile("sets.trx", "LIST N = n ;\n");
	Grammar grammar;
	TextualParser parser(grammar, nullptr);
	parser.setMessageFormat(MessageFormat::Gnu);
	GrammarFile file{h.path("main.trx"), "INCLUDE sets.trx ;\nSELECT N ;\nSELECT U ;\n"};
	EXPECT_FATAL_TEXT(parser.parseGrammarFile(file, nullptr, "UTF-8"),
	                  h.path("main.trx") + ":3: Error: Attempted to reference undefined set 'U' on line 3!\n");
}

}  // namespace
}  // namespace TRX::test
