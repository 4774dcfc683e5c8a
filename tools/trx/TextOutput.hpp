// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <string>

#include <unicode/ucnv.h>
#include <unicode/ustdio.h>

#include "OutputFile.hpp"

namespace trxcmd {

// The locale of every ICU file the command opens: it writes numbers as plain ASCII digits without
// grouping, so that the output reads back the same whatever LANG and LC_ALL say.
inline constexpr const char* NUMBER_LOCALE = "en_US_POSIX";

// Text written through ICU to an OutputFile in a code page. A character the code page cannot hold
// makes the file fail, unless a substitute was asked for.
class TextOutput {
public:
	TextOutput(OutputFile& file, const std::string& codepage, bool replaceInvalid);
	~TextOutput();
	TextOutput(const TextOutput&) = delete;
	TextOutput& operator=(const TextOutput&) = delete;

	UFILE* get() const {
		return ufile;
	}
	bool failed() const {
		return file.failed();
	}
	// Hands everything written so far on to the file; throws on failure.
	void flush();

private:
	static void onUnwritable(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
	                         UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status);

	OutputFile& file;
	std::string codepage;
	UFILE* ufile = nullptr;
};

}  // namespace trxcmd
