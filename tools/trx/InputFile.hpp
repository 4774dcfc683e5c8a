// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <cstddef>
#include <string>

namespace trxcmd {

// The bytes of one input file, or of standard input, read in blocks.
class InputFile {
public:
	// STANDARD_STREAM is standard input. Throws, naming the system's reason, when the file cannot be opened.
	explicit InputFile(const std::string& path);
	~InputFile();
	InputFile(const InputFile&) = delete;
	InputFile& operator=(const InputFile&) = delete;

	// Reads up to size bytes; 0 at the end. Throws on a read error (a directory, for one).
	size_t read(char* buffer, size_t size);
	// The file as messages name it.
	const std::string& name() const {
		return label;
	}

private:
	int fd = -1;
	std::string label;
};

// The file as messages name it: its path, or "standard input".
std::string inputName(const std::string& path);

}  // namespace trxcmd
