// SPDX-License-Identifier: LGPL-3.0-or-later
#include "InputFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Options.hpp"
#include "trx.hpp"

namespace trxcmd {

// Opens and reads one file or standard input through plain descriptors, and turns a failure into a
// TRX::Error that carries the system's reason.
std::string inputName(const std::string& path) {
	return path == STANDARD_STREAM ? "standard input" : path;
}

InputFile::InputFile(const std::string& path)
  : label(inputName(path)) {
	fd = path == STANDARD_STREAM ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		throw TRX::Error("Error: cannot read " + label + ": " + std::strerror(errno) + "\n");
	}
}

InputFile::~InputFile() {
	// Descriptors 0 to 2 stay open, so standard input outlives this object.
	if (fd > STDERR_FILENO) ::close(fd);
}

size_t InputFile::read(char* buffer, size_t size) {
	for (;;) {
		const ssize_t got = ::read(fd, buffer, size);
		if (got >= 0) {
			return static_cast<size_t>(got);
		}
		// EINTR means a signal came before any byte was read, so the read is simply tried again.
		if (errno != EINTR) {
			throw TRX::Error("Error: cannot read " + label + ": " + std::strerror(errno) + "\n");
		}
	}
}

}  // namespace trxcmd
