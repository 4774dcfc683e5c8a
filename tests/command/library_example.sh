#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# The complete example of docs/library.md, built from the page, gives the output the page shows,
# and the same output under locales that group digits or write other digits.
# Usage: library_example.sh EXAMPLE
source "$(dirname "$0")/lib.sh"
cat > toy.trx <<'GRAMMAR'
DELIMITERS = "<.>" ;
LIST DET = DET ;
LIST N = N ;
LIST V = V ;
SECTION
REMOVE V IF (-1 DET) ;
SELECT:noun N IF (-1 DET) ;
MAP (@SUBJ) TARGET N IF (1 V) ;
GRAMMAR
cat > traced.txt <<'STREAM'
"<the>"
	"the" DET
"<dog>"
	"dog" N SG @SUBJ MAP:8
;	"dog" V PRES REMOVE:6
"<barks>"
	"bark" V PRES SG3
	"bark" N PL
"<.>"
	"." PUNCT

STREAM
for locale in C en_US.UTF-8 ar_EG.UTF-8; do
  row "the example under LC_ALL=$locale writes the traced stream first" 0 "" traced.txt \
    "LC_ALL=$locale \"\$trx\" toy.trx > out.$locale && head -n 11 out.$locale"
  row "the example under LC_ALL=$locale writes the binary grammar" 0 "" "" \
    "[ \"\$(head -c 4 grammar.bin)\" = TRXB ] && rm grammar.bin"
done
row "the whole output is the same under every locale" 0 "" out.C 'cat out.en_US.UTF-8 out.ar_EG.UTF-8 | cmp -s - <(cat out.C out.C) && cat out.C'
finish
