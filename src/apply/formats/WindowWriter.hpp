// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>

#include <unicode/ustdio.h>

namespace TRX {

class Cohort;
class SingleWindow;

// Writes finished windows in an output format other than the cohort stream (whose writer is
// StreamWriter). One writer serves one run.
class WindowWriter {
public:
	virtual ~WindowWriter() = default;

	virtual void writeWindow(SingleWindow& window, UFILE* output) = 0;
	// Text of the input that belongs to no window: before the first one, after the last one, at a flush.
	virtual void writeText(const UChar* text, size_t length, UFILE* output) = 0;
	// Called for each cohort as the reader finishes it, before any rule ran on it, so that a writer
	// can tell on output whether the rules changed it.
	virtual void noteRead(Cohort& cohort) {
		static_cast<void>(cohort);
	}
};

}  // namespace TRX
