// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apply/GrammarApplicator.hpp"
#include "apply/string_istream.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/test_helpers.hpp"
#include "grammar_io/TextualParser.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX {
namespace {

constexpr size_t THREADS = 4;

// Rules that reach every part of the grammar an applicator reads while it runs: regular
// expressions (shared ICU objects in the grammar), case-insensitive and textual tags, template
// overrides and OR-lists, tests the engine reorders, varstring tags parsed at run time,
// dependency targets and relation names first met in the stream.
const char* const GRAMMAR = R"(DELIMITERS = "<.>" ;
LIST DET = DET ; LIST N = N ; LIST V = V ; LIST A = A ; LIST B = B ; LIST ADJ = ADJ ; LIST PRON = PRON ;
LIST VERBY = /^v.*/ri ;
LIST THE = "<th.*>"r ;
LIST LOUD = /loud/i ;
TEMPLATE noun-here = ? (N) ;
TEMPLATE np = (-1 (DET)) OR (-1 (ADJ)) ;
SECTION
REMOVE (A) IF (1 T:noun-here) (T:np) ;
REMOVE (B) IF (-1 THE) (1 V) ;
ADD (VSTR:<$1>) TARGET (V) IF (0 ("<(.*)s>"r)) ;
MAP (@LOUD) TARGET LOUD ;
SETPARENT (ADJ) TO (*1 N) ;
SETPARENT (DET) TO (*1 N BARRIER V) ;
SETPARENT (V) TO (*-1 N) ;
REMOVE (V) IF (0 VERBY) (NOT 1 N) ;
ADDRELATION (ante) (PRON) TO (*-1 N) ;
)";

// One sentence of the stream; {n} stands for the sentence's number, so that the words differ from one
// sentence to the next and every run meets new stream tags.
const char* const SENTENCE = R"("<the>"
	"the" DET
"<t{n}>"
	"t" A
	"t" B
"<dog{n}>"
	"dog" N
"<run{n}s>"
	"run" V PRES
	"run" N PL
"<those>"
	"those" DET
"<walks>"
	"walk" V PRES
	"walk" N PL
"<LOUD>"
	"loud" ADJ
	"loud" ADV
"<it>"
	"it" PRON R:other{n}:3
"<.>"
	"." PUNCT
)";

std::string stream(size_t sentences) {
	std::string out;
	for (size_t i = 0; i < sentences; ++i) {
		std::string sentence = SENTENCE;
		for (size_t at = sentence.find("{n}"); at != std::string::npos; at = sentence.find("{n}", at)) {
			sentence.replace(at, 3, std::to_string(i));
		}
		out += sentence;
	}
	return out;
}

// What one applicator bound to the grammar writes for the stream, with trace.
std::string annotate(const Grammar& grammar, const U16String& input) {
	test::Capture output;
	test::Capture messages;
	GrammarApplicator applicator(messages.ufile);
	applicator.trace = true;
	applicator.setGrammar(&grammar);
	test::StringIStream in(input);
	applicator.runGrammarOnText(in, output.ufile);
	return output.text() + messages.text();
}

// The same stream through THREADS applicators on the grammar at once, each on a thread of its own.
std::vector<std::string> applyInParallel(const Grammar& grammar, const U16String& input) {
	std::vector<std::string> outputs(THREADS);
	std::vector<std::thread> threads;
	for (size_t i = 0; i < THREADS; ++i) {
		threads.emplace_back([&, i] { outputs[i] = annotate(grammar, input); });
	}
	for (std::thread& t : threads) {
		t.join();
	}
	return outputs;
}

void expectAllEqual(const std::vector<std::string>& outputs, const std::string& alone) {
	for (size_t i = 0; i < outputs.size(); ++i) {
		EXPECT_EQ(outputs[i], alone) << "thread " << i;
	}
}

TEST(ParallelApplicators, ShareOneGrammar) {
	test::ParseHarness files;
	test::ParseOutput parsed = files.parse(GRAMMAR);
	ASSERT_EQ(parsed.errors, 0) << parsed.messages;
	parsed.grammar->reindex();
	const U16String input = test::fromUtf8(stream(60));

	const std::string alone = annotate(*parsed.grammar, input);
	ASSERT_NE(alone.find("ADDRELATION(ante)"), std::string::npos) << alone;
	ASSERT_NE(alone.find("<run59>"), std::string::npos) << alone;
	expectAllEqual(applyInParallel(*parsed.grammar, input), alone);
}

// The real grammars are used where the project's shared corpora are found beside the checkout.
std::filesystem::path corpora() {
	const char* data = std::getenv("TRX_TEST_DATA");
	return std::filesystem::path(data ? data : "tests") / ".." / ".." / "shared" / "corpora";
}

std::string firstLines(const std::filesystem::path& path, size_t count) {
	std::ifstream in(path);
	std::string out;
	std::string line;
	for (size_t i = 0; i < count && std::getline(in, line); ++i) {
		out += line + '\n';
	}
	return out;
}

TEST(ParallelApplicators, ShareARealGrammar) {
	const std::filesystem::path grammarFile = corpora() / "fao-disambiguator.trx";
	if (!std::filesystem::exists(grammarFile)) {
		GTEST_SKIP() << "no shared corpora at " << corpora() << ": nothing to test against";
	}
	test::Capture messages;
	Grammar grammar;
	grammar.uxStderr = messages.ufile;
	TextualParser parser(grammar, messages.ufile);
	ASSERT_EQ(parser.parse_grammar_from_file(grammarFile.c_str(), nullptr, "UTF-8"), 0) << messages.text();
	grammar.reindex();
	const U16String input = test::fromUtf8(firstLines(corpora() / "fao-analysed.txt", 3000));

	const std::string alone = annotate(grammar, input);
	ASSERT_NE(alone.find("SELECT:"), std::string::npos);
	expectAllEqual(applyInParallel(grammar, input), alone);
}

}  // namespace
}  // namespace TRX
