// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>

namespace TRX {

// A grammar file read whole. Read as a stream, so that pipes, FIFOs and /proc files, which have no size beforehand,
// read like any other file; a file is read once, so that nothing a pipe gave is lost to a second look.
class GrammarFile {
public:
	std::string path;
	std::string bytes;

	// Gives up with the system's reason when the file is missing, a directory, or cannot be opened or read.
	static GrammarFile read(const std::string& path);
	// The same for a file name that may be null, which names no file.
	static GrammarFile read(const char* path);
};

}  // namespace TRX
