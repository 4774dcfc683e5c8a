// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <unicode/ustdio.h>

#include "grammar/GrammarMessages.hpp"
#include "grammar_io/GrammarFile.hpp"

namespace TRX {

class Grammar;

// What a host needs from any grammar reader, textual or binary.
class IGrammarParser {
public:
	virtual ~IGrammarParser() = default;
	virtual void setCompatible(bool compatible) = 0;
	virtual void setVerbosity(uint32_t level) = 0;
	// GNU puts "FILE:LINE: " in front of every message about the grammar; plain (the default) leaves them as they are.
	virtual void setMessageFormat(MessageFormat format) = 0;
	// Loads the file into the grammar given at construction; returns the number of errors (0 = success).
	virtual int parse_grammar_from_file(const char* filename, const char* locale, const char* codepage);
	// The same for a file already read, or for bytes from memory named as messages and INCLUDEs should see them.
	virtual int parseGrammarFile(const GrammarFile& file, const char* locale, const char* codepage) = 0;

	// The reader the bytes call for: binary when they begin with the binary magic, textual otherwise. A host that
	// reads a file once and hands it over whole can load from a pipe, which cannot be read twice.
	static std::unique_ptr<IGrammarParser> forBytes(Grammar& grammar, UFILE* errors, std::string_view bytes);
};

}  // namespace TRX
