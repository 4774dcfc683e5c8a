// SPDX-License-Identifier: LGPL-3.0-or-later
#include <iostream>

#include "Session.hpp"
#include "UFileInput.hpp"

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
	if (opts.hasDepDelimit) app.depDelimit = opts.depDelimit;
	if (opts.hasNumWindows) app.numWindows = opts.numWindows;
	if (opts.hasSoftLimit) app.softLimit = opts.softLimit;
	if (opts.hasHardLimit) app.hardLimit = opts.hardLimit;
	if (opts.hasSectionMaxCount) app.sectionMaxCount = opts.sectionMaxCount;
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

const char* codepageOr(const std::string& name) {
	return name.empty() ? "UTF-8" : name.c_str();
}

}  // namespace

int applyGrammar(const Options& opts, Streams& streams, TRX::Grammar& grammar) {
	if (!checkRuleLines(opts, grammar)) {
		return 2;
	}
	UFILE* in = opts.input.empty() ? u_finit(stdin, nullptr, codepageOr(opts.inputCodepage))
	                               : u_fopen(opts.input.c_str(), "rb", nullptr, codepageOr(opts.inputCodepage));
	if (!in) {
		std::cerr << "trx: cannot read " << (opts.input.empty() ? "standard input" : opts.input) << "\n";
		return 1;
	}
	UFileInput input(in);

	UFilePtr out(opts.output.empty() ? u_finit(stdout, nullptr, codepageOr(opts.outputCodepage))
	                                 : u_fopen(opts.output.c_str(), "wb", nullptr, codepageOr(opts.outputCodepage)));
	if (!out) {
		std::cerr << "trx: cannot write " << opts.output << "\n";
		return 1;
	}

	TRX::GrammarApplicator app(streams.err);
	configure(app, opts);
	app.setGrammar(&grammar);
	app.runGrammarOnText(input, out.get());
	// The run counted into the applicator; the profile is written from the grammar.
	app.mergeStatistics(grammar);
	return 0;
}

}  // namespace trxcmd
