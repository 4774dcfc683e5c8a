// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Applicator.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <pybind11/stl.h>

#include "DescriptorOutput.hpp"
#include "WatchedInput.hpp"
#include "base/Error.hpp"
#include "host/GrammarArgs.hpp"
#include "host/StringInput.hpp"
#include "host/UFileInput.hpp"

namespace trxpy {

// Runs streams through an engine that is replaced after each run, while adding up the counts of
// the engines it drops. Both apply and applyDescriptors first claim the applicator, then take the
// engine lock, then set up the message drain, and hand their input and output to run. Leaving
// undoes this in reverse, so the messages are stored under the lock and the claim goes last.
Applicator::Claim::Claim(Applicator& applicator)
  : applicator(applicator) {
	// The exchange tests and sets in one step, so of two threads only one sees false. A throw here
	// skips the destructor, which leaves the holder's flag set.
	if (applicator.running.exchange(true)) {
		throw std::runtime_error(
		    "this Applicator is already running: it runs one stream at a time (a windows() iteration runs until it "
		    "ends or is closed)");
	}
}

Applicator::Claim::~Claim() {
	applicator.running = false;
}

class Applicator::MessageDrain {
public:
	explicit MessageDrain(Applicator& applicator)
	  : applicator(applicator) {
	}
	~MessageDrain() {
		applicator.lastMessages = applicator.messages.take();
	}
	MessageDrain(const MessageDrain&) = delete;
	MessageDrain& operator=(const MessageDrain&) = delete;

private:
	Applicator& applicator;
};

Applicator::Applicator(std::shared_ptr<LoadedGrammar> grammar, Settings settings)
  : grammar_(std::move(grammar))
  , settings_(std::move(settings)) {
	auto lock = lockEngine();
	renew();
}

// The engine takes back from the grammar what it lent it, and other applicators may be reading it.
Applicator::~Applicator() {
	auto destroy = [this] {
		auto lock = lockEngine();
		engine_.reset();
	};
	// Waiting for the engine lock with the GIL held could deadlock with a thread that holds the
	// lock and wants the GIL, so a caller that has the GIL lets it go first.
	if (PyGILState_Check()) {
		py::gil_scoped_release noGil;
		destroy();
	}
	else {
		destroy();
	}
}

void Applicator::renew() {
	// Every run gets a fresh engine; what the last one counted stays with this applicator.
	if (engine_) {
		counted_.add(engine_->runStatistics());
	}
	engine_.reset();
	engine_ = std::make_unique<HookedApplicator>(messages.file());
	// The grammar's CMDARGS fill in what the settings leave open, as they do for the command.
	TRX::ApplicatorSettings applying = settings_.applying;
	// Works on a copy, so settings_ keeps what the caller chose.
	TRX::takeGrammarArgs(grammar_->grammar(), applying);
	applying.configure(*engine_);
	engine_->setGrammar(&grammar_->grammar());
}

void Applicator::run(TRX::istream& input, UFILE* output) {
	// The destructor renews the engine after a normal return, after an exception, and for an empty
	// input that never reached the engine.
	struct Renewal {
		Applicator& applicator;
		~Renewal() {
			applicator.renew();
		}
	} renewal{*this};
	if (!input.isEnd()) {
		engine_->runGrammarOnText(input, output);
	}
}

std::string Applicator::apply(const std::string& utf8) {
	Claim claim(*this);
	auto lock = lockEngine();
	MessageDrain drain(*this);
	TRX::StringInput input(utf8);
	TRX::StringOutput output;
	run(input, output.file());
	return output.str();
}

void Applicator::applyDescriptors(int source, int destination) {
	Claim claim(*this);
	auto lock = lockEngine();
	MessageDrain drain(*this);
	TRX::UFileInput file = TRX::UFileInput::fromDescriptor(source, settings_.stream.inputCodepage.c_str());
	if (!file.isOpen()) {
		TRX::fail("Error: Cannot read the input: %s\n", std::strerror(errno));
	}
	DescriptorOutput output(destination, settings_.stream.outputCodepage.c_str());
	WatchedInput input(file, lock);
	run(input, output.get());
	// Closed here because the destructor drops write errors, while close throws them.
	output.close();
}

py::list Applicator::statistics() {
	std::vector<RuleFigures> figures;
	{
		// The figures are copied out under the lock without the GIL; the Python objects below are
		// built once the lock is free and the GIL is back.
		py::gil_scoped_release noGil;
		auto lock = lockEngine();
		figures = ruleStatistics(grammar_->grammar(), counted_);
	}
	const auto& rules = grammar_->rulesByNumber();
	py::list out;
	for (const RuleFigures& rule : figures) {
		const RuleInfo& info = *rules.at(rule.number);
		py::list tests;
		for (const TestFigures& test : rule.tests) {
			tests.append(py::dict(py::arg("line") = test.line, py::arg("matched") = test.counts.matched,
			                      py::arg("failed") = test.counts.failed, py::arg("time") = test.counts.time));
		}
		out.append(py::dict(py::arg("line") = info.line, py::arg("name") = info.name, py::arg("keyword") = info.keyword,
		                    py::arg("section") = info.section, py::arg("matched") = rule.counts.matched,
		                    py::arg("failed") = rule.counts.failed, py::arg("time") = rule.counts.time,
		                    py::arg("tests") = tests));
	}
	return out;
}

}  // namespace trxpy
