// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>

namespace TRX {

// What a host needs from any grammar reader, textual or binary.
class IGrammarParser {
public:
	virtual ~IGrammarParser() = default;
	virtual void setCompatible(bool compatible) = 0;
	virtual void setVerbosity(uint32_t level) = 0;
	// Loads the file into the grammar given at construction; returns the number of errors (0 = success).
	virtual int parse_grammar_from_file(const char* filename, const char* locale, const char* codepage) = 0;
};

}  // namespace TRX
