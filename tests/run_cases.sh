#!/usr/bin/env bash
# Runs every end-to-end case through the trx command.
#   tests/cases/<name>/grammar.trx   the grammar (-g)
#   tests/cases/<name>/input.txt     standard input (empty when absent)
#   tests/cases/<name>/expected.txt  exact standard output (empty when absent)
#   tests/cases/<name>/args          extra options, one line (optional)
#   tests/cases/<name>/exit          expected exit status (default 0)
#   tests/cases/<name>/stderr        lines that must each appear on standard error
# Usage: run_cases.sh TRX CASES_DIR [NAME...]
set -u
trx=$(realpath "$1"); cases=$(realpath "$2"); shift 2
passed=0; failed=0
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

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
  (cd "$dir" && timeout 60 "$trx" "${grammar[@]}" "${args[@]}" < "$input" > "$tmp/out" 2> "$tmp/err")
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
