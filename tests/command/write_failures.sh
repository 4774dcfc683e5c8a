#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Every output of the command that cannot be written makes the run fail with the reason, and an
# output that would destroy an input is refused before anything is read.
# Usage: write_failures.sh TRX
source "$(dirname "$0")/lib.sh"
make_fixture
for i in $(seq 3000); do cat in.txt; done > big.txt
full="No space left on device"

row stdout-full            1 "Error: cannot write standard output: $full" "" '"$trx" -g g.trx in.txt > /dev/full'
row output-full            1 "Error: cannot write /dev/full: $full" "" '"$trx" -g g.trx -O /dev/full in.txt'
row output-dash-full       1 "Error: cannot write standard output: $full" "" '"$trx" -g g.trx -O - in.txt > /dev/full'
row print-stdout-full      1 "Error: cannot write standard output: $full" "" '"$trx" -g g.trx --print - > /dev/full'
row print-file-full        1 "Error: cannot write /dev/full: $full" "" '"$trx" -g g.trx --print /dev/full'
row compile-stdout-full    1 "Error: cannot write standard output: $full" "" '"$trx" -g g.trx --compile - > /dev/full'
row compile-file-full      1 "Error: cannot write /dev/full: $full" "" '"$trx" -g g.trx --compile /dev/full'
row profile-file-full      1 "Error: cannot write /dev/full: $full" expected.txt '"$trx" -g g.trx --profile /dev/full in.txt'
row profile-stdout-full    1 "Error: cannot write standard output: $full" "" '"$trx" -g g.trx --profile - in.txt > /dev/full'
row unused-sets-full       1 "Error: cannot write standard output: $full" "" '"$trx" -g g.trx --unused-sets --check > /dev/full'
row help-full              1 "Error: cannot write standard output: $full" "" '"$trx" --help > /dev/full'
row man-full               1 "Error: cannot write standard output: $full" "" '"$trx" --help=man > /dev/full'
row version-full           1 "Error: cannot write standard output: $full" "" '"$trx" --version > /dev/full'
row stdout-closed          1 "Error: cannot write standard output: Bad file descriptor" "" '"$trx" -g g.trx in.txt >&-'
row output-missing-folder  1 "Error: cannot write no/such/out.txt: No such file or directory" "" '"$trx" -g g.trx -O no/such/out.txt in.txt'
row output-folder          1 "Error: cannot write .: Is a directory" "" '"$trx" -g g.trx -O . in.txt'
row compile-missing-folder 1 "Error: cannot write no/g.bin: No such file or directory" "" '"$trx" -g g.trx --compile no/g.bin'
row print-folder           1 "Error: cannot write .: Is a directory" "" '"$trx" -g g.trx --print .'
if [ "$(id -u)" != 0 ]; then
  touch readonly.txt && chmod 444 readonly.txt
  row output-read-only     1 "Error: cannot write readonly.txt: Permission denied" "" '"$trx" -g g.trx -O readonly.txt in.txt'
else
  skip output-read-only "root may write a read-only file"
fi

# A closed pipe ends the run at once: by SIGPIPE (status 128 + 13) as other filters, or, when
# the signal is ignored, with one message. Either way the rest of the input is not read.
row pipe-closed            141 "" "" '"$trx" -g g.trx big.txt | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}'
row pipe-closed-ignored    1 "Error: cannot write standard output: Broken pipe" "" \
  'trap "" PIPE; "$trx" -g g.trx big.txt | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}'

# Outputs that are inputs: the file must come out unchanged.
cp in.txt keep.txt; ln keep.txt link.txt
row input-is-output        1 "Error: cannot write keep.txt: it is the input keep.txt" "" '"$trx" -g g.trx -I keep.txt -O keep.txt'
row input-is-output-path   1 "Error: cannot write ./keep.txt: it is the input keep.txt" "" '"$trx" -g g.trx keep.txt -O ./keep.txt'
row input-is-hard-link     1 "Error: cannot write link.txt: it is the input keep.txt" "" '"$trx" -g g.trx keep.txt -O link.txt'
row stdin-is-output        1 "Error: cannot write keep.txt: it is the input standard input" "" '"$trx" -g g.trx -O keep.txt < keep.txt'
row stdout-is-input        1 "Error: cannot write standard output: it is the input keep.txt" "" '"$trx" -g g.trx keep.txt >> keep.txt'
row second-input-is-output 1 "Error: cannot write keep.txt: it is the input keep.txt" "" '"$trx" -g g.trx in.txt keep.txt -O keep.txt'
row output-is-grammar      1 "Error: cannot write g.trx: it is the input g.trx" "" '"$trx" -g g.trx -O g.trx in.txt'
row compile-over-grammar   1 "Error: cannot write g.trx: it is the input g.trx" "" '"$trx" -g g.trx --compile g.trx'
row profile-is-output      1 "Error: cannot write new.txt: it is also the output new.txt" "" '"$trx" -g g.trx -O new.txt --profile new.txt in.txt'
row inputs-unchanged       0 "" "" 'cmp in.txt keep.txt && cmp in.txt link.txt && [ ! -e new.txt ]'
row profile-after-stream   0 "" "*" '"$trx" -g g.trx --profile - in.txt > both.txt && head -n 9 both.txt | cmp - expected.txt'
finish
