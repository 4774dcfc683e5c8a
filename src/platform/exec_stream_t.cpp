// SPDX-License-Identifier: LGPL-3.0-or-later
#include "platform/exec_stream_t.hpp"

#include "platform/child_registry.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TRX {

namespace {

std::runtime_error start_error(const std::string& program, const std::string& reason) {
	return std::runtime_error("cannot start program '" + program + "': " + reason);
}

std::vector<std::string> split_words(const std::string& text) {
	std::vector<std::string> words;
	const char* blanks = " \t\n\r\f\v";
	std::size_t at = text.find_first_not_of(blanks);
	while (at != std::string::npos) {
		const std::size_t end = text.find_first_of(blanks, at);
		words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
		at = text.find_first_not_of(blanks, end);
	}
	return words;
}

// The paths to try, in order, with the lookup of execvp: a name with a slash
// is used as it is, any other is looked up in the directories of PATH. The list
// is built before fork, because the child may not allocate.
std::vector<std::string> exec_candidates(const std::string& program) {
	if (program.find('/') != std::string::npos) {
		return {program};
	}
	const char* path = std::getenv("PATH");
	const std::string dirs = path ? path : "/bin:/usr/bin";
	std::vector<std::string> candidates;
	std::size_t begin = 0;
	for (;;) {
		const std::size_t colon = dirs.find(':', begin);
		const std::string dir = dirs.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
		candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
		if (colon == std::string::npos) {
			return candidates;
		}
		begin = colon + 1;
	}
}

void close_fds(std::initializer_list<int> fds) {
	for (const int fd : fds) {
		if (fd >= 0) {
			::close(fd);
		}
	}
}

// A close-on-exec pipe whose ends are both above the standard descriptors, so
// that moving them onto 0 and 1 in the child can never overwrite one another.
void make_pipe(int ends[2]) {
	if (pipe2(ends, O_CLOEXEC) < 0) {
		ends[0] = ends[1] = -1;
		throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
	}
	for (int i = 0; i < 2; ++i) {
		if (ends[i] > 2) {
			continue;
		}
		const int moved = fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
		const int saved_errno = errno;
		::close(ends[i]);
		ends[i] = moved;
		if (moved < 0) {
			close_fds({ends[0], ends[1]});
			ends[0] = ends[1] = -1;
			throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(saved_errno));
		}
	}
}

// Runs in the forked child, where only async-signal-safe calls are allowed.
// On failure the errno goes back through the status pipe, which exec closes on success.
[[noreturn]] void run_child(int stdin_fd, int stdout_fd, int status_fd, const std::vector<const char*>& candidates,
                            char* const* argv) {
	struct sigaction default_action {};
	default_action.sa_handler = SIG_DFL;
	sigemptyset(&default_action.sa_mask);
	sigaction(SIGPIPE, &default_action, nullptr);
	sigset_t no_signals;
	sigemptyset(&no_signals);
	sigprocmask(SIG_SETMASK, &no_signals, nullptr);

	int error = 0;
	if (dup2(stdin_fd, 0) < 0 || dup2(stdout_fd, 1) < 0) {
		error = errno;
	}
	// Like execvp, a denied candidate does not stop the search, but is what
	// gets reported when nothing later could be run either. Unlike execvp, a
	// file of unknown format is not handed to /bin/sh: no shell ever runs it.
	bool denied = false;
	for (std::size_t i = 0; error == 0 && i < candidates.size(); ++i) {
		execve(candidates[i], argv, environ);
		if (errno == EACCES) {
			denied = true;
			continue;
		}
		if (errno == ENOENT || errno == ENOTDIR) {
			continue;
		}
		error = errno;
	}
	if (error == 0) {
		error = denied ? EACCES : ENOENT;
	}
	while (::write(status_fd, &error, sizeof error) < 0 && errno == EINTR) {
	}
	_exit(127);
}

int read_exec_error(int status_fd) {
	int error = 0;
	ssize_t got;
	do {
		got = ::read(status_fd, &error, sizeof error);
	} while (got < 0 && errno == EINTR);
	return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

std::string describe_end(int status) {
	if (status >= 0 && WIFEXITED(status)) {
		return "the child exited with status " + std::to_string(WEXITSTATUS(status));
	}
	if (status >= 0 && WIFSIGNALED(status)) {
		const char* name = sigabbrev_np(WTERMSIG(status));
		return "the child was killed by signal " + std::to_string(WTERMSIG(status)) +
		       (name ? std::string(" (SIG") + name + ")" : std::string());
	}
	return "the child has ended";
}

}

exec_stream_t::exec_stream_t()
	: in_buf_(true, &failure_), out_buf_(false, &failure_), in_stream_(&in_buf_), out_stream_(&out_buf_) {
	in_buf_.set_timeout(in_timeout_ms_);
	out_buf_.set_timeout(out_timeout_ms_);
	// Reading a reply flushes the request first, so a forgotten flush cannot deadlock.
	out_stream_.tie(&in_stream_);
}

exec_stream_t::~exec_stream_t() {
	in_buf_.close();
	out_buf_.close();
	wait_for_child();
}

void exec_stream_t::set_binary_mode(int kind) {
	binary_kinds_ |= kind & (s_in | s_out);
}

