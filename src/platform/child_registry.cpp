// SPDX-License-Identifier: LGPL-3.0-or-later
#include "platform/child_registry.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace TRX {

namespace {

// A slot holds the parent's and the child's process ids together, so that a process forked from a
// host (which inherits the table) never signals the children of the host; 0 is a free slot.
constexpr std::size_t SLOTS = 256;
std::atomic<uint64_t> slots[SLOTS];
static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler reads the table");

uint64_t entry(pid_t parent, pid_t child) {
	return (static_cast<uint64_t>(static_cast<uint32_t>(parent)) << 32) | static_cast<uint32_t>(child);
}

pid_t child_of(uint64_t value) {
	return static_cast<pid_t>(static_cast<uint32_t>(value));
}

bool is_own(uint64_t value, pid_t self) {
	return value != 0 && static_cast<pid_t>(value >> 32) == self;
}

long now_ms() {
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void signal_all(pid_t self, int signal) {
	for (auto& slot : slots) {
		const uint64_t value = slot.load();
		if (is_own(value, self)) {
			kill(child_of(value), signal);
		}
	}
}

// Reaps the listed children that have ended, until none is left or the time is up; true when none is.
bool reap_all(pid_t self, unsigned grace_ms) {
	const long deadline = now_ms() + static_cast<long>(grace_ms);
	for (;;) {
		bool left = false;
		for (auto& slot : slots) {
			uint64_t value = slot.load();
			if (!is_own(value, self)) {
				continue;
			}
			int status = 0;
			const pid_t got = waitpid(child_of(value), &status, WNOHANG);
			if (got == child_of(value) || (got < 0 && errno == ECHILD)) {
				slot.compare_exchange_strong(value, 0);
				continue;
			}
			left = true;
		}
		if (!left) {
			return true;
		}
		if (now_ms() >= deadline) {
			return false;
		}
		const timespec pause{0, 10000000};
		nanosleep(&pause, nullptr);
	}
}

}  // namespace

void child_registry_add(pid_t child) noexcept {
	const uint64_t value = entry(getpid(), child);
	for (auto& slot : slots) {
		uint64_t free = 0;
		if (slot.compare_exchange_strong(free, value)) {
			return;
		}
	}
}

void child_registry_remove(pid_t child) noexcept {
	const uint64_t value = entry(getpid(), child);
	for (auto& slot : slots) {
		uint64_t expected = value;
		if (slot.compare_exchange_strong(expected, 0)) {
			return;
		}
	}
}

void child_registry_end_all(unsigned grace_ms) noexcept {
	const int saved_errno = errno;
	const pid_t self = getpid();
	signal_all(self, SIGTERM);
	if (!reap_all(self, grace_ms)) {
		signal_all(self, SIGKILL);
		reap_all(self, grace_ms);
	}
	errno = saved_errno;
}

}  // namespace TRX
