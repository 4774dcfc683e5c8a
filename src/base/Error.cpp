// SPDX-License-Identifier: LGPL-3.0-or-later
#include "base/Error.hpp"

#include <vector>

#include <unicode/unistr.h>
#include <unicode/ustdio.h>

namespace TRX {

// ICU formats into strings by the fixed en_US_POSIX conventions (only its files follow a locale), so
// messages carry plain ASCII digits whatever the process locale is.
std::string vformatMessage(const char* format, va_list args) {
	std::vector<UChar> buffer(256);
	for (;;) {
		va_list copy;
		va_copy(copy, args);
		int32_t written = u_vsnprintf(buffer.data(), static_cast<int32_t>(buffer.size()), format, copy);
		va_end(copy);
		if (written >= 0 && static_cast<size_t>(written) < buffer.size()) {
			std::string out;
			icu::UnicodeString(buffer.data(), written).toUTF8String(out);
			return out;
		}
		buffer.resize(buffer.size() * 4);
	}
}

std::string formatMessage(const char* format, ...) {
	va_list args;
	va_start(args, format);
	std::string out = vformatMessage(format, args);
	va_end(args);
	return out;
}

void fail(const char* format, ...) {
	va_list args;
	va_start(args, format);
	std::string message = vformatMessage(format, args);
	va_end(args);
	throw Error(message);
}

}  // namespace TRX
