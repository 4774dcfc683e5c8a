// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Progress.hpp"

#include <cstdio>

namespace trxcmd {

namespace {

constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);

}  // namespace

Progress::Progress(MessageOutput& messages, const TRX::GrammarApplicator& applicator)
  : messages(messages)
  , applicator(applicator)
  , start(Clock::now())
  , nextDraw(start + REDRAW_EVERY) {
}

Progress::~Progress() {
	messages.clearStatus();
}

void Progress::tick() {
	const Clock::time_point now = Clock::now();
	if (now < nextDraw) return;
	nextDraw = now + REDRAW_EVERY;
	const double seconds = std::chrono::duration<double>(now - start).count();
	// The C library's formatting: the process never sets a locale, so the digits are ASCII.
	char line[128];
	std::snprintf(line, sizeof(line), "trx: %u cohorts, %u windows, %.0f cohorts/s", applicator.cohortCount,
	              applicator.windowCount, applicator.cohortCount / seconds);
	messages.showStatus(line);
}

}  // namespace trxcmd
