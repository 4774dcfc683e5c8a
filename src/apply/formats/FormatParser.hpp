// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "base/types.hpp"

namespace TRX {

class CohortSink;

// Reads one input format line by line into a CohortSink. A parser holds only what an unfinished
// construct needs across lines, so memory stays bounded however long the input is. Bad input
// throws an Error naming the line.
class FormatParser {
public:
	virtual ~FormatParser() = default;

	// One line, with its line break when it has one.
	virtual void readLine(U16StringView line, CohortSink& sink) = 0;
	// The input ended; an unfinished construct is an error.
	virtual void endInput(CohortSink& sink) = 0;
	// Whether the parser takes a line in pieces, so that a line of any length need not be held.
	virtual bool readsPieces() const {
		return false;
	}
	// Whether the format's own units (sentences) are the windows, rather than the grammar's delimiters.
	virtual bool hasWindows() const {
		return false;
	}
};

}  // namespace TRX
