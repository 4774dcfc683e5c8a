// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/GrammarLoader.hpp"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>

#include "base/Error.hpp"
#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX {

namespace {

constexpr char BINARY_MAGIC[] = {'T', 'R', 'X', 'B'};

bool isBinaryGrammarFile(const char* path) {
	char head[sizeof(BINARY_MAGIC)] = {};
	FILE* file = path ? std::fopen(path, "rb") : nullptr;
	if (file == nullptr) {
		return false;  // the textual reader reports the missing file
	}
	size_t got = std::fread(head, 1, sizeof(head), file);
	std::fclose(file);
	return isBinaryGrammar(std::string_view(head, got));
}

// The text in UTF-16 between the textual reader's zero paddings, without a leading byte-order
// mark: the buffer the reader would have made of a file with these bytes.
std::vector<UChar> paddedText(std::string_view bytes, const char* codepage) {
	if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
		fail("Error: Grammar of %u MiB is too large to read from memory!\n", static_cast<uint32_t>(bytes.size() >> 20));
	}
	UErrorCode status = U_ZERO_ERROR;
	std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(codepage, &status), &ucnv_close);
	if (U_FAILURE(status)) {
		fail("Error: Cannot read the grammar in code page %s!\n", codepage ? codepage : "(default)");
	}
	const auto size = static_cast<int32_t>(bytes.size());
	int32_t length = ucnv_toUChars(converter.get(), nullptr, 0, bytes.data(), size, &status);
	std::vector<UChar> buffer(TextualParser::PAD_BEFORE + static_cast<size_t>(length) + TextualParser::PAD_AFTER, 0);
	status = U_ZERO_ERROR;
	UChar* text = buffer.data() + TextualParser::PAD_BEFORE;
	ucnv_toUChars(converter.get(), text, length, bytes.data(), size, &status);
	if (U_FAILURE(status)) {
		fail("Error: Cannot convert the grammar from code page %s to UTF-16!\n", codepage ? codepage : "(default)");
	}
	if (length > 0 && text[0] == 0xFEFF) {
		buffer.erase(buffer.begin() + TextualParser::PAD_BEFORE);
	}
	return buffer;
}

}  // namespace

bool isBinaryGrammar(std::string_view bytes) {
	return bytes.size() >= sizeof(BINARY_MAGIC) && std::memcmp(bytes.data(), BINARY_MAGIC, sizeof(BINARY_MAGIC)) == 0;
}

GrammarLoader::GrammarLoader(UFILE* messages)
  : messages(messages) {
}

int GrammarLoader::loadFile(Grammar& grammar, const char* path) const {
	grammar.uxStderr = messages;
	grammar.verbosityLevel = verbosity;
	std::unique_ptr<IGrammarParser> reader;
	if (isBinaryGrammarFile(path)) {
		reader = std::make_unique<BinaryGrammar>(grammar, messages);
	}
	else {
		reader = std::make_unique<TextualParser>(grammar, messages);
	}
	reader->setCompatible(compatible);
	reader->setVerbosity(verbosity);
	return finish(grammar, reader->parse_grammar_from_file(path, locale, codepage));
}

int GrammarLoader::loadString(Grammar& grammar, std::string_view bytes, const char* path) const {
	grammar.uxStderr = messages;
	grammar.verbosityLevel = verbosity;
	grammar.grammarSize = bytes.size();
	int errors = isBinaryGrammar(bytes) ? loadBinary(grammar, bytes) : loadText(grammar, bytes, path);
	return finish(grammar, errors);
}

int GrammarLoader::loadText(Grammar& grammar, std::string_view bytes, const char* path) const {
	std::vector<UChar> buffer = paddedText(bytes, codepage);
	TextualParser parser(grammar, messages);
	parser.setCompatible(compatible);
	parser.setVerbosity(verbosity);
	// INCLUDEd files are read with the same settings as a file named on the command line.
	parser.filename = path;
	parser.locale = locale;
	parser.codepage = codepage;
	parser.prepareGrammar();
	parser.parseFromUChar(buffer.data() + TextualParser::PAD_BEFORE, path);
	parser.finishGrammar();
	return static_cast<int>(parser.errorCount);
}

int GrammarLoader::loadBinary(Grammar& grammar, std::string_view bytes) const {
	BinaryGrammar reader(grammar, messages);
	BinaryGrammar::Input input;
	input.data = reinterpret_cast<const uint8_t*>(bytes.data());
	input.size = bytes.size();
	reader.readBinaryGrammarOrThrow(input);
	return 0;
}

int GrammarLoader::finish(Grammar& grammar, int errors) const {
	if (errors == 0) {
		grammar.reindex(reportUnusedSets);
	}
	return errors;
}

}  // namespace TRX
