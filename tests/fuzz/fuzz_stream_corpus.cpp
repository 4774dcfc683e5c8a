// SPDX-License-Identifier: LGPL-3.0-or-later
// A cohort stream from the fuzzer's bytes under a grammar written for real text: the Faroese
// disambiguator of the shared corpora (in TRX_CORPORA, else in the folder the build was configured
// with) when it is there, else the demo grammar of the repository. Either is read once. The last
// byte picks the applicator's settings, as in fuzz_stream.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "fuzz_support.hpp"

using namespace TRX;

namespace {

bool isFile(const std::string& path) {
	struct stat st {};
	return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string grammarPath() {
	const char* corpora = std::getenv("TRX_CORPORA");
	const std::string real = std::string(corpora != nullptr ? corpora : TRX_CORPORA_DIR) + "/fao-disambiguator.trx";
	if (isFile(real)) {
		return real;
	}
	fprintf(stderr, "fuzz_stream_corpus: %s is absent; the stream runs under %s instead\n", real.c_str(),
	        TRX_FUZZ_FALLBACK_GRAMMAR);
	return TRX_FUZZ_FALLBACK_GRAMMAR;
}

Grammar* loadGrammar() {
	static Grammar grammar;
	grammar.uxStderr = fuzz::sink();
	grammar.uxStdout = fuzz::sink();
	const std::string path = grammarPath();
	try {
		TextualParser parser(grammar, fuzz::sink());
		if (parser.parse_grammar_from_file(path.c_str(), nullptr, "UTF-8") != 0) {
			fprintf(stderr, "fuzz_stream_corpus: %s does not read cleanly\n", path.c_str());
			abort();
		}
		grammar.reindex();
	}
	catch (const Error& error) {
		fprintf(stderr, "fuzz_stream_corpus: %s cannot be read: %s", path.c_str(), error.what());
		abort();
	}
	return &grammar;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Grammar* grammar = loadGrammar();
	return fuzz::fuzzStream(*grammar, data, size);
}
