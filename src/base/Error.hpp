// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdarg>
#include <stdexcept>
#include <string>

namespace TRX {

// The one way the library gives up on a run it cannot go on with. A host catches it; the message
// is the complete text of the diagnostic (UTF-8, ending in a line break, as the command prints it)
// and status is the exit status the command ends with.
class Error : public std::runtime_error {
public:
	explicit Error(const std::string& message, int status = 1)
	  : std::runtime_error(message)
	  , status_(status) {
	}
	int status() const noexcept {
		return status_;
	}

private:
	int status_;
};

// A diagnostic formatted as the library writes all of them (ICU's printf: %S is a UTF-16 string),
// as UTF-8.
std::string formatMessage(const char* format, ...);
std::string vformatMessage(const char* format, va_list args);

// Throws an Error with the formatted message and exit status 1.
[[noreturn]] void fail(const char* format, ...);

}  // namespace TRX
