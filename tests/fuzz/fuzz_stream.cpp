// SPDX-License-Identifier: LGPL-3.0-or-later
// A cohort stream from the fuzzer's bytes, run through one fixed grammar that uses most rule types,
// set kinds and contextual test positions. It has no APPEND: an APPEND whose reading a later rule
// removes again makes the section run forever on any cohort it targets, whatever the stream, and
// ADDCOHORT and COPY are guarded against their own results for the same reason. The last byte picks
// the applicator's settings (see fuzz::fuzzStream).

#include <cstring>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	static Grammar* grammar = loadStreamGrammar();
	return fuzz::fuzzStream(*grammar, data, size);
}
