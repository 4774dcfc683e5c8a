// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
	virtual int parse_grammar_from_file(const char* filename, const char* locale, const char* codepage) = 0;

	// Reads the file and makes the reader its first bytes call for: binary when they are the binary magic, textual
	// otherwise. The reader keeps the bytes for parse_grammar_from_file on the same file, as a pipe cannot be read
	// twice. Gives up as GrammarFile::read does.
	static std::unique_ptr<IGrammarParser> forFile(Grammar& grammar, UFILE* errors, const std::string& path);

protected:
	// The file forFile read when it is this one, else the file read now.
	GrammarFile takeFile(const char* path);

private:
	std::optional<GrammarFile> preread;
};

}  // namespace TRX
