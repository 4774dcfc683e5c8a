// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/GrammarMessages.hpp"

#include <unicode/unistr.h>

namespace TRX {

// Marks grammar diagnostics with the current file and line, then either prints and flushes them or
// throws them as an Error; both ways take their mark from prefix().
std::string GrammarMessages::prefix(uint32_t line) const {
	if (format == MessageFormat::Plain || file.empty()) {
		return {};
	}
	if (line == 0) {
		return file + ": ";
	}
	return file + ":" + std::to_string(line) + ": ";
}

void GrammarMessages::vprint(UFILE* out, uint32_t line, const char* fmt, va_list args) const {
	if (out == nullptr) {
		return;
	}
	std::string marked = prefix(line);
	if (!marked.empty()) {
		// File names are UTF-8 here, as they are in the message of an Error.
		icu::UnicodeString text = icu::UnicodeString::fromUTF8(marked);
		u_file_write(text.getBuffer(), text.length(), out);
	}
	u_vfprintf(out, fmt, args);
	u_fflush(out);
}

void GrammarMessages::print(UFILE* out, uint32_t line, const char* fmt, ...) const {
	va_list args;
	va_start(args, fmt);
	vprint(out, line, fmt, args);
	va_end(args);
}

void GrammarMessages::fail(uint32_t line, const char* fmt, ...) const {
	va_list args;
	va_start(args, fmt);
	// Formatted before the throw, since throwing between va_start and va_end would skip va_end.
	std::string message = vformatMessage(fmt, args);
	va_end(args);
	throw Error(prefix(line) + message);
}

void GrammarMessages::failWith(uint32_t line, const Error& error) const {
	// The status is handed on, so the new Error differs only in its text.
	throw Error(prefix(line) + error.what(), error.status());
}

}  // namespace TRX
