// SPDX-License-Identifier: LGPL-3.0-or-later
// A cohort stream from the fuzzer's bytes, run through one fixed grammar that uses most rule types,
// set kinds and contextual test positions. It has no APPEND: an APPEND whose reading a later rule
// removes again makes the section run forever on any cohort it targets, whatever the stream, and
// ADDCOHORT and COPY are guarded against their own results for the same reason. The last byte, read against a final line break, picks
// applicator settings, so a plain text file runs with the defaults.

#include <cstring>

#include "base/Error.hpp"
#include "fuzz_support.hpp"

using namespace TRX;

namespace {

const char* const STREAM_GRAMMAR = R"TRX(
DELIMITERS = "<.>" "<!>" ;
SOFT-DELIMITERS = "<,>" ;
MAPPING-PREFIX = @ ;
PREFERRED-TARGETS = N V ;
PARENTHESES = ("<(>" "<)>") ;
LIST BOS = >>> ;
LIST EOS = <<< ;
LIST N = N ;
LIST V = V ;
LIST DET = DET ;
LIST ADJ = ADJ ;
LIST PUNCT = PUNCT ;
LIST SG = SG ;
LIST PL = PL ;
LIST NUM = (<NUM>0) (<NUM>9) ;
LIST WORDS = "<the>" "<a>"i "<.*ing>"r ;
LIST BASE = "be"  "run"r ;
LIST SUBJ = @SUBJ ;
LIST OBJ = @OBJ ;
LIST VAR = VSTR:$1 ;
SET NOMINAL = N OR ADJ OR (DET SG) ;
SET NONNOUN = (*) - N ;
SET AGR = $$SG OR $$PL ;
SET NUMBERS = SG OR PL ;
TEMPLATE np = (-1 DET) OR (-1C ADJ LINK -1 DET) ;

BEFORE-SECTIONS
SELECT:first (N) IF (-1 DET) (NOT 1 V) ;
SUBSTITUTE (SG) (PL) (N) IF (-1 ("<two>"i)) ;
MAP (@SUBJ) TARGET N IF (*1 V BARRIER PUNCT) ;
MAP (@OBJ) TARGET N IF (*-1 V BARRIER PUNCT) ;

SECTION
REMOVE V IF (-1C DET) ;
REMOVE N IF (0 V) (1 DET) (NEGATE *-1 BOS BARRIER V) ;
IFF ADJ IF (1 N) ;
SELECT N IF (T:np) ;
ADD (&MARK) TARGET NUM IF (0 NUM) ;
REPLACE ("x" X) TARGET ("<xx>") ;
COPY (COPIED) EXCEPT (SG) TARGET N IF (0 ("<copy>")) (NOT 0 (COPIED)) ;
UNMAP (@OBJ) IF (0 SUBJ) ;
SETPARENT (N) TO (*-1 V BARRIER PUNCT) ;
SETCHILD (V) TO (*1 N BARRIER PUNCT) ;
SETPARENT (ADJ) TO (1* N) ;
ADDRELATION (mod) ADJ TO (1 N) ;
SETRELATIONS (head) (dep) V TO (-1 N) ;
REMRELATION (mod) ADJ TO (2 V) ;
SETVARIABLE (state) (seen) (N) IF (-1 DET) ;
REMVARIABLE (state) (V) ;
SELECT V IF (0 V) (p N) (c ADJ) ;
REMOVE SG IF (0 PL) (s N OR V) ;
SELECT (*) IF (r:mod N) ;
MOVE ("<move>") IF (0 ("<move>")) AFTER (1 N) ;
MOVE ("<front>") BEFORE WITHCHILD (*) (*-1 BOS LINK 1 (*)) ;
SWITCH ("<sw>") WITH (1 ("<ap>")) ;
ADDCOHORT ("<new>" "new" ADJ) BEFORE ("<insert>") IF (0 ("<insert>")) (NOT -1 ("<new>")) ;
ADDCOHORT ("<after>" "after" N) AFTER ("<append>") IF (NOT 1 ("<after>")) ;
REMCOHORT ("<drop>") ;
DELIMIT ("<split>") IF (1 (*)) ;
SELECT N IF (0 N) (L ("<(>")) (R ("<)>")) ;
SELECT V IF (-1** N BARRIER PUNCT LINK 1 ADJ) (@1 BOS) ;
REMOVE ADJ IF (NOT *1C N CBARRIER V) ;
MAP (@X) TARGET (/ex.*/r) ;
ADD:named ("ADDED") TARGET (VSTR:$1) IF (0 ("<(.*)y>"r)) ;
JUMP (jumpto) TARGET ("<jump>") ;
ANCHOR jumpto ;
SELECT ENCL_OUTER N IF (-1 DET) ;

AFTER-SECTIONS
REMOVE (@X) IF (0 (@X) LINK 0 SUBJ) ;
SELECT SUB:1 (V) IF (0/1 N) ;
REMOVE $$AGR IF (0 V) (1 $$AGR) ;
)TRX";

Grammar* loadStreamGrammar() {
	static Grammar grammar;
	grammar.uxStderr = fuzz::sink();
	grammar.uxStdout = fuzz::sink();
	const U16String text = fuzz::fromUtf8(reinterpret_cast<const uint8_t*>(STREAM_GRAMMAR), strlen(STREAM_GRAMMAR));
	if (fuzz::parseGrammarText(text, grammar) != 0) {
		fprintf(stderr, "the fixed grammar of fuzz_stream does not read cleanly\n");
		abort();
	}
	grammar.reindex();
	return &grammar;
}

void configure(GrammarApplicator& app, uint8_t options) {
	app.trace = options & 0x01;
	if (options & 0x02) {
		app.softLimit = 3;
		app.hardLimit = 6;
	}
	if (options & 0x04) {
		app.numWindows = options & 0x80 ? 1 : 0;
	}
	if (options & 0x08) {
		app.depDelimit = 1;
	}
	if (options & 0x10) {
		app.uniqueTags = true;
		app.showEndTags = true;
		app.unicodeTags = true;
	}
	if (options & 0x20) {
		app.allowMadeUpReadings = false;
		app.noPassOrigin = true;
		app.traceNoRemoved = app.trace;
	}
	if (options & 0x40) {
		app.unsafe = true;
		app.preventDependencyLoops = false;
		app.preventDependencyCrossing = true;
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Grammar* grammar = loadStreamGrammar();
	if (size == 0) {
		return 0;
	}
	fuzz::LeakCheck leaks;
	bool quit = false;
	{
		const uint8_t options = data[size - 1] ^ '\n';
		test::StringIStream input(fuzz::fromUtf8(data, size));
		try {
			GrammarApplicator applicator(fuzz::sink());
			configure(applicator, options);
			applicator.setGrammar(grammar);
			applicator.runGrammarOnText(input, fuzz::sink());
		}
		catch (const Error&) {
			quit = true;
		}
	}
	leaks.finish(quit);
	return 0;
}
