// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdarg>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <unicode/ustdio.h>

#include "base/types.hpp"

namespace TRX {

// Keeps a warning that a grammar or a stream makes the engine repeat from flooding standard error:
// each kind of warning (its message format) is written SHOWN times, the rest only counted and
// summarised once at the end of the run, with the last one written as the example.
class RepeatedWarnings {
public:
	static constexpr uint32_t SHOWN = 100;

	// Writes the warning, flushed, unless SHOWN of its kind have been written already.
	void write(UFILE* out, const char* format, va_list args);
	// Writes one line per kind of warning that was held back, in the order the kinds first came,
	// and starts counting afresh.
	void summarise(UFILE* out);

private:
	struct Kind {
		uint32_t seen = 0;
		U16String example;
	};
	std::unordered_map<const char*, size_t> index;
	std::vector<Kind> kinds;
};

}  // namespace TRX
