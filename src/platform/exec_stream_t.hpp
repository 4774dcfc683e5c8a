// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <sys/types.h>

#include "platform/fd_streambuf.hpp"

namespace TRX {

// A child process whose standard input and output are pipes to this process.
// The child is run directly (never through a shell); its standard error stays ours.
// Every blocked write or read is bounded by a wait time-out, after which the
// stream fails (badbit); a child that closed its output gives end-of-file.
class exec_stream_t {
public:
	// Stream kinds, usable alone or or-ed together.
	static constexpr int s_in = 1;  // the child's input: what we write
	static constexpr int s_out = 2; // the child's output: what we read
	static constexpr unsigned s_default_timeout_ms = 10000;
	// How long a child gets to end after SIGTERM before it is killed.
	static constexpr unsigned s_term_grace_ms = 1000;

	exec_stream_t();
	~exec_stream_t();
	exec_stream_t(const exec_stream_t&) = delete;
	exec_stream_t& operator=(const exec_stream_t&) = delete;

	// Bytes always pass unchanged; this only records the request.
	void set_binary_mode(int kind);
	void set_wait_timeout(int kind, unsigned milliseconds);

	// Runs program (searched in PATH when it has no slash) with the
	// whitespace-separated words of arguments as its arguments.
	// Throws std::runtime_error naming the program when it cannot be started.
	void start(const std::string& program, const std::string& arguments);

	std::ostream& in();
	std::istream& out();

	// What went wrong last (time-out, closed pipe) and whether the child has
	// ended, with its exit status or signal; empty when there is nothing to tell.
	std::string error() const;
	// The child's process id, -1 before start.
	pid_t pid() const;
	// Waits at most that long for the child to end; true once it has (and has been reaped).
	bool wait_until_ended(unsigned milliseconds) noexcept;
	// Ends the child now, for an exchange that cannot go on: both pipes are closed, without
	// writing what is still buffered, then the child is asked to end and, after the grace, made to.
	void terminate() noexcept;

private:
	bool reap_if_ended() const;
	void wait_for_child() noexcept;
	void end_child() noexcept;
	void mark_reaped(int status) const;

	std::string failure_;
	fd_streambuf in_buf_;
	fd_streambuf out_buf_;
	std::ostream in_stream_;
	std::istream out_stream_;
	pid_t pid_ = -1;
	int binary_kinds_ = 0;
	unsigned in_timeout_ms_ = s_default_timeout_ms;
	unsigned out_timeout_ms_ = s_default_timeout_ms;
	mutable bool reaped_ = false;
	mutable int wait_status_ = 0;
};

}
