// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apply/GrammarApplicator.hpp"
#include "apply/StreamFormat.hpp"
#include "grammar/Grammar.hpp"

namespace TRX {

// The settings of an applicator as the trx command's options name them (--no-mappings is
// noMappings), with the library's defaults: what a host that offers those options to its users
// fills in before binding a grammar. A number left empty keeps the applicator's default.
struct ApplicatorSettings {
	bool alwaysSpan = false;
	bool noMappings = false;
	bool noCorrections = false;
	bool noBeforeSections = false;
	bool noSections = false;
	bool noAfterSections = false;
	bool trace = false;
	bool traceNameOnly = false;
	bool traceNoRemoved = false;
	bool traceEnclosures = false;
	bool noMadeUpReadings = false;
	bool noPassOrigin = false;
	bool unsafe = false;
	bool showEndTags = false;
	bool unicodeTags = false;
	bool uniqueTags = false;
	bool dryRun = false;
	bool keepInputDependencyTags = false;
	bool allowDependencyLoops = false;
	bool noDependencyCrossing = false;
	bool statistics = false;
	std::optional<uint32_t> depDelimit;
	std::optional<uint32_t> numWindows;
	std::optional<uint32_t> softLimit;
	std::optional<uint32_t> hardLimit;
	std::optional<uint32_t> sectionMaxCount;
	std::optional<uint32_t> regexpTimeLimit;
	uint32_t verbosity = 0;
	uint32_t debugLevel = 0;
	std::vector<uint32_t> sections;  // 1-based section numbers
	std::vector<uint32_t> rules;     // grammar lines of the only rules to run
	StreamFormat inputFormat = StreamFormat::Cohort;
	// Empty: the same as the input.
	std::optional<StreamFormat> outputFormat;
	// The file of the table that maps tags to CoNLL-U columns; empty for none.
	std::string conlluMap;

	// Writes the settings into an applicator that has not run yet: it reads them once, at its first run.
	// Throws an Error when the CoNLL-U table cannot be read.
	void configure(GrammarApplicator& applicator) const;

	// The lines of `rules` on which no rule of the grammar starts. The applicator runs every rule
	// when none of the lines holds one, which is never what a user who named lines wants.
	std::vector<uint32_t> linesWithoutRules(const Grammar& grammar) const;
};

}  // namespace TRX
