// SPDX-License-Identifier: LGPL-3.0-or-later
#include "FileChecks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "InputFile.hpp"
#include "trx.hpp"

namespace trxcmd {

namespace {

// A file named on the command line, or standard input or output, as far as it can be told apart.
struct NamedFile {
	std::string name;     // as messages name it
	std::string path;     // as given, STANDARD_STREAM for a standard stream
	bool exists = false;  // a regular file that is there: only such files can be overwritten by mistake
	dev_t device = 0;
	ino_t inode = 0;
};

NamedFile identify(const std::string& path, const std::string& name, int standardFd) {
	NamedFile file{name, path};
	struct stat info {};
	const int status = path == STANDARD_STREAM ? ::fstat(standardFd, &info) : ::stat(path.c_str(), &info);
	if (status == 0 && S_ISREG(info.st_mode)) {
		file.exists = true;
		file.device = info.st_dev;
		file.inode = info.st_ino;
	}
	return file;
}

// Hard links and other paths to one file are one file.
bool sameFile(const NamedFile& a, const NamedFile& b) {
	if (a.exists && b.exists) {
		return a.device == b.device && a.inode == b.inode;
	}
	return !a.exists && !b.exists && a.path != STANDARD_STREAM && a.path == b.path;
}

NamedFile outputFile(const std::string& path) {
	return identify(path, path == STANDARD_STREAM ? "standard output" : path, STDOUT_FILENO);
}

std::vector<NamedFile> outputsOf(const Options& opts) {
	std::vector<NamedFile> outputs;
	if (opts.readsStream()) outputs.push_back(outputFile(opts.output));
	if (opts.action == Action::Compile || opts.action == Action::Print || opts.action == Action::Profile) {
		outputs.push_back(outputFile(opts.actionFile));
	}
	if (opts.readsStream() && !opts.profileHtml.empty()) outputs.push_back(outputFile(opts.profileHtml));
	return outputs;
}

std::vector<NamedFile> inputsOf(const Options& opts) {
	std::vector<NamedFile> inputs{identify(opts.grammar, inputName(opts.grammar), STDIN_FILENO)};
	if (opts.readsStream()) {
		for (const std::string& path : opts.streamInputs()) {
			inputs.push_back(identify(path, inputName(path), STDIN_FILENO));
		}
	}
	return inputs;
}

[[noreturn]] void refuse(const std::string& file, const std::string& why) {
	throw TRX::Error("Error: cannot " + file + ": " + why + "\n");
}

// The reader opens the stream's files only when it reaches them; a missing one should not
// wait until the output of those before it is written.
void checkReadable(const std::string& path) {
	if (path == STANDARD_STREAM) return;
	struct stat info {};
	if (::stat(path.c_str(), &info) != 0 || ::access(path.c_str(), R_OK) != 0) {
		refuse("read " + path, std::strerror(errno));
	}
	if (S_ISDIR(info.st_mode)) {
		refuse("read " + path, std::strerror(EISDIR));
	}
}

}  // namespace

void checkFiles(const Options& opts) {
	if (opts.readsStream()) {
		for (const std::string& path : opts.inputs) checkReadable(path);
	}
	const std::vector<NamedFile> inputs = inputsOf(opts);
	const std::vector<NamedFile> outputs = outputsOf(opts);
	for (size_t i = 0; i < outputs.size(); ++i) {
		for (const NamedFile& input : inputs) {
			if (sameFile(outputs[i], input)) refuse("write " + outputs[i].name, "it is the input " + input.name);
		}
		for (size_t j = 0; j < i; ++j) {
			// The stream and a report on standard output follow each other there.
			const bool bothStandard = outputs[i].path == STANDARD_STREAM && outputs[j].path == STANDARD_STREAM;
			if (!bothStandard && sameFile(outputs[i], outputs[j])) refuse("write " + outputs[i].name, "it is also the output " + outputs[j].name);
		}
	}
}

}  // namespace trxcmd
