#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Shared by the command's test tables (sourced, with the trx command as $1). Each table row runs
# one shell command in a scratch folder and checks its exit status, its whole standard error and
# its standard output.
set -u
trx=$(realpath "$1")
export trx
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0
failed=0

# row NAME STATUS STDERR STDOUT COMMAND
#   STATUS  the exit status COMMAND must end with
#   STDERR  the exact text standard error must hold (a final line break is added unless empty)
#   STDOUT  a file standard output must equal, "" for empty, or "*" for not checked
#   COMMAND run by bash in the scratch folder, with $trx set
row() {
  local name=$1 want_status=$2 want_err=$3 want_out=$4 command=$5 why=""
  bash -c "$command" > "$work/.out" 2> "$work/.err" < /dev/null
  local got_status=$?
  [ -n "$want_err" ] && want_err+=$'\n'
  if [ "$got_status" != "$want_status" ]; then
    why="exit status $got_status, expected $want_status"
  elif [ "$(cat "$work/.err"; echo .)" != "$want_err." ]; then
    why="standard error differs:"$'\n'"$(diff <(printf '%s' "$want_err") "$work/.err" | head -n 20)"
  elif [ "$want_out" = "" ] && [ -s "$work/.out" ]; then
    why="standard output is not empty: $(head -c 300 "$work/.out")"
  elif [ "$want_out" != "" ] && [ "$want_out" != "*" ] && ! cmp -s "$want_out" "$work/.out"; then
    why="standard output differs from $want_out:"$'\n'"$(diff "$want_out" "$work/.out" | head -n 20)"
  fi
  if [ -z "$why" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: $why"
    echo "    command: $command"
  fi
}

# A row that cannot run here, said once so that a skipped check is never mistaken for a passed one.
skip() {
  echo "SKIP $1: $2"
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}

# The fixture most rows use: a grammar that removes a verb after a determiner, a stream with
# non-ASCII word forms, and what the grammar makes of it.
make_fixture() {
  cat > g.trx <<'GRAMMAR'
DELIMITERS = "<.>" ;
LIST DET = DET ;
LIST V = V ;
SECTION
REMOVE V IF (-1 DET) ;
GRAMMAR
  cat > in.txt <<'STREAM'
"<la>"
	"la" DET
"<café>"
	"café" N
	"café" V
"<naïve>"
	"naïve" ADJ
"<.>"
	"." PUNCT
STREAM
  cat > expected.txt <<'STREAM'
"<la>"
	"la" DET
"<café>"
	"café" N
"<naïve>"
	"naïve" ADJ
"<.>"
	"." PUNCT

STREAM
}
