#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# The grammars of the corpora folder (top level, in their pipelines) written as text with --print:
# the text must read back, print again as the same text, and apply to the stage's input with the
# same output and exit status as the grammar itself, with and without --trace (rule lines of the
# trace aside). A grammar the reader does not take is reported and left out; without the folder
# nothing is run (exit status 77, which CTest counts as skipped). TRX_CORPORA_COHORTS=N: only the first
# N cohorts of each analysed text (for the slow sanitizer builds).
# Usage: printed_corpora.sh TRX
set -u
trx=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../bench/corpora.sh"
source "$here/rule_lines.sh"
corpora=$(corpora_dir)
if [ ! -d "$corpora" ]; then
  echo "printed_corpora: no corpora folder at $corpora (set TRX_CORPORA): skipped"
  exit 77
fi
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
if [ -n "${TRX_CORPORA_COHORTS:-}" ]; then
  mkdir "$tmp/corpora"
  ln -s "$corpora"/*.trx "$tmp/corpora/"
  for text in "$corpora"/*.txt; do
    corpora_head "$TRX_CORPORA_COHORTS" "$text" > "$tmp/corpora/$(basename "$text")"
  done
  export TRX_CORPORA=$tmp/corpora
fi
failed=0 compared=0

# fail STAGE WHY...: reports one failure of the stage.
fail() {
  echo "FAIL $1: ${*:2}"
  failed=$((failed + 1))
}

# compare_runs STAGE PREFIX TRACED: the runs of the grammar (PREFIX) and of its printed text (PREFIX.p).
compare_runs() {
  local stage=$1 prefix=$2 traced=$3
  if ! cmp -s "$prefix.status" "$prefix.p.status"; then
    fail "$stage" "exit status $(cat "$prefix.status"), printed $(cat "$prefix.p.status")"
  elif ! cmp -s <(without_rule_lines "$prefix.out" "$traced") <(without_rule_lines "$prefix.p.out" "$traced"); then
    fail "$stage" "the printed grammar's output differs$([ "$traced" = 1 ] && echo ' (--trace)'):"
    diff <(without_rule_lines "$prefix.out" "$traced") <(without_rule_lines "$prefix.p.out" "$traced") | head -n 20
  else
    compared=$((compared + 1))
  fi
}

# corpora_walk's callback: prints and reprints the grammar, then runs both forms, plain and traced, at once.
stage_task() {
  local stage=$1 grammar=$2 input=$3 prefix=$4 printed=$4.printed.trx
  run_trx "$trx" "$input" "$prefix" -g "$grammar"
  if ! "$trx" -g "$grammar" --print "$printed" 2> "$prefix.print.err"; then
    echo "printed_corpora: $stage is left out, it does not load: $(head -n 1 "$prefix.print.err")"
    return
  fi
  if ! "$trx" -g "$printed" --print "$prefix.reprinted.trx" 2> "$prefix.print.err"; then
    fail "$stage" "the printed grammar does not read back: $(head -n 3 "$prefix.print.err")"
    return
  fi
  if ! cmp -s "$printed" "$prefix.reprinted.trx"; then
    fail "$stage" "the printed grammar prints differently:"
    diff "$printed" "$prefix.reprinted.trx" | head -n 20
  fi
  run_trx "$trx" "$input" "$prefix.p" -g "$printed" &
  run_trx "$trx" "$input" "$prefix.t" -g "$grammar" --trace &
  run_trx "$trx" "$input" "$prefix.t.p" -g "$printed" --trace &
  wait
  compare_runs "$stage" "$prefix" 0
  compare_runs "$stage" "$prefix.t" 1
}

while read -r input stages; do
  # shellcheck disable=SC2086 # the stages are words
  corpora_walk stage_task "$tmp" "$input" $stages
done < <(corpora_pipelines)
echo "$compared runs alike, $failed failed"
[ "$failed" = 0 ]
