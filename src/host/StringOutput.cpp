// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/StringOutput.hpp"

#include <cstdlib>
#include <new>

#include "base/Error.hpp"

namespace TRX {

// Layers an ICU file over a memory stream, so that text is converted to the code page on its way
// into a growing buffer, which is copied out on request.
StringOutput::StringOutput(const char* codepage)
  : stream(open_memstream(&bytes, &size)) {
	if (stream == nullptr) {
		throw std::bad_alloc();
	}
	ufile = u_finit(stream, nullptr, codepage);
	if (ufile == nullptr) {
		std::fclose(stream);
		std::free(bytes);
		fail("Error: Cannot write in code page %s!\n", codepage ? codepage : "(default)");
	}
}

StringOutput::~StringOutput() {
	// Closing the ICU file can still flush into the stream, and closing the stream into the
	// buffer, so they go in this order.
	u_fclose(ufile);
	std::fclose(stream);
	std::free(bytes);
}

UFILE* StringOutput::file() const {
	return ufile;
}

// The memory stream publishes its buffer and size only when flushed.
std::string StringOutput::str() const {
	u_fflush(ufile);
	std::fflush(stream);
	return bytes ? std::string(bytes, size) : std::string();
}

}  // namespace TRX
