// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// Runs the textual grammar reader on grammars written as UTF-8 strings and captures
// everything it prints. Files live in a fresh temporary directory per harness, so
// INCLUDE tests can place several files side by side.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include "base/Error.hpp"
#include "base/hash.hpp"
#include "base/types.hpp"
#include "grammar/Grammar.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX::test {

struct ParseOptions {
	bool compatible = false;
	uint32_t verbosity = 0;
	// Grammar::verbosityLevel, which gates the model's own warnings and info lines.
	uint32_t grammarVerbosity = 0;
	const char* codepage = "UTF-8";
	MessageFormat messageFormat = MessageFormat::Plain;
};

struct ParseOutput {
	std::unique_ptr<Grammar> grammar;
	int errors = 0;
	// The reader gave up (TRX::Error); its message ends `messages`, as the command prints it.
	bool fatal = false;
	std::string messages;
};

inline std::string toUtf8(const UChar* s, int32_t len = -1) {
	if (s == nullptr) {
		return {};
	}
	UErrorCode status = U_ZERO_ERROR;
	int32_t needed = 0;
	u_strToUTF8(nullptr, 0, &needed, s, len, &status);
	std::string out(static_cast<size_t>(needed), '\0');
	status = U_ZERO_ERROR;
	u_strToUTF8(out.data(), needed, nullptr, s, len, &status);
	return out;
}

inline std::string toUtf8(const U16String& s) {
	return toUtf8(s.data(), static_cast<int32_t>(s.size()));
}

inline U16String fromUtf8(const std::string& s) {
	UErrorCode status = U_ZERO_ERROR;
	int32_t needed = 0;
	u_strFromUTF8(nullptr, 0, &needed, s.data(), static_cast<int32_t>(s.size()), &status);
	U16String out(static_cast<size_t>(needed), u'\0');
	status = U_ZERO_ERROR;
	u_strFromUTF8(out.data(), needed, nullptr, s.data(), static_cast<int32_t>(s.size()), &status);
	return out;
}

inline bool contains(const std::string& haystack, const std::string& needle) {
	return haystack.find(needle) != std::string::npos;
}

inline Set* setNamed(Grammar& g, const std::u16string& name) {
	return g.getSet(hash_value(name.c_str()));
}

// Directories of harnesses still alive, with the process that made them. A fatal parse ends the
// process without running destructors; at exit each process removes only the directories it made,
// so a death-test child never deletes its parent's files before the parent has read them.
struct HarnessDirs {
	std::vector<std::pair<pid_t, std::string>> live;
	static HarnessDirs& get() {
		static HarnessDirs* dirs = [] {
			auto* d = new HarnessDirs;
			std::atexit([] { get().removeOwn(); });
			return d;
		}();
		return *dirs;
	}
	void removeOwn() {
		for (const auto& [pid, dir] : live) {
			if (pid == getpid()) {
				std::error_code ec;
				std::filesystem::remove_all(dir, ec);
			}
		}
	}
	void forget(const std::string& dir) {
		std::erase_if(live, [&](const auto& entry) { return entry.second == dir; });
	}
};

class ParseHarness {
public:
	std::string dir;

	ParseHarness() {
		std::string templ = (std::filesystem::temp_directory_path() / "trx_parse_XXXXXX").string();
		if (mkdtemp(templ.data()) == nullptr) {
			std::abort();
		}
		dir = templ;
		HarnessDirs::get().live.emplace_back(getpid(), dir);
	}
	~ParseHarness() {
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
		HarnessDirs::get().forget(dir);
	}
	ParseHarness(const ParseHarness&) = delete;
	ParseHarness& operator=(const ParseHarness&) = delete;

	std::string path(const std::string& name) const {
		return dir + "/" + name;
	}

	// Writes raw bytes; returns the full path.
	std::string writeFile(const std::string& name, const std::string& bytes) const {
		std::string full = path(name);
		std::filesystem::create_directories(std::filesystem::path(full).parent_path());
		std::ofstream out(full, std::ios::binary | std::ios::trunc);
		out << bytes;
		return full;
	}

	// Everything printed by the last parse, ending with the message of a fatal error.
	std::string messages() const {
		std::ifstream in(path("errors.txt"), std::ios::binary);
		std::stringstream ss;
		ss << in.rdbuf();
		return ss.str();
	}

	ParseOutput parseFile(const std::string& file, const ParseOptions& opt = {}) const {
		ParseOutput out;
		out.grammar = std::make_unique<Grammar>();
		UFILE* ux = u_fopen(path("errors.txt").c_str(), "wb", nullptr, "UTF-8");
		out.grammar->uxStderr = ux;
		out.grammar->uxStdout = ux;
		out.grammar->verbosityLevel = opt.grammarVerbosity;
		std::string fatalMessage;
		try {
			TextualParser parser(*out.grammar, ux);
			parser.setCompatible(opt.compatible);
			parser.setVerbosity(opt.verbosity);
			parser.setMessageFormat(opt.messageFormat);
			out.errors = parser.parse_grammar_from_file(file.c_str(), nullptr, opt.codepage);
		}
		catch (const Error& error) {
			out.fatal = true;
			fatalMessage = error.what();
		}
		u_fclose(ux);
		if (out.fatal) {
			std::ofstream(path("errors.txt"), std::ios::binary | std::ios::app) << fatalMessage;
		}
		out.grammar->uxStderr = nullptr;
		out.grammar->uxStdout = nullptr;
		out.messages = messages();
		return out;
	}

	// Writes `text` as grammar.trx and parses it.
	ParseOutput parse(const std::string& text, const ParseOptions& opt = {}) const {
		return parseFile(writeFile("grammar.trx", text), opt);
	}
};

// Feeds bytes through a pipe from another thread, as a shell pipeline would; the reader sees the pipe as
// /dev/fd/N. More than the pipe holds can be written, so the reader must read as the bytes come.
class PipeWriter {
public:
	explicit PipeWriter(std::string bytes) {
		// A reader that gives up early closes the pipe; the writer must then stop, not take the process down.
		std::signal(SIGPIPE, SIG_IGN);
		int fds[2];
		if (pipe(fds) != 0) {
			std::abort();
		}
		readEnd = fds[0];
		writer = std::thread([bytes = std::move(bytes), fd = fds[1]] {
			size_t done = 0;
			while (done < bytes.size()) {
				ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
				if (n <= 0) {
					break;
				}
				done += static_cast<size_t>(n);
			}
			close(fd);
		});
	}
	~PipeWriter() {
		close(readEnd);
		writer.join();
	}
	PipeWriter(const PipeWriter&) = delete;
	PipeWriter& operator=(const PipeWriter&) = delete;

	std::string path() const {
		return "/dev/fd/" + std::to_string(readEnd);
	}

private:
	int readEnd = -1;
	std::thread writer;
};

// One-shot form for tests that need neither extra files nor the messages after a fatal exit.
inline ParseOutput parseGrammar(const std::string& text, const ParseOptions& opt = {}) {
	ParseHarness harness;
	return harness.parse(text, opt);
}

struct ErrorCase {
	const char* name;
	std::string grammar;
	int errors;
	std::string message;
};

// Each grammar must give exactly that many errors, and its messages must contain the given text.
inline void runErrorCases(const std::vector<ErrorCase>& cases, const ParseOptions& opt = {}) {
	for (const ErrorCase& c : cases) {
		SCOPED_TRACE(c.name);
		auto out = parseGrammar(c.grammar, opt);
		EXPECT_EQ(out.errors, c.errors) << out.messages;
		EXPECT_TRUE(contains(out.messages, c.message)) << out.messages;
	}
}

}  // namespace TRX::test
