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

# trx ended by a signal ends its child first (one that would outlive a closed input), then dies of that
# signal (128 + 15). The child notes its process id and each window it reads in its log.
row terminated      143 "" "*" '
  export TRX_EXTERNAL_CHILD_LOG=$PWD/stuck.log
  "$trx" -g ext-stuck.trx in.txt & trx_pid=$!
  for i in $(seq 600); do grep -q "^window 1 " stuck.log 2> /dev/null && break; sleep 0.1; done
  child_pid=$(sed -n "s/^pid //p" stuck.log)
  kill -TERM $trx_pid; wait $trx_pid; status=$?
  sleep 0.2
  if [ -n "$child_pid" ] && kill -0 "$child_pid" 2> /dev/null; then echo "child left running" >&2; kill -KILL "$child_pid"; fi
  exit $status'
finish
