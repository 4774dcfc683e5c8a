// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <unicode/ustdio.h>

#include "apply/istream.hpp"

namespace trxcmd {

// The cohort stream read through ICU from a file or standard input, in any code page.
class UFileInput : public TRX::istream {
public:
	// Takes ownership of the UFILE (null when it could not be opened).
	explicit UFileInput(UFILE* file) : file(file) {}
	~UFileInput() override;
	UFileInput(const UFileInput&) = delete;
	UFileInput& operator=(const UFileInput&) = delete;

	bool isOpen() override { return file != nullptr; }
	bool isEnd() override;
	UChar* readLine(UChar* buffer, int32_t count) override;

private:
	UFILE* file;
};

}  // namespace trxcmd
