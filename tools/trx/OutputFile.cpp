// SPDX-License-Identifier: LGPL-3.0-or-later
#include "OutputFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Options.hpp"
#include "trx.hpp"

namespace trxcmd {

OutputFile::OutputFile(const std::string& path)
  : label(path == STANDARD_STREAM ? "standard output" : path) {
	// Close on exec: an EXTERNAL program must not hold the output open, nor write into it.
	fd = path == STANDARD_STREAM ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (fd < 0) {
		throw TRX::Error("Error: cannot write " + label + ": " + std::strerror(errno) + "\n");
	}
	cookie_io_functions_t io{};
	io.write = &OutputFile::writeCookie;
	file = fopencookie(this, "w", io);
	if (!file) {
		throw TRX::Error("Error: cannot write " + label + ": " + std::strerror(errno) + "\n");
	}
}

OutputFile::~OutputFile() {
	if (file) std::fclose(file);
	if (fd > STDERR_FILENO) ::close(fd);
}

ssize_t OutputFile::writeCookie(void* cookie, const char* data, size_t size) {
	static_cast<OutputFile*>(cookie)->writeAll(data, size);
	// The C stream is told every write worked: the failure is kept here, where its reason is known.
	return static_cast<ssize_t>(size);
}

void OutputFile::writeAll(const char* data, size_t size) {
	while (size > 0 && !failed()) {
		const ssize_t written = ::write(fd, data, size);
		if (written < 0 && errno == EINTR) {
			continue;
		}
		if (written <= 0) {
			reason = std::strerror(written < 0 ? errno : EIO);
			return;
		}
		data += written;
		size -= static_cast<size_t>(written);
	}
}

void OutputFile::fail(const std::string& why) {
	if (!failed()) reason = why;
}

void OutputFile::check() const {
	if (failed()) {
		throw TRX::Error("Error: cannot write " + label + ": " + reason + "\n");
	}
}

void OutputFile::flush() {
	std::fflush(file);
	check();
}

void OutputFile::close() {
	std::fclose(file);
	file = nullptr;
	// A file system may report a lost write only when the file is closed.
	if (::close(fd) != 0) {
		fail(std::strerror(errno));
	}
	fd = -1;
	check();
}

}  // namespace trxcmd
