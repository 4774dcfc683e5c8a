// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/types.hpp"

namespace TRX {

class Cohort;
class GrammarApplicator;
class Reading;
class SingleWindow;
class exec_stream_t;

// The processes EXTERNAL rules hand windows to, one per command, and the exchange with them: a
// window goes out as framed packets, and the reply, in the same packets, updates its cohorts in
// place. Every failure of an exchange ends the run with TRX::Error; a message about a process's
// streams names its program and, once it has ended, its exit status or signal.
class ExternalProcesses {
public:
	// The largest packet either side may announce: far above any real window, low enough that a
	// bogus length is refused before anything is read or allocated for it.
	static constexpr uint32_t PACKET_LIMIT = 64u << 20;
	// How long a child that failed an exchange gets to end, so that its exit status can be told.
	static constexpr unsigned EXIT_GRACE_MS = 500;

	explicit ExternalProcesses(GrammarApplicator& applicator);
	// Tells every process that no window follows, and waits for it to end.
	~ExternalProcesses();
	ExternalProcesses(const ExternalProcesses&) = delete;
	ExternalProcesses& operator=(const ExternalProcesses&) = delete;

	// The process running the command whose tag hash is command, started on first use; line is the
	// grammar line of the rule asking, for the error message when it cannot start.
	exec_stream_t& process(uint32_t command, uint32_t line);
	size_t size() const;
	// Hands the window to the process of command and applies its reply. A process whose exchange
	// failed is ended at once, before the error goes up: it is out of step, and could be waiting
	// for input or blocked on output that will never come.
	void exchange(uint32_t command, uint32_t line, SingleWindow& window);

	void pipeOutSingleWindow(const SingleWindow& window, std::ostream& output);
	void pipeOutCohort(const Cohort* cohort, std::ostream& output);
	void pipeOutReading(const Reading* reading, std::ostream& output);
	void pipeInSingleWindow(SingleWindow& window, std::istream& input);
	void pipeInCohort(Cohort* cohort, std::istream& input);
	void pipeInReading(Reading* reading, std::istream& input, bool force = false);

private:
	// Written first to every process, before its first window.
	static constexpr uint32_t TRX_EXTERNAL_PROTOCOL = 7226;

	struct Running {
		std::unique_ptr<exec_stream_t> stream;
		std::string program;
	};

	GrammarApplicator& ga;
	std::map<uint32_t, Running> processes;
	// The bytes of the reply reading packet being parsed and the tags it lists; reused between packets.
	std::vector<char> packet;
	std::vector<uint32_t> packetTags;

	void trace(const char* format, ...) const;
	[[noreturn]] void fatal(const char* format, ...) const;
	const Running* owner(const std::ios& stream) const;
	std::string who(const std::ios& stream) const;
	std::string failure(const std::istream& input, bool nothingRead) const;
	std::string childAccount(const Running& running, bool waitForEnd) const;
	void checkLength(const std::istream& input, const char* packetKind, uint32_t length, const char* what,
	                 uint32_t number) const;
	void sendString(std::ostream& out, const U16String& text, const Cohort* cohort, const char* what) const;
};

}  // namespace TRX
