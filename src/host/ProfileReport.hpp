// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>

namespace TRX {

class Grammar;
class GrammarApplicator;

// The data of the profile page (docs/html-pages.md, section 3) and the page itself, for a grammar
// whose applicator ran with statistics and examples (enableStatistics, collectExamples) and had its
// counts merged into the grammar (mergeStatistics). Rule sources are read from the grammar's files,
// when they can still be read; grammarName is the grammar as the user named it.
class ProfileReport {
public:
	ProfileReport(const Grammar& grammar, const GrammarApplicator& applicator, std::string grammarName);

	std::string json() const;
	std::string page() const;

	// How many examples of each rule the page shows.
	static constexpr size_t EXAMPLES_PER_RULE = 3;

private:
	const Grammar& grammar;
	const GrammarApplicator& applicator;
	std::string grammarName;
};

}  // namespace TRX
