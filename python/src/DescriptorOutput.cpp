// SPDX-License-Identifier: LGPL-3.0-or-later
#include "DescriptorOutput.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Error.hpp"

namespace trxpy {

// Writes through an ICU file laid over a C FILE on a duplicated descriptor, so closing it leaves
// the caller's descriptor open. Either close or the destructor releases the pair, and only close
// reports a failed write.
DescriptorOutput::DescriptorOutput(int descriptor, const char* codepage) {
	const int own = ::dup(descriptor);
	file = own < 0 ? nullptr : ::fdopen(own, "wb");
	if (!file) {
		if (own >= 0) {
			::close(own);
		}
		TRX::fail("Error: Cannot write the output: %s\n", std::strerror(errno));
	}
	ufile = u_finit(file, "en_US_POSIX", codepage);
	if (!ufile) {
		std::fclose(file);
		TRX::fail("Error: Cannot write in code page %s!\n", codepage);
	}
}

DescriptorOutput::~DescriptorOutput() {
	if (ufile) {
		u_fclose(ufile);
		std::fclose(file);
	}
}

void DescriptorOutput::close() {
	u_fclose(ufile);
	// Null tells the destructor that nothing is left to release, also when the lines below throw.
	ufile = nullptr;
	const bool failed = std::ferror(file) != 0;
	if (std::fclose(file) != 0 || failed) {
		TRX::fail("Error: Cannot write the output: %s\n", std::strerror(errno));
	}
}

}  // namespace trxpy
