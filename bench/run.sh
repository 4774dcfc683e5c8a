#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Benchmarks: grammar parse time; cohorts per second with peak memory when applying; how loading
# grows with long lists and chains of sets; and the applying costs that still grow faster than
# their input (the rule engine's, shown as they stand).
# Usage: bench/run.sh BUILD_DIR [parse|apply|load|growth|all]   (make bench runs everything on build/)
# Inputs are generated with a fixed seed, so every run measures the same bytes.
set -euo pipefail
build=$(realpath "${1:-build}")
what=${2:-all}
trx="$build/trx"
gen="$build/trx_generate"
work="$build/bench"
mkdir -p "$work"
timer=/usr/bin/time
[ -x "$timer" ] || { echo "bench needs GNU time (/usr/bin/time; Debian package 'time')" >&2; exit 1; }

# seconds and peak resident KiB of one command, best of N runs (a failing command is measured too)
measure() {
	local runs=$1; shift
	local best_t="" best_m=""
	for _ in $(seq "$runs"); do
		"$timer" -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2>> "$work/stderr.txt" || true
		read -r t m < <(tail -n 1 "$work/time.txt")
		if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
	done
	echo "$best_t $best_m"
}

parse() {
	echo "== Grammar parsing (trx --check, best of 5)"
	"$gen" grammar 20000 1 > "$work/g20000.trx"
	read -r t m < <(measure 5 "$trx" -g "$work/g20000.trx" --check)
	printf '20000 rules, text,   %9s bytes: %s s, peak %s KiB\n' "$(wc -c < "$work/g20000.trx")" "$t" "$m"
	"$trx" -g "$work/g20000.trx" --compile "$work/g20000.bin"
	read -r tb mb < <(measure 5 "$trx" -g "$work/g20000.bin" --check)
	printf '20000 rules, binary, %9s bytes: %s s, peak %s KiB\n' "$(wc -c < "$work/g20000.bin")" "$tb" "$mb"
	awk "BEGIN{ if ($tb > 0) printf \"binary loads %.1f times as fast as text parses\\n\", $t / $tb }"
}

apply() {
	echo "== Applying (best of 3; the 5000-rule grammar once): cohorts per second and peak memory"
	printf 'DELIMITERS = "<.>" ;\n' > "$work/g0.trx"
	"$gen" grammar 100 2 > "$work/g100.trx"
	"$gen" grammar 5000 3 > "$work/g5000.trx"
	"$gen" absent 5000 4 > "$work/a5000.trx"
	for cohorts in 100000 1000000; do
		"$gen" stream "$cohorts" 7 > "$work/s$cohorts.txt"
	done
	printf '%-34s %10s %8s %14s %10s\n' grammar cohorts seconds cohorts/s "peak KiB"
	for g in g0 g100 g5000 a5000; do
		for cohorts in 100000 1000000; do
			# The 5000-rule grammar fires thousands of rules on every cohort: one run of it is enough.
			runs=3; [ "$g" = g5000 ] && runs=1
			read -r t m < <(measure "$runs" "$trx" -g "$work/$g.trx" -I "$work/s$cohorts.txt")
			case $g in
				g0) name="no rules";; g100) name="100 rules";; g5000) name="5000 rules";;
				a5000) name="5000 rules, targets never present";;
			esac
			rate=$(awk "BEGIN{ if ($t > 0) printf \"%d\", $cohorts / $t; else print \"-\" }")
			printf '%-34s %10s %8s %14s %10s\n' "$name" "$cohorts" "$t" "$rate" "$m"
		done
	done
}

# `trx --check` on a generated grammar: seconds, peak KiB and microseconds per element.
load_line() { # label elements generator-arguments...
	local label=$1 n=$2; shift 2
	"$gen" "$@" > "$work/load.trx"
	read -r t m < <(measure 3 "$trx" -g "$work/load.trx" --check)
	printf '%-46s %8s s %10s KiB %9s us each\n' "$label" "$t" "$m" "$(awk "BEGIN{ printf \"%.2f\", $t * 1e6 / $n }")"
}

load() {
	echo "== Loading: time grows with the length of lists and set chains, not with its square (trx --check, best of 3)"
	for n in 10000 100000 1000000; do load_line "LIST of $n tags" "$n" list "$n"; done
	# Not more: among some 50,000 sets two are likely to share a 32-bit content hash, which is refused.
	for n in 1000 10000 30000; do load_line "$n SETs, in chains of 100" "$n" chains "$n" 100; done
	load_line "one chain of 999 SETs (the deepest allowed)" 999 chains 999 999
	"$gen" chains 1000 1000 > "$work/load.trx"
	read -r t m < <(measure 1 "$trx" -g "$work/load.trx" --check)
	printf '%-46s %8s s, refused: %s\n' "one chain of 1000 SETs" "$t" \
	       "$("$trx" -g "$work/load.trx" --check 2>&1 | head -c 60)..."
	for n in 24 48; do load_line "$n levels of SETs sharing their members" "$((2 * n))" shared "$n"; done
}

# One run of the command on a generated stream, without rules.
growth_line() { # label generator-arguments...
	local label=$1; shift
	"$gen" "$@" > "$work/growth.txt"
	read -r t m < <(measure 1 "$trx" -g "$work/g0.trx" -I "$work/growth.txt")
	printf '%-46s %8s s %10s KiB\n' "$label" "$t" "$m"
}

growth() {
	echo "== Applying costs that still grow faster than their input (the rule engine's; one run each)"
	printf 'DELIMITERS = "<.>" ;\n' > "$work/g0.trx"
	for n in 10000 20000 40000; do growth_line "one reading of $n tags" reading "$n"; done
	for n in 10000 20000 40000; do growth_line "$n stream variables, a window after each" variables "$n"; done
	for n in 100000 1000000; do growth_line "$n cohorts, no word form twice" vocabulary "$n"; done
	printf 'DELIMITERS = "<.>" ;\nLIST R = /^(a+)+$/r ;\nSELECT R ;\n' > "$work/regex.trx"
	for n in 18 20 22 24; do
		printf '"<w>"\n\t"w" %sb\n' "$(head -c "$n" /dev/zero | tr '\0' a)" > "$work/growth.txt"
		read -r t m < <(measure 1 "$trx" -g "$work/regex.trx" -I "$work/growth.txt")
		printf '%-46s %8s s\n' "/^(a+)+\$/r on a tag of $((n + 1)) letters" "$t"
	done
}

case $what in
	parse|apply|load|growth) "$what";;
	all) parse; echo; apply; echo; load; echo; growth;;
	*) echo "usage: bench/run.sh BUILD_DIR [parse|apply|load|growth|all]" >&2; exit 2;;
esac
