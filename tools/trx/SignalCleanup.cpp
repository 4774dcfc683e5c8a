// SPDX-License-Identifier: LGPL-3.0-or-later
#include "SignalCleanup.hpp"

#include <csignal>

#include "trx.hpp"

namespace trxcmd {

namespace {

constexpr unsigned CHILD_GRACE_MS = 200;
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void endChildrenThenDie(int signal) {
	TRX::endChildProcesses(CHILD_GRACE_MS);
	struct sigaction fallback {};
	fallback.sa_handler = SIG_DFL;
	sigemptyset(&fallback.sa_mask);
	sigaction(signal, &fallback, nullptr);
	raise(signal);
}

}  // namespace

void endChildrenOnFatalSignals() {
	for (int signal : FATAL_SIGNALS) {
		struct sigaction current {};
		sigaction(signal, nullptr, &current);
		// A signal the caller chose to ignore stays ignored (nohup, a closed pipe under SIG_IGN).
		if (current.sa_handler == SIG_IGN) {
			continue;
		}
		struct sigaction cleanup {};
		cleanup.sa_handler = endChildrenThenDie;
		sigfillset(&cleanup.sa_mask);
		cleanup.sa_flags = SA_RESETHAND;
		sigaction(signal, &cleanup, nullptr);
	}
}

}  // namespace trxcmd
