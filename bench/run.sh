#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Runs the benchmarks of bench/cases/ and prints a table of every figure; `make bench` calls it.
# Usage: bench/run.sh [--build DIR] [--base COMMIT] [--quick] [--runs N] [--list] [CASE...]
#   --build DIR    the build to measure (default: build)
#   --base COMMIT  also build COMMIT (bench/build-base.sh) and show every figure next to it, with ratios
#   --quick        leave out the slow figures (the stress grammar, the largest runs)
#   --runs N       at most N timed runs per figure (default: each figure's own, mostly best of 3)
#   --list         list the cases and exit
#   CASE...        only these cases (names of bench/cases/*.sh without number and .sh, e.g. corpora)
# Figures go to the table on standard output (kept in DIR/bench/summary.txt); progress goes to
# standard error. Exit status 1 when a figure of the new build failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=build base="" quick=0 runs="" list=0
usage() { sed -n '3,10s/^# \{0,1\}//p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
	case $1 in
		--build) build=${2:?}; shift 2;;
		--base) base=${2:?}; shift 2;;
		--quick) quick=1; shift;;
		--runs) runs=${2:?}; shift 2
			[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --runs needs a number above 0" >&2; exit 2; };;
		--list) list=1; shift;;
		-h|--help) usage;;
		-*) echo "run.sh: unknown option $1" >&2; usage;;
		*) break;;
	esac
done
case_name() { local n; n=$(basename "$1" .sh); echo "${n#[0-9]*-}"; }
cases=()
for f in "$here"/cases/*.sh; do
	if [ $# -eq 0 ] || [[ " $* " == *" $(case_name "$f") "* ]]; then cases+=("$f"); fi
done
if [ "$list" = 1 ]; then
	for f in "$here"/cases/*.sh; do printf '%-12s %s\n' "$(case_name "$f")" "$(sed -n 2p "$f" | sed 's/^# //')"; done
	exit 0
fi
[ ${#cases[@]} -gt 0 ] || { echo "run.sh: no case named $*" >&2; exit 2; }

build=$(realpath "$build")
if [ ! -x "$build/trx" ] || [ ! -x "$build/trx_generate" ]; then
	echo "run.sh: no trx and trx_generate in $build (make build)" >&2
	exit 2
fi
[ -x /usr/bin/time ] || { echo "run.sh: needs GNU time (/usr/bin/time; Debian package 'time')" >&2; exit 2; }

export LC_NUMERIC=C
BENCH_LIB=$here
BENCH_WORK=$build/bench
BENCH_RESULTS=$BENCH_WORK/results.tsv
BENCH_GEN=$build/trx_generate
BENCH_QUICK=$quick
BENCH_RUNS=$runs
BENCH_BUILDS=new
declare -A BENCH_TRX=([new]="$build/trx") BENCH_DIR=([new]="$BENCH_WORK/new")
# The per-build folders hold what this run makes with each build, nothing older.
rm -rf "$BENCH_WORK/new" "$BENCH_WORK/base" "$BENCH_WORK/logs"
mkdir -p "$BENCH_WORK/logs" "$BENCH_WORK/new"
: > "$BENCH_RESULTS"

BENCH_PERF=0
if command -v perf > /dev/null && perf stat -x, -e instructions -o "$BENCH_WORK/perf.txt" -- true 2> /dev/null &&
	grep -qE '^[0-9]+,.*instructions' "$BENCH_WORK/perf.txt"; then
	BENCH_PERF=1
fi

describe() { git -C "$here" log -1 --format='%h %s' "$@" 2>/dev/null | cut -c 1-80; }
{
	echo "Benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m)"
	echo "new:  $build/trx ($(describe)$(git -C "$here" diff --quiet HEAD 2>/dev/null || echo ', with uncommitted changes'))"
} > "$BENCH_WORK/header.txt"
if [ -n "$base" ]; then
	base_trx=$("$here/build-base.sh" "$base" "$BENCH_WORK") || exit 2
	BENCH_BUILDS="new base"
	BENCH_TRX[base]=$base_trx
	BENCH_DIR[base]=$BENCH_WORK/base
	mkdir -p "$BENCH_WORK/base"
	echo "base: $base_trx ($(describe "$base"))" >> "$BENCH_WORK/header.txt"
fi
if [ "$BENCH_PERF" = 1 ]; then
	echo "instructions: perf stat -e instructions (one run of their own per figure)" >> "$BENCH_WORK/header.txt"
else
	echo "instructions: not counted (perf stat -e instructions does not work here)" >> "$BENCH_WORK/header.txt"
fi
echo "seconds: best of the timed runs (wall clock); peak: the resident memory of that run (GNU time)" >> "$BENCH_WORK/header.txt"
cat "$BENCH_WORK/header.txt" >&2

. "$here/lib.sh"
for f in "${cases[@]}"; do
	# A subshell, so that a case's variables and failures stay its own.
	( . "$f" ) || bench_note "case $(case_name "$f") stopped with status $?"
done

{
	cat "$BENCH_WORK/header.txt"
	awk -v builds="$BENCH_BUILDS" -f "$here/summary.awk" "$BENCH_RESULTS"
} > "$BENCH_WORK/summary.txt"
echo >&2
cat "$BENCH_WORK/summary.txt"
! awk -F'\t' '$1 == "fig" && $3 != "base" && $9 != "ok" { found = 1 } END { exit !found }' "$BENCH_RESULTS"
