// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/ApplicatorSettings.hpp"

#include <algorithm>

#include "apply/formats/ConlluMap.hpp"

namespace TRX {

// Copies a host's settings into a grammar applicator and checks the chosen rule lines against a
// grammar. Options that the applicator holds in the positive are inverted on the way, so
// noMappings true becomes applyMappings false. Neither method calls the other: configure passes
// the rule lines on unchecked, so a caller that wants to report lines without a rule has to ask
// linesWithoutRules itself.
void ApplicatorSettings::configure(GrammarApplicator& app) const {
	app.alwaysSpan = alwaysSpan;
	app.applyMappings = !noMappings;
	app.applyCorrections = !noCorrections;
	app.noBeforeSections = noBeforeSections;
	app.noSections = noSections;
	app.noAfterSections = noAfterSections;
	// Both trace variants are a trace.
	app.trace = trace || traceNameOnly || traceNoRemoved;
	app.traceNameOnly = traceNameOnly;
	app.traceNoRemoved = traceNoRemoved;
	app.traceEnclosures = traceEnclosures;
	app.allowMadeUpReadings = !noMadeUpReadings;
	app.noPassOrigin = noPassOrigin;
	app.unsafe = unsafe;
	app.showEndTags = showEndTags;
	app.unicodeTags = unicodeTags;
	app.uniqueTags = uniqueTags;
	app.dryRun = dryRun;
	app.keepInputDependencyTags = keepInputDependencyTags;
	app.preventDependencyLoops = !allowDependencyLoops;
	app.preventDependencyCrossing = noDependencyCrossing;
	// An explicit 0 counts as a value and is written; only an empty optional leaves the
	// applicator's number alone.
	app.depDelimit = depDelimit.value_or(app.depDelimit);
	app.numWindows = numWindows.value_or(app.numWindows);
	app.softLimit = softLimit.value_or(app.softLimit);
	app.hardLimit = hardLimit.value_or(app.hardLimit);
	app.sectionMaxCount = sectionMaxCount.value_or(app.sectionMaxCount);
	app.regexpTimeLimit = regexpTimeLimit.value_or(app.regexpTimeLimit);
	app.sections = sections;
	for (uint32_t line : rules) {
		app.validRules.insert(line);
	}
	app.verbosityLevel = verbosity;
	app.debugLevel = debugLevel;
	if (statistics) {
		app.enableStatistics();
	}
	app.inputFormat = inputFormat;
	app.outputFormat = outputFormat.value_or(inputFormat);
	// Loaded last, so if this throws, the settings above are already in the applicator.
	if (!conlluMap.empty()) {
		app.conlluMap = std::make_shared<const ConlluMap>(ConlluMap::loadFile(conlluMap));
	}
}

std::vector<uint32_t> ApplicatorSettings::linesWithoutRules(const Grammar& grammar) const {
	std::vector<uint32_t> missing;
	for (uint32_t line : rules) {
		// Entries of ruleByNumber may be null, hence the check before line is read.
		const bool starts = std::any_of(grammar.ruleByNumber.begin(), grammar.ruleByNumber.end(),
		                                [line](const Rule* rule) { return rule && rule->line == line; });
		if (!starts) {
			missing.push_back(line);
		}
	}
	return missing;
}

}  // namespace TRX
