// SPDX-License-Identifier: LGPL-3.0-or-later
// The reply of an external process from the fuzzer's bytes. A fixed grammar hands each window of
// the sample stream to an EXTERNAL process, which answers with the fuzzer's bytes (see
// reply_child.cpp): the reply reader meets them on every window, each window's reply taking up
// where the last one stopped, and the rules after the exchange work on whatever came back.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz_support.hpp"

using namespace TRX;

namespace {

// Every rule kind that reads readings, tags or dependencies changed by a reply.
const char* const RULES_AFTER_EXCHANGE = R"TRX( (*) ;
SELECT (N) IF (-1 (DET)) ;
REMOVE (V) IF (0 (N)) (NOT 1 (V)) ;
MAP (@SUBJ) TARGET (N) IF (*1 (V) BARRIER (PUNCT)) ;
ADD (EXT) TARGET (/^[a-z]+$/r) ;
SUBSTITUTE (SG) (PL) TARGET (N) ;
SETPARENT (N) TO (-1* (V)) ;
SELECT (V) IF (c (N)) ;
COPY (COPIED) TARGET (ADJ) IF (NOT 0 (COPIED)) ;
REMCOHORT ("<bare>") ;
)TRX";

std::string replyFile() {
	return "/tmp/trx_fuzz_reply_" + std::to_string(getpid());
}

Grammar* loadGrammar() {
	static Grammar grammar;
	grammar.uxStderr = fuzz::sink();
	grammar.uxStdout = fuzz::sink();
	const std::string text = std::string("DELIMITERS = \"<.>\" \"<!>\" ;\nSECTION\nEXTERNAL ONCE \"") +
	                         TRX_FUZZ_REPLY_CHILD + "\"" + RULES_AFTER_EXCHANGE;
	if (fuzz::parseGrammarText(fuzz::fromUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size()), grammar) != 0) {
		fprintf(stderr, "the fixed grammar of fuzz_external does not read cleanly\n");
		abort();
	}
	grammar.reindex();
	setenv("TRX_FUZZ_REPLY", replyFile().c_str(), 1);
	atexit([] { unlink(replyFile().c_str()); });
	return &grammar;
}

bool writeReply(const uint8_t* data, size_t size) {
	FILE* file = fopen(replyFile().c_str(), "wb");
	if (file == nullptr) {
		return false;
	}
	const bool written = fwrite(data, 1, size, file) == size;
	return fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Grammar* grammar = loadGrammar();
	if (!writeReply(data, size)) {
		fprintf(stderr, "fuzz_external: cannot write %s\n", replyFile().c_str());
		abort();
	}
	fuzz::LeakCheck leaks;
	const fuzz::Outcome outcome = fuzz::applyGrammar(*grammar, fuzz::sampleStream(), [](GrammarApplicator&) {});
	leaks.finish(outcome);
	return 0;
}
