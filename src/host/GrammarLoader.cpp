// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/GrammarLoader.hpp"

#include <memory>

#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/IGrammarParser.hpp"
#include "host/GrammarArgs.hpp"
#include "host/GrammarLoadError.hpp"
#include "host/MessageLines.hpp"
#include "host/StringOutput.hpp"

namespace TRX {

bool isBinaryGrammar(std::string_view bytes) {
	return BinaryGrammar::isBinary(bytes);
}

GrammarLoader::GrammarLoader(UFILE* messages)
  : messages(messages) {
}

int GrammarLoader::loadFile(Grammar& grammar, const char* path) const {
	// Read once, whatever the file is: a pipe cannot be opened a second time to look at its first bytes. The bytes
	// go before the grammar is indexed, which needs the memory more.
	const int errors = parse(grammar, GrammarFile::read(path));
	return finish(grammar, errors);
}

int GrammarLoader::loadString(Grammar& grammar, std::string_view bytes, const char* path) const {
	const int errors = parse(grammar, GrammarFile{path ? path : "", std::string(bytes)});
	return finish(grammar, errors);
}

template <typename Load>
std::vector<std::string> GrammarLoader::collecting(Grammar& grammar, Load load) const {
	StringOutput collected;
	GrammarLoader reader = *this;
	reader.messages = collected.file();
	int errors = 0;
	try {
		errors = load(reader);
	}
	catch (const Error& error) {
		grammar.uxStderr = messages;
		// The reader gives up: its messages so far, then its reason.
		const std::string text = collected.take() + error.what();
		throw GrammarLoadError(text, splitMessages(text), error.status());
	}
	grammar.uxStderr = messages;
	const std::string text = collected.take();
	if (errors) {
		throw GrammarLoadError(text, splitMessages(text), 1);
	}
	return splitMessages(text);
}

std::vector<std::string> GrammarLoader::loadFileCollecting(Grammar& grammar, const char* path) const {
	return collecting(grammar, [&](const GrammarLoader& reader) { return reader.loadFile(grammar, path); });
}

std::vector<std::string> GrammarLoader::loadStringCollecting(Grammar& grammar, std::string_view bytes,
                                                             const char* path) const {
	return collecting(grammar, [&](const GrammarLoader& reader) { return reader.loadString(grammar, bytes, path); });
}

int GrammarLoader::parse(Grammar& grammar, const GrammarFile& file) const {
	grammar.uxStderr = messages;
	grammar.verbosityLevel = verbosity;
	std::unique_ptr<IGrammarParser> reader = IGrammarParser::forBytes(grammar, messages, file.bytes);
	reader->setCompatible(compatible);
	reader->setVerbosity(verbosity);
	reader->setMessageFormat(messageFormat);
	return reader->parseGrammarFile(file, locale, codepage);
}

int GrammarLoader::finish(Grammar& grammar, int errors) const {
	if (errors == 0) {
		// A grammar that asks for a setting no grammar may give is refused before anything applies it.
		ApplicatorSettings checked;
		takeGrammarArgs(grammar, checked);
		grammar.reindex(reportUnusedSets);
	}
	return errors;
}

}  // namespace TRX
