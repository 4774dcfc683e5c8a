// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <unicode/ustdio.h>

namespace TRX {

// A UFILE whose bytes collect in memory: the annotated stream, a written grammar or the
// messages of a run, as a string instead of a file.
class StringOutput {
public:
	// The bytes are in this code page; null means ICU's default.
	explicit StringOutput(const char* codepage = "UTF-8");
	~StringOutput();
	StringOutput(const StringOutput&) = delete;
	StringOutput& operator=(const StringOutput&) = delete;

	// Valid as long as this object: hand it to runGrammarOnText, writeGrammar or as a message file.
	UFILE* file() const;
	// Everything written so far.
	std::string str() const;

private:
	char* bytes = nullptr;
	size_t size = 0;
	FILE* stream = nullptr;
	UFILE* ufile = nullptr;
};

}  // namespace TRX
