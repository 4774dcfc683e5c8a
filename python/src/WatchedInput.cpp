// SPDX-License-Identifier: LGPL-3.0-or-later
#include "WatchedInput.hpp"

#include <unicode/ustring.h>

namespace trxpy {

namespace {

// The engine lock is let go for the call and taken again after it, also when it throws.
class Unlocked {
public:
	explicit Unlocked(std::unique_lock<std::mutex>& lock)
	  : lock(lock) {
		lock.unlock();
	}
	~Unlocked() {
		lock.lock();
	}
	Unlocked(const Unlocked&) = delete;
	Unlocked& operator=(const Unlocked&) = delete;

private:
	std::unique_lock<std::mutex>& lock;
};

}  // namespace

bool WatchedInput::isEnd() {
	if (stop && stop()) {
		return true;
	}
	Unlocked waiting(engine);
	return input.isEnd();
}

UChar* WatchedInput::readLine(UChar* buffer, int32_t count) {
	if (stop && stop()) {
		return nullptr;
	}
	UChar* line = nullptr;
	{
		Unlocked waiting(engine);
		line = input.readLine(buffer, count);
	}
	if (line) {
		unitsRead += static_cast<size_t>(u_strlen(line));
	}
	return line;
}

}  // namespace trxpy
