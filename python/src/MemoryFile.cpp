// SPDX-License-Identifier: LGPL-3.0-or-later
#include "MemoryFile.hpp"

#include <cstdlib>
#include <new>

namespace trxpy {

// Collects what is written to a FILE in a growing heap buffer, which close copies out and the
// destructor frees.
MemoryFile::MemoryFile()
  : file(open_memstream(&bytes, &size)) {
	if (!file) {
		throw std::bad_alloc();
	}
}

MemoryFile::~MemoryFile() {
	if (file) {
		std::fclose(file);
	}
	std::free(bytes);
}

std::string MemoryFile::close() {
	// Must come before the copy: bytes and size are brought up to date by the flush.
	std::fclose(file);
	// Keeps the destructor from closing the file twice.
	file = nullptr;
	return std::string(bytes, size);
}

}  // namespace trxpy
