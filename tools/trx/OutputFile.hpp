// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <cstdio>
#include <string>

namespace trxcmd {

// A file the command writes, or standard output, that remembers why a write failed: the C
// streams ICU and the binary writer use drop the reason, and a run that lost output must not end
// with status 0. After the first failure the rest of the output is dropped.
class OutputFile {
public:
	// STANDARD_STREAM is standard output; any other path is created or emptied. Throws when the
	// file cannot be opened.
	explicit OutputFile(const std::string& path);
	~OutputFile();
	OutputFile(const OutputFile&) = delete;
	OutputFile& operator=(const OutputFile&) = delete;

	// The stream to write to.
	FILE* stream() const {
		return file;
	}
	// The file as messages name it.
	const std::string& name() const {
		return label;
	}
	bool failed() const {
		return !reason.empty();
	}
	// Records a failure found above the bytes, such as a character the code page lacks; the first
	// reason stays.
	void fail(const std::string& why);
	// Throws "Error: cannot write NAME: reason" once a write has failed.
	void check() const;
	// Writes out what the stream holds; throws on failure.
	void flush();
	// Flushes and closes the file (standard output too), then checks it; throws on failure.
	void close();

private:
	static ssize_t writeCookie(void* cookie, const char* data, size_t size);
	void writeAll(const char* data, size_t size);

	int fd = -1;
	FILE* file = nullptr;
	std::string label;
	std::string reason;
};

}  // namespace trxcmd
