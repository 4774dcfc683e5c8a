// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace TRX {

class Cohort;
class GrammarApplicator;
class Reading;
class SingleWindow;
class exec_stream_t;

// The processes EXTERNAL rules hand windows to, one per command, and the exchange with them: a
// window goes out as framed packets, and the reply, in the same packets, updates its cohorts in
// place. Every failure of an exchange ends the run with TRX::Error.
class ExternalProcesses {
public:
	explicit ExternalProcesses(GrammarApplicator& applicator);
	// Tells every process that no window follows, and waits for it to end.
	~ExternalProcesses();
	ExternalProcesses(const ExternalProcesses&) = delete;
	ExternalProcesses& operator=(const ExternalProcesses&) = delete;

	// The process running the command whose tag hash is command, started on first use; line is the
	// grammar line of the rule asking, for the error message when it cannot start.
	exec_stream_t& process(uint32_t command, uint32_t line);
	size_t size() const;

	void pipeOutSingleWindow(const SingleWindow& window, std::ostream& output);
	void pipeOutCohort(const Cohort* cohort, std::ostream& output);
	void pipeOutReading(const Reading* reading, std::ostream& output);
	void pipeInSingleWindow(SingleWindow& window, std::istream& input);
	void pipeInCohort(Cohort* cohort, std::istream& input);
	void pipeInReading(Reading* reading, std::istream& input, bool force = false);

private:
	// Written first to every process, before its first window.
	static constexpr uint32_t TRX_EXTERNAL_PROTOCOL = 7226;

	GrammarApplicator& ga;
	std::map<uint32_t, std::unique_ptr<exec_stream_t>> processes;
	// The bytes of the reply reading packet being parsed and the tags it lists; reused between packets.
	std::vector<char> packet;
	std::vector<uint32_t> packetTags;

	void trace(const char* format, ...) const;
	[[noreturn]] void fatal(const char* format, ...) const;
	std::string failure(const std::istream& input) const;
};

}  // namespace TRX
