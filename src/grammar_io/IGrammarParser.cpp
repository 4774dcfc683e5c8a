// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/IGrammarParser.hpp"

#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX {

// Reads a file whole before parsing it, and chooses the reader by content, not by file name: bytes
// that BinaryGrammar does not recognise as its own go to TextualParser, whatever they are.
int IGrammarParser::parse_grammar_from_file(const char* filename, const char* locale, const char* codepage) {
	return parseGrammarFile(GrammarFile::read(filename), locale, codepage);
}

std::unique_ptr<IGrammarParser> IGrammarParser::forBytes(Grammar& grammar, UFILE* errors, std::string_view bytes) {
	if (BinaryGrammar::isBinary(bytes)) {
		return std::make_unique<BinaryGrammar>(grammar, errors);
	}
	return std::make_unique<TextualParser>(grammar, errors);
}

}  // namespace TRX
