// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/GrammarFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Error.hpp"

namespace TRX {

namespace {

// Closes the descriptor on every way out of read, a failure included.
struct Descriptor {
	int fd;
	~Descriptor() {
		close(fd);
	}
};

}  // namespace

GrammarFile GrammarFile::read(const char* path) {
	if (path == nullptr) {
		fail("Error: Cannot stat (null): %s - bailing out!\n", std::strerror(ENOENT));
	}
	return read(std::string(path));
}

GrammarFile GrammarFile::read(const std::string& path) {
	struct stat info {};
	if (stat(path.c_str(), &info) != 0) {
		fail("Error: Cannot stat %s: %s - bailing out!\n", path.c_str(), std::strerror(errno));
	}
	if (S_ISDIR(info.st_mode)) {
		fail("Error: Cannot read %s: %s - bailing out!\n", path.c_str(), std::strerror(EISDIR));
	}
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		fail("Error: Error opening %s for reading: %s!\n", path.c_str(), std::strerror(errno));
	}
	Descriptor owned{fd};
	GrammarFile file;
	file.path = path;
	// A size given beforehand only spares the copies of growing; the read goes on to the end whatever it says.
	if (S_ISREG(info.st_mode) && info.st_size > 0) {
		file.bytes.reserve(static_cast<size_t>(info.st_size));
	}
	char chunk[65536];
	for (;;) {
		ssize_t got = ::read(fd, chunk, sizeof(chunk));
		if (got > 0) {
			file.bytes.append(chunk, static_cast<size_t>(got));
			continue;
		}
		if (got == 0) {
			return file;
		}
		if (errno != EINTR) {
			fail("Error: Error reading %s: %s!\n", path.c_str(), std::strerror(errno));
		}
	}
}

}  // namespace TRX
