// SPDX-License-Identifier: LGPL-3.0-or-later
#include "platform/exec_stream_t.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace TRX {
namespace {

// Enough to fill the pipe and the child's buffers many times over.
const std::string g_large(1 << 20, 'x');

// True only if the pid is no longer a child of this process, which means it has ended and has been
// waited for. A running child makes waitpid return 0, and one that ended without being collected
// makes it return the pid; both count as not gone.
bool is_gone(pid_t pid) {
	int status = 0;
	return waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The loop ends on a read failure just as it does on end of file, so callers check bad() to tell
// the two apart.
std::string read_to_end(std::istream& in) {
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits (boundedly) for error() to mention what, since the child's exit status
// becomes known only once the child has fully ended.
std::string error_once_it_mentions(const exec_stream_t& process, const std::string& what) {
	// 500 rounds of 10 ms give the child about five seconds. After that the last text is returned
	// anyway, so the caller's expectation fails with the real message.
	for (int i = 0; i < 500; ++i) {
		const std::string text = process.error();
		if (text.find(what) != std::string::npos) {
			return text;
		}
		usleep(10000);
	}
	return process.error();
}

// Collects what the process's descriptors point to. A descriptor may vanish between the listing
// and the lookup; the error code overload then yields an empty path instead of throwing.
std::set<std::filesystem::path> open_files_of(pid_t pid) {
	std::set<std::filesystem::path> targets;
	for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
		std::error_code ignored;
		targets.insert(std::filesystem::read_symlink(entry.path(), ignored));
	}
	return targets;
}

// Unlike open_files_of, this throws if the descriptor cannot be read, which fails the test.
std::filesystem::path open_file_of(pid_t pid, int fd) {
	return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
}

// Both streams must turn bad, not merely reach end of file, so that a missing child is not
// mistaken for one that had nothing to say.
TEST(exec_stream_t, handle_that_was_never_started_fails_on_both_streams) {
	exec_stream_t process;
	EXPECT_EQ(process.pid(), -1);
	process.out().get();
	EXPECT_TRUE(process.out().bad());
	process.in() << "x" << std::flush;
	EXPECT_TRUE(process.in().bad());
	EXPECT_NE(process.error().find("not running"), std::string::npos) << process.error();
}

TEST(exec_stream_t, binary_bytes_make_the_round_trip_through_cat_unchanged) {
	// The block is 16 times all 256 byte values plus 7 more, 4103 bytes in all. The explicit
	// length 7 is needed because the tail contains a NUL, where the string would otherwise end.
	std::string block;
	for (int round = 0; round < 16; ++round) {
		for (int byte = 0; byte < 256; ++byte) {
			block.push_back(static_cast<char>(byte));
		}
	}
	block += std::string("\r\n\0\xff\x1a\n\r", 7);

	pid_t pid = -1;
	{
		exec_stream_t process;
		process.set_binary_mode(exec_stream_t::s_in);
		process.set_binary_mode(exec_stream_t::s_out);
		process.set_wait_timeout(exec_stream_t::s_in | exec_stream_t::s_out, 5000);
		process.start("cat", "");
		// Kept outside the block because the check that the child is gone comes after the object
		// has been destroyed.
		pid = process.pid();
		ASSERT_GT(pid, 0);
		// A second start must be refused while a child is running, and the exchanges below show
		// that the refusal leaves that child usable.
		EXPECT_THROW(process.start("cat", ""), std::runtime_error);

		for (int exchange = 0; exchange < 3; ++exchange) {
			process.in().write(block.data(), static_cast<std::streamsize>(block.size()));
			// The last exchange leaves the flush to the read, which must do it itself.
			if (exchange < 2) {
				process.in().flush();
			}
			std::string echoed(block.size(), '\0');
			// Asks for exactly as many bytes as were sent. Reading to the end would wait for cat
			// to finish, and cat keeps running between exchanges.
			process.out().read(echoed.data(), static_cast<std::streamsize>(echoed.size()));
			ASSERT_TRUE(process.out().good()) << process.error();
			EXPECT_EQ(echoed, block) << "exchange " << exchange;
		}
		EXPECT_TRUE(process.in().good());
	}
	EXPECT_TRUE(is_gone(pid));
}

TEST(exec_stream_t, arguments_are_split_on_whitespace_and_never_interpreted) {
	exec_stream_t process;
	process.set_wait_timeout(exec_stream_t::s_out, 5000);
	// With no shell involved, $HOME, * and ; reach echo as plain text. Quotes do not group either:
	// 'three four' becomes two arguments, and echo joins all of them with single spaces.
	process.start("echo", "  one\ttwo   $HOME *  'three four' ; ");
	EXPECT_EQ(read_to_end(process.out()), "one two $HOME * 'three four' ;\n");
	EXPECT_FALSE(process.out().bad()) << process.error();
}

TEST(exec_stream_t, start_failure_throws_a_message_naming_the_program) {
	struct Case {
		std::string program;
		std::string reason;
	};
	// The reasons cover a name not found on the search path, a path that does not exist, a file
	// without execute permission, a directory, and an empty name, which must still appear in the
	// message as ''.
	const Case cases[] = {
		{"trx-no-such-program-anywhere", "No such file or directory"},
		{"/no-such-directory/cat", "No such file or directory"},
		{"/etc/passwd", "Permission denied"},
		{"/tmp", "Permission denied"},
		{"", "no program name"},
	};
	for (const Case& c : cases) {
		exec_stream_t process;
		try {
			process.start(c.program, "");
			ADD_FAILURE() << "started " << c.program;
		}
		catch (const std::runtime_error& e) {
			const std::string message = e.what();
			EXPECT_NE(message.find("'" + c.program + "'"), std::string::npos) << message;
			EXPECT_NE(message.find(c.reason), std::string::npos) << message;
		}
		// A failed start must leave the handle as it was before, without a child.
		EXPECT_EQ(process.pid(), -1) << c.program;
	}
}

TEST(exec_stream_t, command_text_with_shell_syntax_is_a_program_name_not_a_script) {
	// The pid in the name keeps test programs running side by side apart. Removing the file first
	// keeps a leftover from an earlier run from failing the test.
	const std::string marker = "/tmp/trx_exec_stream_probe_" + std::to_string(getpid());
	std::filesystem::remove(marker);
	const std::string commands[] = {"echo hi; touch " + marker, "touch " + marker, "true && touch " + marker};
	for (const std::string& command : commands) {
		exec_stream_t process;
		try {
			process.start(command, "");
			ADD_FAILURE() << "started " << command;
		}
		catch (const std::runtime_error& e) {
			const std::string message = e.what();
			EXPECT_NE(message.find(command), std::string::npos) << message;
			EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
		}
	}
	// The marker would exist only if some shell had run one of the commands.
	EXPECT_FALSE(std::filesystem::exists(marker));
	std::filesystem::remove(marker);
}

TEST(exec_stream_t, child_that_exited_gives_end_of_file_and_failing_writes) {
	pid_t pid = -1;
	{
		exec_stream_t process;
		process.set_wait_timeout(exec_stream_t::s_in | exec_stream_t::s_out, 5000);
		process.start("/bin/false", "");
		pid = process.pid();
		// false prints nothing, so the first read meets the closed pipe. That is an ordinary end
		// of file, and bad() must stay false, unlike after a timeout.
		EXPECT_EQ(process.out().get(), std::char_traits<char>::eof());
		EXPECT_TRUE(process.out().eof());
		EXPECT_FALSE(process.out().bad());

		// Without protection, SIGPIPE would end this test program here.
		process.in() << g_large << std::flush;
		EXPECT_TRUE(process.in().bad());
		// The failed write is known at once but the exit status may come later, hence the wait.
		// The final message must hold both.
		const std::string message = error_once_it_mentions(process, "exited with status 1");
		EXPECT_NE(message.find("the child closed its input"), std::string::npos) << message;
		EXPECT_NE(message.find("the child exited with status 1"), std::string::npos) << message;
	}
	EXPECT_TRUE(is_gone(pid));
}

TEST(exec_stream_t, silent_child_makes_reads_and_writes_time_out_and_is_ended_by_the_destructor) {
	pid_t pid = -1;
	{
		exec_stream_t process;
		// 300 ms keeps the test short, while the child sleeps for far longer than both waits
		// together.
		process.set_wait_timeout(exec_stream_t::s_in | exec_stream_t::s_out, 300);
		process.start("sleep", "30");
		pid = process.pid();

		process.out().get();
		EXPECT_TRUE(process.out().bad());
		EXPECT_NE(process.error().find("timed out after 300 ms waiting for the child's output"), std::string::npos)
			<< process.error();

		// sleep never reads, so the pipe fills up and the write can make no progress.
		process.in() << g_large << std::flush;
		EXPECT_TRUE(process.in().bad());
		EXPECT_NE(process.error().find("timed out after 300 ms waiting for the child to read its input"),
		          std::string::npos)
			<< process.error();
		// No exit may be reported while the child is still asleep. This also shows that it had not
		// ended by itself before the destructor ran.
		EXPECT_EQ(process.error().find("exited"), std::string::npos) << process.error();
	}
	EXPECT_TRUE(is_gone(pid));
}

// If the second child held a copy of the write end of the first one's input, closing that input
// would no longer give the first child its end of file.
TEST(exec_stream_t, second_child_does_not_inherit_the_first_ones_pipes) {
	if (!std::filesystem::exists("/proc/self/fd")) {
		GTEST_SKIP() << "no /proc to inspect open files";
	}
	exec_stream_t first;
	first.set_wait_timeout(exec_stream_t::s_in | exec_stream_t::s_out, 5000);
	first.start("cat", "");
	auto second = std::make_unique<exec_stream_t>();
	second->set_wait_timeout(exec_stream_t::s_in | exec_stream_t::s_out, 100);
	second->start("sleep", "30");

	// On Linux such a link reads "pipe:" followed by a number that both ends of the pipe share, so
	// comparing targets finds an inherited copy of either end.
	const std::filesystem::path first_input = open_file_of(first.pid(), 0);
	const std::filesystem::path first_output = open_file_of(first.pid(), 1);
	// rfind with position 0 matches only at the start. Without this check, the zero counts below
	// could pass merely because the paths were not pipes at all.
	ASSERT_EQ(first_input.string().rfind("pipe:", 0), 0u) << first_input;
	ASSERT_EQ(first_output.string().rfind("pipe:", 0), 0u) << first_output;
	const std::set<std::filesystem::path> second_files = open_files_of(second->pid());
	EXPECT_EQ(second_files.count(first_input), 0u);
	EXPECT_EQ(second_files.count(first_output), 0u);
	second.reset();

	// Ending the second child leaves the first one's pipes working.
	first.in() << "still alive" << std::flush;
	// "still alive" is 11 characters. The read asks for no more, since cat stays running and sends
	// no end of file.
	std::string echoed(11, '\0');
	first.out().read(echoed.data(), 11);
	EXPECT_EQ(echoed, "still alive");
}

}
}
