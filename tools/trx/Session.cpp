#include "Session.hpp"

#include <cstdio>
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

// A binary grammar starts with these four bytes.
bool looksBinary(const std::string& path) {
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
	if (looksBinary(opts.grammar)) {
		std::cerr << "trx: " << opts.grammar << " is a binary grammar; this build reads textual grammars only\n";
		return nullptr;
	}
	auto grammar = std::make_unique<TRX::Grammar>();
	grammar->uxStderr = streams.err;
	grammar->uxStdout = streams.out;
	grammar->verbosityLevel = opts.verbosity;
	if (opts.dumpHashes) {
		TRX::Tag::dump_hashes_out = streams.err;
		TRX::Set::dump_hashes_out = streams.err;
	}
	TRX::TextualParser parser(*grammar, streams.err);
	parser.setCompatible(opts.compat);
	parser.setVerbosity(opts.verbosity);
	// Grammars are UTF-8 unless the user says otherwise: the locale of a pipeline is no guide.
	const char* codepage = opts.codepage.empty() ? "UTF-8" : opts.codepage.c_str();
	int errors = parser.parse_grammar_from_file(opts.grammar.c_str(), orNull(opts.locale), codepage);
	u_fflush(streams.err);
	if (errors) {
		return nullptr;
	}
	grammar->reindex(opts.unusedSets);
	u_fflush(streams.out);
	return grammar;
}

}  // namespace trxcmd
