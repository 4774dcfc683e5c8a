// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

#include "EngineHooks.hpp"
#include "LoadedGrammar.hpp"
#include "Settings.hpp"
#include "apply/istream.hpp"
#include "host/StringOutput.hpp"

namespace trxpy {

namespace py = pybind11;

// The engine behind one Python Applicator: a library applicator bound to a loaded grammar, with
// the settings it was made with. It runs one stream at a time, each on a fresh engine, so that a
// run gives what the command gives for its input alone, whatever ran before it (stream variables,
// cohort numbers), and a run that failed or stopped half-way leaves nothing behind.
class Applicator {
public:
	// Without the GIL.
	Applicator(std::shared_ptr<LoadedGrammar> grammar, Settings settings);
	// With or without the GIL.
	~Applicator();
	Applicator(const Applicator&) = delete;
	Applicator& operator=(const Applicator&) = delete;

	// Held for as long as a run goes on; RuntimeError when another run of this applicator holds it.
	class Claim {
	public:
		explicit Claim(Applicator& applicator);
		~Claim();
		Claim(const Claim&) = delete;
		Claim& operator=(const Claim&) = delete;

	private:
		Applicator& applicator;
	};

	// The whole stream in memory, annotated: the command's output for the same input. Without the GIL.
	std::string apply(const std::string& utf8);
	// From file to file, as trx -I src -O dst, by descriptors the caller opened and closes; the
	// reads and writes are on duplicates of them. Without the GIL.
	void applyDescriptors(int source, int destination);

	// For a run of the windows view: the engine, its rules by number, and what it says. With the
	// engine lock held.
	HookedApplicator& engine() {
		return *engine_;
	}
	LoadedGrammar& grammar() const {
		return *grammar_;
	}
	std::shared_ptr<LoadedGrammar> grammarHandle() const {
		return grammar_;
	}
	const Settings& settings() const {
		return settings_;
	}
	// Runs the engine over input into output; an empty input gives an empty output, as the
	// command does. The engine is fresh again afterwards. With the engine lock held.
	void run(TRX::istream& input, UFILE* output);
	// The diagnostics written since the last call. With the engine lock held.
	std::string takeMessages() {
		return messages.take();
	}
	// The diagnostics of the last apply or applyDescriptors, also when it failed.
	std::string takeLastMessages() {
		return std::exchange(lastMessages, {});
	}

	// This applicator's engine, for one caller at a time; let go around every call into Python, so
	// that Python code run meanwhile may use the module too. Never taken while holding the GIL.
	std::unique_lock<std::mutex> lockEngine() {
		return std::unique_lock<std::mutex>(engineMutex_);
	}

	// The figures behind the profile, per rule, as Python dicts. With the GIL.
	py::list statistics();

private:
	std::shared_ptr<LoadedGrammar> grammar_;
	Settings settings_;
	// The engine's message file, so it outlives the engine.
	TRX::StringOutput messages;
	std::unique_ptr<HookedApplicator> engine_;
	// The counts of every run so far (each run has its own engine).
	TRX::RunStatistics counted_;
	std::atomic<bool> running{false};
	std::mutex engineMutex_;
	std::string lastMessages;

	// Keeps what a run writes to the message file for takeLastMessages, however the run ends.
	class MessageDrain;

	// With the engine lock held.
	void renew();
};

}  // namespace trxpy
