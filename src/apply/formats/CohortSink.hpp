// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "base/types.hpp"

namespace TRX {

class Cohort;

// What a format's parser builds the windows with; the stream reader is the one implementation,
// so that every format is cut into windows, run and written as the cohort stream is.
class CohortSink {
public:
	virtual ~CohortSink() = default;

	// Starts the next cohort, of this word form (bare, without quotes and angle brackets).
	virtual Cohort& beginCohort(U16StringView wordform) = 0;
	// A reading of the cohort being read: base form tag first (in quotes), then its tags. Depth 0
	// is a reading of the cohort, depth n + 1 the sub-reading of the last one of depth n.
	virtual void addReading(const std::vector<U16String>& tags, uint32_t depth) = 0;
	// Text between cohorts, kept to be written back in place.
	virtual void addText(U16StringView text) = 0;
	// The current window ends with the last cohort read; text from here on goes before the next one.
	virtual void endWindow() = 0;
	// Everything read so far is run and written before reading on; then the text is written.
	virtual void flush(U16StringView text) = 0;
	// The number of the line being read, 1 for the first.
	virtual uint32_t lineNumber() const = 0;
};

}  // namespace TRX
