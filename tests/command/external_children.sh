#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Programs of EXTERNAL rules that fail end the run loudly, and none is left running when trx ends.
# Usage: external_children.sh TRX CHILD (the test child: its behaviour is the end of its name)
child=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
make_fixture
for mode in echo fail crash stuck; do
  ln -s "$child" "child-$mode"
  { cat g.trx; printf 'EXTERNAL ONCE "%s" (*) ;\n' "$work/child-$mode"; } > "ext-$mode.trx"
done

row echo-passes     0 "" expected.txt '"$trx" -g ext-echo.trx in.txt'
row child-exits     1 "Error: External program '$work/child-fail' gave no reply for window 1: the child exited with status 9" "*" \
  '"$trx" -g ext-fail.trx in.txt'
row child-killed    1 "Error: External program '$work/child-crash' gave no reply for window 1: the child was killed by signal 9 (SIGKILL)" "*" \
  '"$trx" -g ext-crash.trx in.txt'

# Prints the process id of a process that runs the given program, if there is one (procps may not
# be installed).
running() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' ' ' < "$p/cmdline"; } 2> /dev/null | grep -q "^$1" && { echo "${p#/proc/}"; return 0; }
  done
  return 1
}
export -f running

# trx ended by a signal ends its child first (one that would outlive a closed input), then dies of that signal (128 + 15).
row terminated      143 "" "*" '
  "$trx" -g ext-stuck.trx in.txt & pid=$!
  for i in $(seq 100); do running "$PWD/child-stuck" > /dev/null && break; sleep 0.05; done
  kill -TERM $pid; wait $pid; status=$?
  sleep 0.2; if left=$(running "$PWD/child-stuck"); then echo "child left running" >&2; kill -KILL $left; fi
  exit $status'
finish
