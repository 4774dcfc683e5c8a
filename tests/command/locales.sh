#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Numbers of four digits and more in the trace, the profile and the messages come out in ASCII
# digits without grouping under locales that group digits (en_US) or write other digits (ar_EG).
# Usage: locales.sh TRX
source "$(dirname "$0")/lib.sh"
make_fixture
# The rule stands on line 1204, and the stream has over a thousand lines.
{ head -n 4 g.trx; for i in $(seq 1199); do echo "#"; done; tail -n 1 g.trx; } > long.trx
for i in $(seq 150); do cat in.txt; done > long.txt
printf ';\t"café" V REMOVE:1204\n' > traced.txt
times='s/Time: [0-9]*/Time: T/; s/ticks[^:]*: [0-9]*/ticks: T/; s/^\(# *[0-9]* *REMOVE *[0-9]* *[0-9]*\) .*$/\1/'
# Times vary from run to run; the counts and everything else must not.
"$trx" -g long.trx --profile - long.txt | sed "$times" > profile.C
"$trx" -g long.trx -v long.txt 2>&1 > /dev/null | grep -ao 'Did .*' > verbose.C
row "the trace names line 1204" 0 "" traced.txt '"$trx" -g long.trx -t long.txt | grep -m 1 REMOVE'
row "the figures are there to compare" 0 "" "" \
  'grep -q "^Did 1350 lines, 150 windows, 600 cohorts" verbose.C && grep -q "Rule Matched: 150 ;" profile.C ||
   { cat verbose.C; grep Matched profile.C; }'
for locale in en_US.UTF-8 ar_EG.UTF-8; do
  export locale times
  row "trace under $locale" 0 "" traced.txt 'LC_ALL=$locale "$trx" -g long.trx -t long.txt | grep -m 1 REMOVE'
  row "profile under $locale" 0 "" profile.C 'LC_ALL=$locale "$trx" -g long.trx --profile - long.txt | sed "$times"'
  row "messages under $locale" 0 "" verbose.C \
    'LC_ALL=$locale "$trx" -g long.trx -v long.txt 2>&1 > /dev/null | grep -ao "Did .*"'
done
finish
