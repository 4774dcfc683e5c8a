#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Runs every end-to-end case through the trx command.
#   tests/cases/<name>/grammar.trx   the grammar (-g)
#   tests/cases/<name>/input.txt     standard input (empty when absent)
#   tests/cases/<name>/expected.txt  exact standard output (empty when absent)
#   tests/cases/<name>/args          extra options, one line (optional)
#   tests/cases/<name>/exit          expected exit status (default 0)
#   tests/cases/<name>/stderr        lines that must each appear on standard error
#   tests/cases/<name>/pipe          (optional, empty) standard input comes through a pipe, not from
#                                    the file, for cases that read a grammar from it
# Usage: run_cases.sh [--binary] TRX CASES_DIR [NAME...]
#   NAME...   the cases to run (folder names); all of them when none is given
#   --binary  also, for every case that succeeds: compile its grammar and run the case again on the
#             binary grammar, then write the grammar back as text (--print) and run the case again on
#             that text (the output must be the same both times; with a trace, the rule lines in it
#             are those of the printed text, so they are left out of that comparison), and print the
#             printed text again (the two texts must be identical); not for cases with a pipe, whose
#             grammar may read standard input
# CTest runs each case as an entry of its own (ctest -R case.NAME).
set -u
binary=0
if [ "${1:-}" = "--binary" ]; then binary=1; shift; fi
trx=$(realpath "$1"); cases=$(realpath "$2"); shift 2
passed=0; failed=0
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/rule_lines.sh"

# Prints why the binary and text round trips of the case in the current folder fail, if they do.
binary_round_trip() {
  if ! "$trx" -g grammar.trx --compile "$tmp/g.bin" 2> "$tmp/err"; then
    echo "--compile failed: $(head -n 3 "$tmp/err")"; return
  fi
  timeout 60 "$trx" -g "$tmp/g.bin" "${args[@]}" < "$input" > "$tmp/out.bin" 2> "$tmp/err"
  if ! cmp -s "$tmp/out.bin" "$expected"; then
    echo "output from the binary grammar differs:"; diff "$expected" "$tmp/out.bin" | head -n 20; return
  fi
  printed_round_trip
}

# Prints why the grammar written as text does not read back, apply or print the same, if it does not.
printed_round_trip() {
  if ! "$trx" -g grammar.trx --print "$tmp/printed.trx" 2> "$tmp/err"; then
    echo "--print failed: $(head -n 3 "$tmp/err")"; return
  fi
  if ! "$trx" -g "$tmp/printed.trx" --print "$tmp/reprinted.trx" 2> "$tmp/err"; then
    echo "the printed grammar does not read back: $(head -n 5 "$tmp/err")"; return
  fi
  if ! cmp -s "$tmp/printed.trx" "$tmp/reprinted.trx"; then
    echo "the printed grammar prints differently:"; diff "$tmp/printed.trx" "$tmp/reprinted.trx" | head -n 20; return
  fi
  # --rules names lines of the grammar, which the printed text does not keep.
  grep -qE -- '(^| )--rules( |$)' <<< "${args[*]:-}" && return
  if ! timeout 60 "$trx" -g "$tmp/printed.trx" "${args[@]}" < "$input" > "$tmp/out.printed" 2> "$tmp/err"; then
    echo "the printed grammar fails: $(head -n 5 "$tmp/err")"; return
  fi
  local traced=0
  is_traced "${args[@]:-}" && traced=1
  if ! cmp -s <(without_rule_lines "$tmp/out.printed" $traced) <(without_rule_lines "$expected" $traced); then
    echo "output from the printed grammar differs:"; diff "$expected" "$tmp/out.printed" | head -n 20; return
  fi
}

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for d in "$cases"/*/; do [ -d "$d" ] && names+=("$(basename "$d")"); done
fi

for name in "${names[@]}"; do
  dir="$cases/$name"
  args=()
  [ -f "$dir/args" ] && read -r -a args < "$dir/args"
  input=/dev/null; [ -f "$dir/input.txt" ] && input="$dir/input.txt"
  want_exit=0; [ -f "$dir/exit" ] && want_exit=$(tr -d '[:space:]' < "$dir/exit")
  grammar=(); [ -f "$dir/grammar.trx" ] && grammar=(-g grammar.trx)
  pipe=0; [ -f "$dir/pipe" ] && pipe=1
  if [ "$pipe" = 1 ]; then
    (cd "$dir" && cat "$input" | timeout 60 "$trx" "${grammar[@]}" "${args[@]}" > "$tmp/out" 2> "$tmp/err")
  else
    (cd "$dir" && timeout 60 "$trx" "${grammar[@]}" "${args[@]}" < "$input" > "$tmp/out" 2> "$tmp/err")
  fi
  got_exit=$?
  why=""
  [ "$got_exit" = "$want_exit" ] || why="exit status $got_exit, expected $want_exit"
  expected=/dev/null; [ -f "$dir/expected.txt" ] && expected="$dir/expected.txt"
  if [ -z "$why" ] && ! cmp -s "$tmp/out" "$expected"; then
    why="standard output differs:"$'\n'"$(diff "$expected" "$tmp/out" | head -n 40)"
  fi
  if [ -z "$why" ] && [ -f "$dir/stderr" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [ -z "$line" ] && continue
      grep -qF -- "$line" "$tmp/err" || { why="standard error lacks: $line"; break; }
    done < "$dir/stderr"
  fi
  if [ -z "$why" ] && [ "$binary" = 1 ] && [ "$want_exit" = 0 ] && [ ${#grammar[@]} -gt 0 ] && [ "$pipe" = 0 ] &&
     ! grep -qE -- '--(unused-sets|print|profile|compile|dump-hashes)' <<< "${args[*]:-}"; then
    why=$(cd "$dir" && binary_round_trip)
  fi
  if [ -z "$why" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: $why"
    echo "--- stderr:"; head -n 20 "$tmp/err"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
