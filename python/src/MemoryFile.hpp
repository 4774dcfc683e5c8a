// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>

namespace trxpy {

// A FILE whose bytes collect in memory, for the writers that write to a FILE (the binary grammar).
class MemoryFile {
public:
	MemoryFile();
	~MemoryFile();
	MemoryFile(const MemoryFile&) = delete;
	MemoryFile& operator=(const MemoryFile&) = delete;

	FILE* get() const {
		return file;
	}
	// Closes the file and returns everything written to it.
	std::string close();

private:
	char* bytes = nullptr;
	size_t size = 0;
	FILE* file;
};

}  // namespace trxpy
