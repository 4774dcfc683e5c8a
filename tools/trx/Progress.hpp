// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <chrono>

#include "MessageOutput.hpp"
#include "trx.hpp"

namespace trxcmd {

// The progress line of a run: cohorts and windows read so far and the rate, redrawn at most a few
// times a second from the applicator's counters.
class Progress {
public:
	Progress(MessageOutput& messages, const TRX::GrammarApplicator& applicator);
	// Wipes the line: the run is over.
	~Progress();
	Progress(const Progress&) = delete;
	Progress& operator=(const Progress&) = delete;

	// Called for every line read; cheap when it is not time to redraw.
	void tick();

private:
	using Clock = std::chrono::steady_clock;
	MessageOutput& messages;
	const TRX::GrammarApplicator& applicator;
	Clock::time_point start;
	Clock::time_point nextDraw;
};

}  // namespace trxcmd
