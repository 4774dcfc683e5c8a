// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

namespace TRX {

// A buffered stream buffer over one end of a pipe, used in one direction only.
// The descriptor is switched to non-blocking mode so that every wait goes
// through poll() and is bounded by the time-out: a peer that stops reading or
// stops writing makes the stream fail instead of hanging the caller.
class fd_streambuf : public std::streambuf {
public:
	static constexpr std::size_t s_buffer_size = 64 * 1024;

	// failure: where the message of the latest failure is stored (shared with
	// the owner, so that it can report what went wrong on either pipe).
	fd_streambuf(bool for_writing, std::string* failure);
	~fd_streambuf() override;
	fd_streambuf(const fd_streambuf&) = delete;
	fd_streambuf& operator=(const fd_streambuf&) = delete;

	// Takes ownership of fd; the caller has made it close-on-exec.
	void attach(int fd);
	// Writes what is still buffered (writer), then closes the descriptor. Never throws.
	void close() noexcept;
	// Closes the descriptor and drops what is still buffered, for a peer that is not listening.
	void abandon() noexcept;
	void set_timeout(unsigned milliseconds);

protected:
	int_type underflow() override;
	int_type overflow(int_type ch) override;
	int sync() override;

private:
	bool flush_buffer();
	bool wait_ready(short events);
	void fail(const std::string& what);

	int fd_ = -1;
	bool for_writing_;
	unsigned timeout_ms_ = 10000;
	std::string* failure_;
	std::vector<char> buffer_;
};

}
