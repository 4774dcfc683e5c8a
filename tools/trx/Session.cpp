// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Session.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "InputFile.hpp"

namespace trxcmd {

void Streams::close() {
	reports->flush();
	reports.reset();
	standardOutput.close();
}

namespace {

// The whole of standard input, handed over in memory: "-" names no file the reader could open.
std::string readStandardInput() {
	InputFile input(STANDARD_STREAM);
	std::string bytes;
	char block[64 * 1024];
	while (const size_t got = input.read(block, sizeof(block))) {
		bytes.append(block, got);
	}
	return bytes;
}

}  // namespace

std::unique_ptr<TRX::Grammar> loadGrammar(const Options& opts, Streams& streams) {
	auto grammar = std::make_unique<TRX::Grammar>();
	grammar->uxStdout = streams.out();
	if (opts.dumpHashes) {
		TRX::Tag::dump_hashes_out = streams.err();
		TRX::Set::dump_hashes_out = streams.err();
	}
	// The built-in grammar of a conversion has no rules, which the reader would warn about.
	TRX::GrammarLoader loader(opts.needsGrammar() ? streams.err() : streams.messages.discard());
	loader.compatible = opts.compat;
	loader.verbosity = opts.verbosity;
	loader.reportUnusedSets = opts.unusedSets;
	loader.messageFormat = opts.gnuMessages ? TRX::MessageFormat::Gnu : TRX::MessageFormat::Plain;
	// Grammars are UTF-8 unless the user says otherwise: the locale of a pipeline is no guide.
	loader.codepage = opts.codepage.empty() ? "UTF-8" : opts.codepage.c_str();
	loader.locale = opts.locale.empty() ? nullptr : opts.locale.c_str();
	// INCLUDE names in a grammar from standard input are relative to the working directory.
	int errors = 0;
	if (!opts.needsGrammar()) {
		// A conversion still cuts the stream into windows, at the ends of sentences.
		errors = loader.loadString(*grammar, "DELIMITERS = \"<.>\" \"<!>\" \"<?>\" ;\n");
	}
	else if (opts.grammar == STANDARD_STREAM) {
		errors = loader.loadString(*grammar, readStandardInput());
	}
	else {
		errors = loader.loadFile(*grammar, opts.grammar.c_str());
	}
	u_fflush(streams.err());
	streams.reports->flush();
	if (errors) {
		return nullptr;
	}
	return grammar;
}

int compileGrammar(const std::string& path, TRX::Grammar& grammar, Streams& streams) {
	std::optional<OutputFile> owned;
	if (path != STANDARD_STREAM) owned.emplace(path);
	OutputFile& file = owned ? *owned : streams.standardOutput;
	TRX::BinaryGrammar writer(grammar, streams.err());
	writer.writeBinaryGrammar(file.stream());
	if (owned) owned->close();
	else file.flush();
	return 0;
}

namespace {

// The rules that took the most time, as comment lines ahead of the annotated grammar:
// the first thing a user profiling a grammar wants to see.
void printSlowestRules(UFILE* out, const TRX::Grammar& grammar) {
	std::vector<TRX::Rule*> rules;
	for (TRX::Rule* rule : grammar.ruleByNumber) {
		if (rule && (rule->numMatch || rule->numFail)) rules.push_back(rule);
	}
	std::stable_sort(rules.begin(), rules.end(), TRX::Rule::cmp_quality);
	double total = 0;
	for (const TRX::Rule* rule : rules) total += rule->totalTime;
	u_fprintf(out, "# Profile: the rules that ran, most time first (time in processor ticks).\n");
	u_fprintf(out, "#     line  rule                          matched     failed         time  share\n");
	const size_t shown = std::min<size_t>(rules.size(), 25);
	for (size_t i = 0; i < shown; ++i) {
		const TRX::Rule* rule = rules[i];
		TRX::U16String label = TRX::keywords[rule->type];
		if (rule->name) {
			label += u':';
			label += rule->name;
		}
		double share = total > 0 ? 100.0 * rule->totalTime / total : 0.0;
		u_fprintf(out, "# %8u  %-28S %8u %10u %12.0f %5.1f%%\n", rule->line, label.c_str(), rule->numMatch,
		          rule->numFail, rule->totalTime, share);
	}
	if (rules.size() > shown) {
		u_fprintf(out, "# ... and %u more rules; every rule's figures stand above it below.\n",
		          static_cast<uint32_t>(rules.size() - shown));
	}
	u_fprintf(out, "#\n");
}

void writeGrammarText(UFILE* out, TRX::Grammar& grammar, Streams& streams, bool statistics) {
	if (statistics && !grammar.isBinary) {
		printSlowestRules(out, grammar);
	}
	TRX::GrammarWriter writer(grammar, streams.err());
	writer.statistics = statistics;
	writer.writeGrammar(out);
}

}  // namespace

int printGrammar(const std::string& path, TRX::Grammar& grammar, Streams& streams, bool statistics) {
	if (path == STANDARD_STREAM) {
		writeGrammarText(streams.out(), grammar, streams, statistics);
		streams.reports->flush();
		return 0;
	}
	OutputFile file(path);
	{
		TextOutput text(file, "UTF-8", false);
		writeGrammarText(text.get(), grammar, streams, statistics);
	}
	file.close();
	return 0;
}

}  // namespace trxcmd
