// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>

#include <unicode/ustdio.h>

#include "apply/istream.hpp"

namespace TRX {

// A cohort stream read through ICU from a file, a descriptor or standard input, in any code page.
class UFileInput : public istream {
public:
	// Takes ownership of the UFILE (null when it could not be opened: isOpen() then says so).
	explicit UFileInput(UFILE* file);
	~UFileInput() override;
	UFileInput(UFileInput&& other) noexcept;
	UFileInput& operator=(UFileInput&& other) noexcept;
	UFileInput(const UFileInput&) = delete;
	UFileInput& operator=(const UFileInput&) = delete;

	// The file at path; a null code page means ICU's default.
	static UFileInput open(const std::string& path, const char* codepage = "UTF-8");
	// Reads a duplicate of fd, so the descriptor stays the host's to close.
	static UFileInput fromDescriptor(int fd, const char* codepage = "UTF-8");

	bool isOpen() override;
	bool isEnd() override;
	UChar* readLine(UChar* buffer, int32_t count) override;

private:
	UFILE* file;
};

}  // namespace TRX
