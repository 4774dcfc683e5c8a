// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/IGrammarParser.hpp"

#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX {

std::unique_ptr<IGrammarParser> IGrammarParser::forFile(Grammar& grammar, UFILE* errors, const std::string& path) {
	GrammarFile file = GrammarFile::read(path);
	std::unique_ptr<IGrammarParser> parser;
	if (BinaryGrammar::isBinary(file.bytes)) {
		parser = std::make_unique<BinaryGrammar>(grammar, errors);
	}
	else {
		parser = std::make_unique<TextualParser>(grammar, errors);
	}
	parser->preread = std::move(file);
	return parser;
}

GrammarFile IGrammarParser::takeFile(const char* path) {
	if (preread && path != nullptr && preread->path == path) {
		GrammarFile file = std::move(*preread);
		preread.reset();
		return file;
	}
	return GrammarFile::read(path);
}

}  // namespace TRX
