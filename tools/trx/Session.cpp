// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Session.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace trxcmd {

Streams::Streams() {
	err = u_finit(stderr, nullptr, "UTF-8");
	out = u_finit(stdout, nullptr, "UTF-8");
}

Streams::~Streams() {
	if (out) u_fclose(out);
	if (err) u_fclose(err);
}

namespace {

const char* orNull(const std::string& s) {
	return s.empty() ? nullptr : s.c_str();
}

}  // namespace

std::unique_ptr<TRX::Grammar> loadGrammar(const Options& opts, Streams& streams) {
	auto grammar = std::make_unique<TRX::Grammar>();
	grammar->uxStderr = streams.err;
	grammar->uxStdout = streams.out;
	grammar->verbosityLevel = opts.verbosity;
	if (opts.dumpHashes) {
		TRX::Tag::dump_hashes_out = streams.err;
		TRX::Set::dump_hashes_out = streams.err;
	}
	// Read once and handed to the reader its first bytes call for: a pipe cannot be read twice.
	std::unique_ptr<TRX::IGrammarParser> parser = TRX::IGrammarParser::forFile(*grammar, streams.err, opts.grammar);
	parser->setCompatible(opts.compat);
	parser->setVerbosity(opts.verbosity);
	parser->setMessageFormat(opts.gnuMessages ? TRX::MessageFormat::Gnu : TRX::MessageFormat::Plain);
	// Grammars are UTF-8 unless the user says otherwise: the locale of a pipeline is no guide.
	const char* codepage = opts.codepage.empty() ? "UTF-8" : opts.codepage.c_str();
	int errors = parser->parse_grammar_from_file(opts.grammar.c_str(), orNull(opts.locale), codepage);
	u_fflush(streams.err);
	if (errors) {
		return nullptr;
	}
	grammar->reindex(opts.unusedSets);
	u_fflush(streams.out);
	return grammar;
}

}  // namespace trxcmd

namespace trxcmd {

int compileGrammar(const std::string& path, TRX::Grammar& grammar, Streams& streams) {
	std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
	if (!file) {
		std::cerr << "trx: cannot write " << path << ": " << std::strerror(errno) << "\n";
		return 1;
	}
	TRX::BinaryGrammar writer(grammar, streams.err);
	writer.writeBinaryGrammar(file.get());
	bool failed = std::fflush(file.get()) != 0 || std::ferror(file.get());
	failed = std::fclose(file.release()) != 0 || failed;
	if (failed) {
		std::cerr << "trx: writing " << path << " failed\n";
		return 1;
	}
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

}  // namespace

int printGrammar(const std::string& path, TRX::Grammar& grammar, Streams& streams, bool statistics) {
	UFilePtr owned(path == "-" ? nullptr : u_fopen(path.c_str(), "wb", nullptr, "UTF-8"));
	UFILE* out = path == "-" ? streams.out : owned.get();
	if (!out) {
		std::cerr << "trx: cannot write " << path << "\n";
		return 1;
	}
	if (statistics && !grammar.isBinary) {
		printSlowestRules(out, grammar);
	}
	TRX::GrammarWriter writer(grammar, streams.err);
	writer.statistics = statistics;
	writer.writeGrammar(out);
	u_fflush(out);
	return 0;
}

}  // namespace trxcmd
