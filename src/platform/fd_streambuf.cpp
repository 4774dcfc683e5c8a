// SPDX-License-Identifier: LGPL-3.0-or-later
#include "platform/fd_streambuf.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace TRX {

namespace {

// Writes without letting a closed pipe raise SIGPIPE: the signal is blocked in
// this thread for the duration of the call, and a SIGPIPE caused by this write
// is consumed before the mask is restored. The process-wide disposition is left
// alone, so the embedding program keeps whatever it chose.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
	sigset_t pipe_set;
	sigemptyset(&pipe_set);
	sigaddset(&pipe_set, SIGPIPE);
	sigset_t pending;
	sigemptyset(&pending);
	sigpending(&pending);
	const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
	sigset_t old_mask;
	pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
	const ssize_t written = ::write(fd, data, size);
	const int saved_errno = errno;
	if (written < 0 && saved_errno == EPIPE && !was_pending) {
		const timespec no_wait{};
		while (sigtimedwait(&pipe_set, nullptr, &no_wait) < 0 && errno == EINTR) {
		}
	}
	pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
	errno = saved_errno;
	return written;
}

std::string errno_text(const char* doing, int error) {
	return std::string(doing) + ": " + std::strerror(error);
}

}

fd_streambuf::fd_streambuf(bool for_writing, std::string* failure)
	: for_writing_(for_writing), failure_(failure), buffer_(s_buffer_size) {
	if (for_writing_) {
		setp(buffer_.data(), buffer_.data() + buffer_.size());
	}
	else {
		setg(buffer_.data(), buffer_.data(), buffer_.data());
	}
}

fd_streambuf::~fd_streambuf() {
	close();
}

void fd_streambuf::attach(int fd) {
	close();
	fd_ = fd;
	const int flags = fcntl(fd_, F_GETFL);
	if (flags >= 0) {
		fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
	}
}

void fd_streambuf::close() noexcept {
	if (fd_ < 0) {
		return;
	}
	if (for_writing_) {
		flush_buffer();
	}
	::close(fd_);
	fd_ = -1;
}

void fd_streambuf::abandon() noexcept {
	if (for_writing_) {
		setp(buffer_.data(), buffer_.data() + buffer_.size());
	}
	close();
}

void fd_streambuf::set_timeout(unsigned milliseconds) {
	timeout_ms_ = milliseconds;
}

void fd_streambuf::fail(const std::string& what) {
	*failure_ = what;
}

// Waits until the descriptor is ready for events, at most the time-out.
// A descriptor in error or hung up counts as ready: the following read or
// write reports what happened.
bool fd_streambuf::wait_ready(short events) {
	using clock = std::chrono::steady_clock;
	const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms_);
	for (;;) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
		const int wait_ms = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
		pollfd entry{fd_, events, 0};
		const int ready = ::poll(&entry, 1, wait_ms);
		if (ready > 0) {
			return true;
		}
		if (ready < 0 && errno == EINTR) {
			continue;
		}
		if (ready < 0) {
			fail(errno_text("waiting for the child failed", errno));
			return false;
		}
		if (wait_ms > 0 && clock::now() < deadline) {
			continue;
		}
		const char* doing = for_writing_ ? " ms waiting for the child to read its input" : " ms waiting for the child's output";
		fail("timed out after " + std::to_string(timeout_ms_) + doing);
		return false;
	}
}

// Sends the buffered bytes; on failure they are dropped, because the framing
// of whatever was being sent is lost anyway and a later flush must not wait again.
bool fd_streambuf::flush_buffer() {
	const char* next = pbase();
	const char* end = pptr();
	setp(buffer_.data(), buffer_.data() + buffer_.size());
	if (next == end) {
		return true;
	}
	if (fd_ < 0) {
		fail("the child process is not running");
		return false;
	}
	while (next < end) {
		const ssize_t written = write_without_sigpipe(fd_, next, static_cast<std::size_t>(end - next));
		if (written > 0) {
			next += written;
			continue;
		}
		if (written < 0 && errno == EINTR) {
			continue;
		}
		if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			if (!wait_ready(POLLOUT)) {
				return false;
			}
			continue;
		}
		if (written < 0 && errno == EPIPE) {
			fail("the child closed its input");
			return false;
		}
		fail(errno_text("writing to the child failed", errno));
		return false;
	}
	return true;
}

fd_streambuf::int_type fd_streambuf::overflow(int_type ch) {
	if (!for_writing_ || !flush_buffer()) {
		return traits_type::eof();
	}
	if (traits_type::eq_int_type(ch, traits_type::eof())) {
		return traits_type::not_eof(ch);
	}
	*pptr() = traits_type::to_char_type(ch);
	pbump(1);
	return ch;
}

int fd_streambuf::sync() {
	if (!for_writing_) {
		return 0;
	}
	return flush_buffer() ? 0 : -1;
}

// End of data returns eof; a failure throws, because that is how a stream
// buffer tells its istream that reading failed (the stream sets badbit) rather
// than ended.
fd_streambuf::int_type fd_streambuf::underflow() {
	if (for_writing_) {
		return traits_type::eof();
	}
	if (gptr() < egptr()) {
		return traits_type::to_int_type(*gptr());
	}
	if (fd_ < 0) {
		fail("the child process is not running");
		throw std::runtime_error(*failure_);
	}
	for (;;) {
		const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
		if (got > 0) {
			setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
			return traits_type::to_int_type(*gptr());
		}
		if (got == 0) {
			return traits_type::eof();
		}
		if (errno == EINTR) {
			continue;
		}
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			if (!wait_ready(POLLIN)) {
				throw std::runtime_error(*failure_);
			}
			continue;
		}
		fail(errno_text("reading from the child failed", errno));
		throw std::runtime_error(*failure_);
	}
}

}
