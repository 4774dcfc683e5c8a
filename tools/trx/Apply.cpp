// SPDX-License-Identifier: LGPL-3.0-or-later
#include <unistd.h>

#include <iostream>

#include "Progress.hpp"
#include "Session.hpp"
#include "StreamInput.hpp"

namespace trxcmd {

namespace {

// One setting of the applicator per option; the library's defaults stand where none is given.
void configure(TRX::GrammarApplicator& app, const Options& opts) {
	app.alwaysSpan = opts.alwaysSpan;
	app.applyMappings = !opts.noMappings;
	app.applyCorrections = !opts.noCorrections;
	app.noBeforeSections = opts.noBeforeSections;
	app.noSections = opts.noSections;
	app.noAfterSections = opts.noAfterSections;
	app.trace = opts.trace || opts.traceNameOnly || opts.traceNoRemoved;
	app.traceNameOnly = opts.traceNameOnly;
	app.traceNoRemoved = opts.traceNoRemoved;
	app.traceEnclosures = opts.traceEnclosures;
	app.allowMadeUpReadings = !opts.noMadeUpReadings;
	app.noPassOrigin = opts.noPassOrigin;
	app.unsafe = opts.unsafe;
	app.showEndTags = opts.showEndTags;
	app.unicodeTags = opts.unicodeTags;
	app.uniqueTags = opts.uniqueTags;
	app.dryRun = opts.dryRun;
	app.keepInputDependencyTags = opts.keepInputDependencyTags;
	app.preventDependencyLoops = !opts.allowDependencyLoops;
	app.preventDependencyCrossing = opts.noDependencyCrossing;
	app.depDelimit = opts.depDelimit.value_or(app.depDelimit);
	app.numWindows = opts.numWindows.value_or(app.numWindows);
	app.softLimit = opts.softLimit.value_or(app.softLimit);
	app.hardLimit = opts.hardLimit.value_or(app.hardLimit);
	app.sectionMaxCount = opts.sectionMaxCount.value_or(app.sectionMaxCount);
	app.sections = opts.sections;
	for (uint32_t line : opts.rules) {
		app.validRules.insert(line);
	}
	app.verbosityLevel = opts.verbosity;
	app.debugLevel = opts.debugLevel;
	if (opts.statistics || opts.action == Action::Profile) {
		app.enableStatistics();
	}
}

// The library runs every rule when none of the lines asked for holds a rule; that is
// never what a user who named lines wants, so such lines are reported, and a list
// that names no rule at all stops the run.
bool checkRuleLines(const Options& opts, const TRX::Grammar& grammar) {
	size_t found = 0;
	for (uint32_t line : opts.rules) {
		bool starts = false;
		for (const TRX::Rule* rule : grammar.ruleByNumber) {
			starts = starts || (rule && rule->line == line);
		}
		if (starts) {
			++found;
		}
		else {
			std::cerr << "trx: --rules: no rule starts on line " << line << "\n";
		}
	}
	return opts.rules.empty() || found > 0;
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
	return ::isatty(STDERR_FILENO) && !streamOnTerminal && !opts.quiet && opts.debugLevel == 0;
}

void run(const Options& opts, Streams& streams, TRX::Grammar& grammar, StreamInput& input, TextOutput& output) {
	TRX::GrammarApplicator app(opts.quiet ? streams.messages.discard() : streams.err());
	configure(app, opts);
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
