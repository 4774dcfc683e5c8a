// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "grammar_io/GrammarFile.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

using namespace std::string_literals;

// More than a pipe holds, so that a reader sizing the file beforehand (or reading once) would lose most of it.
std::string largeText() {
	std::string text;
	for (int i = 0; text.size() < 300000; ++i) {
		text += "LIST L" + std::to_string(i) + " = a ;\n";
	}
	return text;
}

TEST(GrammarFile, ARegularFileIsReadByteForByte) {
	ParseHarness h;
	const std::string bytes = "LIST A = a ;\r\n\0\xFF"s;
	GrammarFile file = GrammarFile::read(h.writeFile("g.trx", bytes));
	EXPECT_EQ(file.bytes, bytes);
	EXPECT_EQ(file.path, h.path("g.trx"));
}

TEST(GrammarFile, PipesFifosAndProcFilesAreReadToTheirEnd) {
	const std::string text = largeText();
	{
		PipeWriter pipe(text);
		EXPECT_EQ(GrammarFile::read(pipe.path()).bytes, text);
	}
	ParseHarness h;
	const std::string fifo = h.path("fifo");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
	EXPECT_EQ(GrammarFile::read(fifo).bytes, text);
	writer.join();

	// stat gives /proc files the size 0, whatever they hold.
	EXPECT_TRUE(contains(GrammarFile::read("/proc/self/status").bytes, "Pid:"));
}

TEST(GrammarFile, FailuresGiveTheSystemsReason) {
	ParseHarness h;
	EXPECT_FATAL_TEXT(GrammarFile::read(h.path("missing.trx")),
	                  "Error: Cannot stat " + h.path("missing.trx") + ": No such file or directory - bailing out!\n");
	EXPECT_FATAL_TEXT(GrammarFile::read(h.dir), "Error: Cannot read " + h.dir + ": Is a directory - bailing out!\n");
	// Opening succeeds, reading does not: address 0 of the process is never mapped.
	EXPECT_FATAL_TEXT(GrammarFile::read("/proc/self/mem"), "Error: Error reading /proc/self/mem: Input/output error!\n");
	EXPECT_FATAL_TEXT(GrammarFile::read(static_cast<const char*>(nullptr)),
	                  "Error: Cannot stat (null): No such file or directory - bailing out!\n");
}

TEST(GrammarFile, AnUnreadableFileGivesTheSystemsReason) {
	if (geteuid() == 0) {
		GTEST_SKIP() << "root may read any file";
	}
	ParseHarness h;
	std::string path = h.writeFile("locked.trx", "LIST A = a ;\n");
	ASSERT_EQ(chmod(path.c_str(), 0), 0);
	EXPECT_FATAL_TEXT(GrammarFile::read(path), "Error: Error opening " + path + " for reading: Permission denied!\n");
}

}  // namespace
}  // namespace TRX::test
