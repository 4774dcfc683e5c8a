// SPDX-License-Identifier: LGPL-3.0-or-later
#include "EngineHooks.hpp"

#include "grammar/ContextualTest.hpp"
#include "grammar/Rule.hpp"

namespace trxpy {

void HookedApplicator::printSingleWindow(TRX::SingleWindow* window, UFILE* output) {
	if (beforeWindow) {
		beforeWindow();
	}
	TRX::GrammarApplicator::printSingleWindow(window, output);
	if (afterWindow) {
		afterWindow(*window);
	}
}

const TRX::Tag* HookedApplicator::findTag(uint32_t hash) const {
	auto it = tagsByHash.find(hash);
	if (it != tagsByHash.end() && it->second) {
		return it->second;
	}
	// Names first met in the stream (relation names) are interned by the grammar.
	if (grammar) {
		auto own = grammar->singleTags.find(hash);
		if (own != grammar->singleTags.end()) {
			return own->second;
		}
	}
	return nullptr;
}

namespace {

// In the order the profile writes them: each part of a LINKed chain, each followed by its OR
// alternatives (a template reference counts as one test).
void addTest(std::vector<TestFigures>& out, const TRX::ContextualTest* test, const TRX::RunStatistics& counted) {
	for (const TRX::ContextualTest* part = test; part; part = part->linked) {
		const TRX::RunStatistics::Counts counts = counted.testCounts(part->number);
		out.push_back({part->line, {counts.numMatch, counts.numFail, counts.totalTime}});
		if (!part->tmpl) {
			for (const TRX::ContextualTest* alternative : part->ors) {
				addTest(out, alternative, counted);
			}
		}
	}
}

}  // namespace

std::vector<RuleFigures> ruleStatistics(const TRX::Grammar& grammar, const TRX::RunStatistics& counted) {
	std::vector<RuleFigures> figures;
	for (const TRX::Rule* rule : grammar.ruleByNumber) {
		if (!rule) {
			continue;
		}
		const TRX::RunStatistics::Counts counts = counted.ruleCounts(rule->number);
		RuleFigures rf{rule->number, {counts.numMatch, counts.numFail, counts.totalTime}, {}};
		for (const TRX::ContextualTest* test : rule->tests) {
			addTest(rf.tests, test, counted);
		}
		addTest(rf.tests, rule->depTarget, counted);
		for (const TRX::ContextualTest* test : rule->depTests) {
			addTest(rf.tests, test, counted);
		}
		figures.push_back(std::move(rf));
	}
	return figures;
}

}  // namespace trxpy
