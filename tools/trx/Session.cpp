// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Session.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace trxcmd {

void Streams::close() {
	reports->flush();
	reports.reset();
	standardOutput.close();
}

namespace {

// The grammar as the reader opens it: "-" is standard input.
std::string grammarPath(const Options& opts) {
	return opts.grammar == STANDARD_STREAM ? "/dev/stdin" : opts.grammar;
}

// A binary grammar starts with these four bytes. Only a file can be looked at first: from a pipe,
// the bytes looked at would be lost to the reader.
bool looksBinary(const std::string& path) {
	struct stat info {};
	if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
	char magic[4] = {};
	FILE* f = std::fopen(path.c_str(), "rb");
	if (!f) return false;
	size_t n = std::fread(magic, 1, sizeof(magic), f);
	std::fclose(f);
	return n == sizeof(magic) && std::memcmp(magic, "TRXB", 4) == 0;
}

const char* orNull(const std::string& s) {
	return s.empty() ? nullptr : s.c_str();
}

}  // namespace

std::unique_ptr<TRX::Grammar> loadGrammar(const Options& opts, Streams& streams) {
	auto grammar = std::make_unique<TRX::Grammar>();
	grammar->uxStderr = streams.err();
	grammar->uxStdout = streams.out();
	grammar->verbosityLevel = opts.verbosity;
	if (opts.dumpHashes) {
		TRX::Tag::dump_hashes_out = streams.err();
		TRX::Set::dump_hashes_out = streams.err();
	}
	std::unique_ptr<TRX::IGrammarParser> parser;
	const std::string path = grammarPath(opts);
	if (looksBinary(path)) {
		parser = std::make_unique<TRX::BinaryGrammar>(*grammar, streams.err());
	}
	else {
		parser = std::make_unique<TRX::TextualParser>(*grammar, streams.err());
	}
	parser->setCompatible(opts.compat);
	parser->setVerbosity(opts.verbosity);
	// Grammars are UTF-8 unless the user says otherwise: the locale of a pipeline is no guide.
	const char* codepage = opts.codepage.empty() ? "UTF-8" : opts.codepage.c_str();
	int errors = parser->parse_grammar_from_file(path.c_str(), orNull(opts.locale), codepage);
	u_fflush(streams.err());
	if (errors) {
		return nullptr;
	}
	grammar->reindex(opts.unusedSets);
	streams.reports->flush();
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
