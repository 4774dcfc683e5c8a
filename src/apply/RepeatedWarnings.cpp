// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/RepeatedWarnings.hpp"

#include <unicode/unistr.h>

#include "base/Error.hpp"
#include "base/messages.hpp"

namespace TRX {

void RepeatedWarnings::write(UFILE* out, const char* format, va_list args) {
	if (out == nullptr) {
		return;
	}
	// The key is the format's address, not its text; the value is a position in kinds, so a new
	// entry needs its Kind appended.
	auto [at, added] = index.emplace(format, kinds.size());
	if (added) {
		kinds.emplace_back();
	}
	Kind& kind = kinds[at->second];
	if (++kind.seen > SHOWN) {
		return;
	}
	if (kind.seen < SHOWN) {
		vprintTo(out, format, args);
		u_fflush(out);
		return;
	}
	// An argument list can be walked only once, so the 100th warning is formatted once, then
	// printed and kept.
	const icu::UnicodeString text = icu::UnicodeString::fromUTF8(vformatMessage(format, args));
	kind.example.assign(text.getBuffer(), static_cast<size_t>(text.length()));
	printFlushedTo(out, "%S", kind.example.c_str());
	// The summary line ends with its own newline.
	while (!kind.example.empty() && kind.example.back() == u'\n') {
		kind.example.pop_back();
	}
}

void RepeatedWarnings::summarise(UFILE* out) {
	for (const Kind& kind : kinds) {
		// With 103 seen, 3 are reported; with exactly 100, none.
		if (kind.seen > SHOWN) {
			printFlushedTo(out, "Warning: %u more warnings like this one were not shown: %S\n", kind.seen - SHOWN,
			               kind.example.c_str());
		}
	}
	index.clear();
	kinds.clear();
}

}  // namespace TRX
