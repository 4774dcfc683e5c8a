// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include <unicode/ustdio.h>

#include "base/Error.hpp"

namespace TRX {

enum class MessageFormat : uint8_t {
	// The message as it is.
	Plain,
	// "FILE:LINE: " in front of the message (or "FILE: " when it names no line), so that editors jump to the place.
	Gnu,
};

// The one way the grammar model and its readers write diagnostics: flushed at once, so that a message is
// seen even when the run ends right after it, and in the GNU format marked with the file and line.
class GrammarMessages {
public:
	MessageFormat format = MessageFormat::Plain;
	// The file whose text is being read; the readers set it as they enter and leave included files.
	std::string file;

	// Prints the message (ICU's printf: %S is a UTF-16 string) about `line` (0: no line) to out; nowhere when out is null.
	void print(UFILE* out, uint32_t line, const char* format, ...) const;
	void vprint(UFILE* out, uint32_t line, const char* format, va_list args) const;
	// Gives up with an Error carrying the message, marked alike.
	[[noreturn]] void fail(uint32_t line, const char* format, ...) const;
	// Gives up with the message of an Error raised where the file and line were not known, marked with them.
	[[noreturn]] void failWith(uint32_t line, const Error& error) const;
	// What goes in front of a message about `line`: empty in the plain format and when no file is being read.
	std::string prefix(uint32_t line) const;
};

}  // namespace TRX
