// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "apply/istream.hpp"

namespace trxpy {

// Another input, through which a run looks at the stream while the engine reads it: it ends the
// stream early when told to stop, counts what the engine has read, and lets go of the engine lock
// while it waits for the input, so that other runs go on meanwhile.
class WatchedInput : public TRX::istream {
public:
	WatchedInput(TRX::istream& input, std::unique_lock<std::mutex>& engine)
	  : input(input)
	  , engine(engine) {
	}

	// Asked before every read; true ends the stream there.
	std::function<bool()> stop;
	// Units handed to the engine since the count was last reset.
	size_t unitsRead = 0;

	bool isOpen() override {
		return input.isOpen();
	}
	bool isEnd() override;
	UChar* readLine(UChar* buffer, int32_t count) override;

private:
	TRX::istream& input;
	std::unique_lock<std::mutex>& engine;
};

}  // namespace trxpy
