// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/ustdio.h>

#include "grammar/Grammar.hpp"
#include "grammar/GrammarMessages.hpp"
#include "grammar_io/GrammarFile.hpp"

namespace TRX {

// A binary grammar begins with these four bytes; anything else is read as the rule language.
bool isBinaryGrammar(std::string_view bytes);

// Reads a grammar from a file or from memory, textual or binary as its first bytes say, and
// indexes it: every step a host takes before a grammar can be applied, as the trx command takes them.
class GrammarLoader {
public:
	// Settings of the textual reader (the -v, --compat, --codepage and --locale of the command);
	// a binary grammar needs none. A null codepage or locale means ICU's default.
	uint32_t verbosity = 0;
	bool compatible = false;
	const char* codepage = "UTF-8";
	const char* locale = nullptr;
	// Print the unused-sets report on the grammar's uxStdout while indexing.
	bool reportUnusedSets = false;
	// How messages about the grammar are marked (the --message-format of the command).
	MessageFormat messageFormat = MessageFormat::Plain;

	// Warnings and counted errors go to messages, which becomes the grammar's uxStderr.
	explicit GrammarLoader(UFILE* messages);

	// Both return the number of counted errors; only a grammar without any is indexed and may be
	// applied. Fatal errors throw Error.
	int loadFile(Grammar& grammar, const char* path) const;
	// The bytes are a whole grammar file; INCLUDE names in it are relative to the folder of path,
	// or to the working directory when there is none.
	int loadString(Grammar& grammar, std::string_view bytes, const char* path = nullptr) const;

	// As loadFile and loadString, but the reader's diagnostics are collected rather than written:
	// they return its warnings, one per item; a grammar with errors, or one the reader gives up
	// on, throws GrammarLoadError with all of them. Afterwards the grammar writes any later
	// diagnostics to the messages given to the constructor.
	std::vector<std::string> loadFileCollecting(Grammar& grammar, const char* path) const;
	std::vector<std::string> loadStringCollecting(Grammar& grammar, std::string_view bytes,
	                                              const char* path = nullptr) const;

private:
	UFILE* messages;

	int parse(Grammar& grammar, const GrammarFile& file) const;
	int finish(Grammar& grammar, int errors) const;
	template <typename Load>
	std::vector<std::string> collecting(Grammar& grammar, Load load) const;
};

}  // namespace TRX
