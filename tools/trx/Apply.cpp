// SPDX-License-Identifier: LGPL-3.0-or-later
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "OutputFile.hpp"
#include "Progress.hpp"
#include "Session.hpp"
#include "StreamInput.hpp"

namespace trxcmd {

namespace {

// The options name the applicator's settings; -v and --profile say something about applying too. The grammar's
// CMDARGS fill in what the command line left open.
void configure(TRX::GrammarApplicator& app, const Options& opts, const TRX::Grammar& grammar) {
	TRX::ApplicatorSettings settings = opts.applying;
	TRX::takeGrammarArgs(grammar, settings);
	settings.verbosity = opts.verbosity;
	settings.statistics = settings.statistics || opts.action == Action::Profile || !opts.profileHtml.empty();
	settings.configure(app);
	if (!opts.profileHtml.empty()) app.collectExamples(TRX::ProfileReport::EXAMPLES_PER_RULE);
}

void writeProfilePage(const Options& opts, const TRX::Grammar& grammar, const TRX::GrammarApplicator& app) {
	const std::string page = TRX::ProfileReport(grammar, app, opts.grammar).page();
	OutputFile file(opts.profileHtml);
	std::fwrite(page.data(), 1, page.size(), file.stream());
	file.close();
}

// Lines that start no rule are reported, and a list that names no rule at all stops the run.
bool checkRuleLines(const Options& opts, const TRX::Grammar& grammar) {
	const std::vector<uint32_t> missing = opts.applying.linesWithoutRules(grammar);
	for (uint32_t line : missing) {
		std::cerr << "trx: --rules: no rule starts on line " << line << "\n";
	}
	return missing.size() < opts.applying.rules.size() || opts.applying.rules.empty();
}

std::string codepageOr(const std::string& name) {
	return name.empty() ? "UTF-8" : name;
}

// The progress line is for a person watching standard error, and would garble a stream written
// to the same terminal; the engine's debug lines and a quiet run do without it.
bool showsProgress(const Options& opts) {
	if (opts.progress != ProgressMode::Auto) {
		return opts.progress == ProgressMode::On;
	}
	const bool streamOnTerminal = opts.output == STANDARD_STREAM && ::isatty(STDOUT_FILENO);
	return ::isatty(STDERR_FILENO) && !streamOnTerminal && !opts.quiet && opts.applying.debugLevel == 0;
}

void run(const Options& opts, Streams& streams, TRX::Grammar& grammar, StreamInput& input, TextOutput& output) {
	TRX::GrammarApplicator app(opts.quiet ? streams.messages.discard() : streams.err());
	configure(app, opts, grammar);
	app.setGrammar(&grammar);
	std::optional<Progress> progress;
	if (showsProgress(opts)) progress.emplace(streams.messages, app);
	// A failed write ends the run at the next line rather than after the whole input.
	input.beforeLine = [&] {
		if (progress) progress->tick();
		return !output.failed();
	};
	app.runGrammarOnText(input, output.get());
	// The run counted into the applicator; the profile is written from the grammar.
	app.mergeStatistics(grammar);
	if (!opts.profileHtml.empty()) writeProfilePage(opts, grammar, app);
}

}  // namespace

int applyGrammar(const Options& opts, Streams& streams, TRX::Grammar& grammar) {
	if (!checkRuleLines(opts, grammar)) {
		return 2;
	}
	StreamInput input(opts.streamInputs(), opts.inputCodepage, opts.replaceInvalid);
	std::optional<OutputFile> named;
	if (opts.output != STANDARD_STREAM) named.emplace(opts.output);
	OutputFile& file = named ? *named : streams.standardOutput;
	{
		TextOutput output(file, codepageOr(opts.outputCodepage), opts.replaceInvalid);
		// An empty stream is annotated as an empty stream, as a filter does.
		if (!input.isEnd()) run(opts, streams, grammar, input, output);
		output.flush();
		input.check();
	}
	if (named) named->close();
	return 0;
}

}  // namespace trxcmd