void exec_stream_t::set_wait_timeout(int kind, unsigned milliseconds) {
	if (kind & s_in) {
		in_timeout_ms_ = milliseconds;
		in_buf_.set_timeout(milliseconds);
	}
	if (kind & s_out) {
		out_timeout_ms_ = milliseconds;
		out_buf_.set_timeout(milliseconds);
	}
}

void exec_stream_t::start(const std::string& program, const std::string& arguments) {
	if (pid_ >= 0) {
		throw start_error(program, "this handle already runs a child");
	}
	if (program.empty()) {
		throw start_error(program, "no program name given");
	}
	std::vector<std::string> words = split_words(arguments);
	words.insert(words.begin(), program);
	std::vector<char*> argv;
	for (std::string& word : words) {
		argv.push_back(word.data());
	}
	argv.push_back(nullptr);
	const std::vector<std::string> candidates = exec_candidates(program);
	std::vector<const char*> candidate_paths;
	for (const std::string& candidate : candidates) {
		candidate_paths.push_back(candidate.c_str());
	}

	int to_child[2] = {-1, -1};
	int from_child[2] = {-1, -1};
	int status[2] = {-1, -1};
	try {
		make_pipe(to_child);
		make_pipe(from_child);
		make_pipe(status);
	}
	catch (const std::runtime_error& e) {
		close_fds({to_child[0], to_child[1], from_child[0], from_child[1], status[0], status[1]});
		throw start_error(program, e.what());
	}

	const pid_t child = fork();
	if (child < 0) {
		const int saved_errno = errno;
		close_fds({to_child[0], to_child[1], from_child[0], from_child[1], status[0], status[1]});
		throw start_error(program, std::strerror(saved_errno));
	}
	if (child == 0) {
		run_child(to_child[0], from_child[1], status[1], candidate_paths, argv.data());
	}
	child_registry_add(child);

	close_fds({to_child[0], from_child[1], status[1]});
	const int exec_error = read_exec_error(status[0]);
	::close(status[0]);
	if (exec_error != 0) {
		close_fds({to_child[1], from_child[0]});
		int ignored;
		while (waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
		}
		child_registry_remove(child);
		throw start_error(program, std::strerror(exec_error));
	}

	pid_ = child;
	reaped_ = false;
	failure_.clear();
	in_buf_.attach(to_child[1]);
	out_buf_.attach(from_child[0]);
	in_stream_.clear();
	out_stream_.clear();
}

std::ostream& exec_stream_t::in() {
	return in_stream_;
}

std::istream& exec_stream_t::out() {
	return out_stream_;
}

pid_t exec_stream_t::pid() const {
	return pid_;
}

std::string exec_stream_t::error() const {
	std::string text = failure_;
	if (!reap_if_ended()) {
		return text;
	}
	if (!text.empty()) {
		text += "; ";
	}
	return text + describe_end(wait_status_);
}

// Collects the child's exit status if it has ended, without blocking.
bool exec_stream_t::reap_if_ended() const {
	if (pid_ < 0) {
		return false;
	}
	if (reaped_) {
		return true;
	}
	int status = 0;
	const pid_t got = waitpid(pid_, &status, WNOHANG);
	if (got == pid_) {
		mark_reaped(status);
	}
	// Someone else collected it (e.g. SIGCHLD ignored): it is gone, status unknown.
	if (got < 0 && errno == ECHILD) {
		mark_reaped(-1);
	}
	return reaped_;
}

void exec_stream_t::mark_reaped(int status) const {
	wait_status_ = status;
	reaped_ = true;
	child_registry_remove(pid_);
}

bool exec_stream_t::wait_until_ended(unsigned milliseconds) noexcept {
	using clock = std::chrono::steady_clock;
	const auto deadline = clock::now() + std::chrono::milliseconds(milliseconds);
	long step_ns = 1000000;
	for (;;) {
		if (reap_if_ended()) {
			return true;
		}
		if (clock::now() >= deadline) {
			return false;
		}
		const timespec pause{0, step_ns};
		nanosleep(&pause, nullptr);
		step_ns = std::min(step_ns * 2, 20000000L);
	}
}

// A child that does not end once its input is closed is ended.
void exec_stream_t::wait_for_child() noexcept {
	if (pid_ < 0 || reaped_) {
		return;
	}
	if (!wait_until_ended(std::max(in_timeout_ms_, out_timeout_ms_))) {
		end_child();
	}
}

void exec_stream_t::terminate() noexcept {
	in_buf_.abandon();
	out_buf_.abandon();
	if (pid_ >= 0 && !reap_if_ended()) {
		end_child();
	}
}

// The child is asked to end (SIGTERM), then made to (SIGKILL); it is always
// reaped, so no zombie is left behind. The signals are sent only while the
// child is known to be unreaped, so its process id cannot have been reused.
void exec_stream_t::end_child() noexcept {
	kill(pid_, SIGTERM);
	if (wait_until_ended(s_term_grace_ms)) {
		return;
	}
	kill(pid_, SIGKILL);
	int status = 0;
	pid_t got;
	while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
	}
	mark_reaped(got == pid_ ? status : -1);
}

}
