#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# trx behaves as a Unix filter: empty in, empty out; "-" for the standard streams; input files as
# arguments, read as one stream; -q for a quiet run; a progress line only when asked or watched.
# Usage: filter_conventions.sh TRX
source "$(dirname "$0")/lib.sh"
make_fixture
head -n 4 in.txt > first.txt
tail -n +5 in.txt > rest.txt
: > empty.txt
printf '\xef\xbb\xbf' > mark-only.txt
printf 'SECTION\nREMOVE (V) IF (-1 (DET)) ;\n' > undelimited.trx
"$trx" -g g.trx --compile g.bin

row "empty standard input"      0 "" "" '"$trx" -g g.trx'
row "empty file"                0 "" "" '"$trx" -g g.trx empty.txt'
row "only a byte-order mark"    0 "" "" '"$trx" -g g.trx mark-only.txt'
row "empty input, empty output file" 0 "" "" '"$trx" -g g.trx -O out.txt empty.txt && [ -f out.txt ] && [ ! -s out.txt ]'
row "empty input, profile still written" 0 "" "" '"$trx" -g g.trx --profile p.txt empty.txt && grep -q "^REMOVE" p.txt'
row "files as arguments"        0 "" expected.txt '"$trx" -g g.trx first.txt rest.txt'
row "-I and arguments, in order" 0 "" expected.txt '"$trx" -g g.trx -I first.txt rest.txt'
row "- among the arguments"     0 "" expected.txt '"$trx" -g g.trx - rest.txt < first.txt'
row "-I -"                      0 "" expected.txt '"$trx" -g g.trx -I - < in.txt'
row "-O -"                      0 "" expected.txt '"$trx" -g g.trx -O - in.txt'
row "-g - from a file"          0 "" expected.txt '"$trx" -g - in.txt < g.trx'
row "-g - from a pipe"          0 "" expected.txt 'cat g.trx | "$trx" -g - in.txt'
row "-g - binary from a pipe"   0 "" expected.txt 'cat g.bin | "$trx" -g - in.txt'
row "--compile -"               0 "" g.bin '"$trx" -g g.trx --compile -'
row "--print - reads back"      0 "" "" '"$trx" -g g.trx --print - > printed.trx && "$trx" -g printed.trx --check'
row "grammar and stream both on standard input" 2 \
  "trx: standard input cannot be both the grammar and the stream (see trx --help)" "" '"$trx" -g - < g.trx'
row "a stream file for an action that reads none" 2 "trx: unexpected argument 'in.txt' (see trx --help)" "" \
  '"$trx" -g g.trx --check in.txt'
row "missing input file"        1 "Error: cannot read nope.txt: No such file or directory" "" '"$trx" -g g.trx in.txt nope.txt'
row "folder as input"           1 "Error: cannot read .: Is a directory" "" '"$trx" -g g.trx -I .'

warning="Warning: No soft or hard delimiters defined in grammar. Hard limit of 500 cohorts may break windows in unintended places."
row "warnings by default"       0 "$warning" "*" '"$trx" -g undelimited.trx in.txt'
row "-q silences warnings"      0 "" "*" '"$trx" -g undelimited.trx -q in.txt'
row "--quiet silences information" 0 "" "*" 'printf "<STREAMCMD:FLUSH>\n" | "$trx" -g g.trx --quiet'
row "-q keeps fatal errors"     1 "Error: cannot read nope.txt: No such file or directory" "" '"$trx" -g g.trx -q nope.txt'
printf 'SELECT A ;\n' > broken.trx
row "-q keeps grammar errors"   1 "Error: Attempted to reference undefined set 'A' on line 1!" "" '"$trx" -g broken.trx -q in.txt'

# The progress line is drawn only when asked for here (standard error is no terminal), and is
# wiped at the end: what is left on the screen is made of spaces and carriage returns.
slow='for i in 1 2 3; do cat in.txt; sleep 0.4; done'
row "--progress draws and wipes its line" 0 "" "*" \
  "($slow) | \"\$trx\" -g g.trx --progress 2> progress.txt > /dev/null;
   grep -aq 'trx: [0-9]* cohorts, [0-9]* windows, [0-9]* cohorts/s' progress.txt &&
   [ -z \"\$(tr '\\r' '\\n' < progress.txt | tail -n 2 | tr -d ' \\n')\" ]"
row "--no-progress" 0 "" "*" "($slow) | \"\$trx\" -g g.trx --progress --no-progress"
row "no progress by default off a terminal" 0 "" "*" "($slow) | \"\$trx\" -g g.trx"
finish
