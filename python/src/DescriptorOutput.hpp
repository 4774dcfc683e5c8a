// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdio>

#include <unicode/ustdio.h>

namespace trxpy {

// The annotated stream written through ICU to a duplicate of a descriptor, in a code page, with
// numbers in plain ASCII digits whatever the locale. A write that fails throws TRX::Error.
class DescriptorOutput {
public:
	DescriptorOutput(int descriptor, const char* codepage);
	~DescriptorOutput();
	DescriptorOutput(const DescriptorOutput&) = delete;
	DescriptorOutput& operator=(const DescriptorOutput&) = delete;

	UFILE* get() const {
		return ufile;
	}
	// Hands everything on to the file and closes the duplicate.
	void close();

private:
	FILE* file = nullptr;
	UFILE* ufile = nullptr;
};

}  // namespace trxpy
