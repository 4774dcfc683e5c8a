// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdarg>

#include <unicode/ustdio.h>

namespace TRX {

// Messages go nowhere when no error file was given, rather than crashing.
inline void vprintTo(UFILE* out, const char* fmt, va_list args) {
	if (out == nullptr) {
		return;
	}
	u_vfprintf(out, fmt, args);
}

inline void printTo(UFILE* out, const char* fmt, ...) {
	va_list args;
	va_start(args, fmt);
	vprintTo(out, fmt, args);
	va_end(args);
}

// Flushed at once so that the message is visible even when the process ends right after.
inline void printFlushedTo(UFILE* out, const char* fmt, ...) {
	if (out == nullptr) {
		return;
	}
	va_list args;
	va_start(args, fmt);
	vprintTo(out, fmt, args);
	va_end(args);
	u_fflush(out);
}

}  // namespace TRX
