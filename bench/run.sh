#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Benchmarks: grammar parse time, and cohorts per second with peak memory when applying, through
# the command and through the Python package.
# Usage: bench/run.sh BUILD_DIR [parse|apply|python|all]   (make bench runs everything on build/)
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

# seconds and peak resident KiB of one command, best of N runs
measure() {
	local runs=$1; shift
	local best_t="" best_m=""
	for _ in $(seq "$runs"); do
		"$timer" -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2>> "$work/stderr.txt"
		read -r t m < "$work/time.txt"
		if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
	done
	echo "$best_t $best_m"
}

if [ "$what" = parse ] || [ "$what" = all ]; then
echo "== Grammar parsing (trx --check, best of 5)"
"$gen" grammar 20000 1 > "$work/g20000.trx"
read -r t m < <(measure 5 "$trx" -g "$work/g20000.trx" --check)
printf '20000 rules, text,   %9s bytes: %s s, peak %s KiB\n' "$(wc -c < "$work/g20000.trx")" "$t" "$m"
"$trx" -g "$work/g20000.trx" --compile "$work/g20000.bin"
read -r tb mb < <(measure 5 "$trx" -g "$work/g20000.bin" --check)
printf '20000 rules, binary, %9s bytes: %s s, peak %s KiB\n' "$(wc -c < "$work/g20000.bin")" "$tb" "$mb"
awk "BEGIN{ if ($tb > 0) printf \"binary loads %.1f times as fast as text parses\\n\", $t / $tb }"
fi

if [ "$what" = apply ] || [ "$what" = all ]; then
echo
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
fi

# The package runs the same engine; what it adds is the handing over of windows to Python.
if { [ "$what" = python ] || [ "$what" = all ]; } && [ -d "$build/python/trx" ]; then
echo
echo "== The Python package (100 rules, 100000 cohorts, best of 3), with /usr/bin/python3"
"$gen" grammar 100 2 > "$work/g100.trx"
"$gen" stream 100000 7 > "$work/s100000.txt"
printf '%-44s %8s %14s %10s
' way seconds cohorts/s "peak KiB"
for way in command apply paths files windows lines; do
	if [ "$way" = command ]; then
		name="trx -I FILE (for comparison)"
		read -r t m < <(measure 3 "$trx" -g "$work/g100.trx" -I "$work/s100000.txt")
	else
		case $way in
			apply) name="apply(text)";; paths) name="apply_file(path, path)";;
			files) name="apply_file(file object, file object)";; windows) name="windows(path), every window";;
			lines) name="windows(generator of lines), every window";;
		esac
		read -r t m < <(measure 3 env PYTHONPATH="$build/python" /usr/bin/python3 "$(dirname "$0")/python_apply.py" \
		                "$way" "$work/g100.trx" "$work/s100000.txt")
	fi
	rate=$(awk "BEGIN{ if ($t > 0) printf \"%d\", 100000 / $t; else print \"-\" }")
	printf '%-44s %8s %14s %10s\n' "$name" "$t" "$rate" "$m"
done
fi
