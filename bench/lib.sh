# SPDX-License-Identifier: LGPL-3.0-or-later
# Measuring helpers of the benchmark cases (bench/cases/*.sh). run.sh sources this file, sets the
# variables below and then sources each case in a subshell; bench/README.md shows how to write one.
#
#   BENCH_LIB      the bench/ folder (for the helpers a case sources, like corpora.sh)
#   BENCH_WORK     working folder: generated inputs, per-build files, logs, the results file
#   BENCH_RESULTS  the results file (tab-separated records, turned into the table by summary.awk)
#   BENCH_BUILDS   the labels of the builds measured, "new" and, with --base, "base"
#   BENCH_TRX      associative array: label → that build's trx
#   BENCH_DIR      associative array: label → a folder of that build's own files ({build} in arguments)
#   BENCH_GEN      the input generator (bench/generate.cpp, always the current one)
#   BENCH_QUICK    1: figures marked --slow are skipped
#   BENCH_RUNS     when set, at most this many timed runs per figure
#   BENCH_PERF     1 when `perf stat -e instructions` counts here

BENCH_TIME=/usr/bin/time

_bench_record() {
	local IFS=$'\t'
	printf '%s\n' "$*" >> "$BENCH_RESULTS"
}

# A heading for the figures that follow.
bench_section() {
	_bench_record section "$1"
	printf '\n== %s\n' "$1" >&2
}

# A line of text printed with the figures (sizes of inputs and the like).
bench_note() {
	_bench_record note "$1"
	printf '   %s\n' "$1" >&2
}

# A figure that could not be measured, with the reason (shown in the table in its place).
bench_skip() {
	_bench_record skip "$1" "$2"
	printf '   %-46s skipped: %s\n' "$1" "$2" >&2
}

# bench_ratio LABEL METRIC FIGURE_A FIGURE_B: the table shows A ÷ B for each build.
# METRIC is time, instr or peak; time/unit and instr/unit divide each figure by its units first
# (a sweep over input sizes is linear when that ratio stays near 1).
bench_ratio() {
	_bench_record ratio "$1" "$2" "$3" "$4"
}

# bench_generate KIND COUNT SEED: prints the path of a generated input (see bench/generate.cpp), made
# once and kept until the generator changes.
bench_generate() {
	local ext=txt
	[ "$1" = stream ] || ext=trx
	local file="$BENCH_WORK/inputs/$1-$2-$3.$ext"
	if [ ! "$file" -nt "$BENCH_GEN" ]; then
		mkdir -p "$BENCH_WORK/inputs"
		"$BENCH_GEN" "$1" "$2" "$3" > "$file.tmp" && mv "$file.tmp" "$file" || return 1
	fi
	echo "$file"
}

# The number of cohorts in a cohort stream: its word-form lines.
bench_cohorts() {
	grep -c '^"<' "$1"
}

# The arguments with {build} replaced by the folder of build $1.
_bench_args() {
	local dir=${BENCH_DIR[$1]}
	shift
	local a
	bench_argv=()
	for a in "$@"; do bench_argv+=("${a//\{build\}/$dir}"); done
}

# bench_each_build ARGS...: runs every build's trx once with ARGS ({build} replaced), for example to
# compile a grammar with each build into its own folder. Fails when one of them fails (the others
# still run).
bench_each_build() {
	local b failed=0
	for b in $BENCH_BUILDS; do
		_bench_args "$b" "$@"
		if ! "${BENCH_TRX[$b]}" "${bench_argv[@]}" < /dev/null > /dev/null 2> "$BENCH_WORK/each.err"; then
			bench_note "$b: trx ${bench_argv[*]} failed: $(head -n 1 "$BENCH_WORK/each.err")"
			failed=1
		fi
	done
	return $failed
}

# One run of a command. perf=1 counts its instructions too: GNU time sits inside perf, so that the
# peak memory is the command's own and not perf's. Sets run_us, run_peak (KiB), run_instr, run_status;
# the command's standard error is added to LOG and kept alone in $BENCH_WORK/run.err.
_bench_run() {
	local perf=$1 log=$2
	shift 2
	local start=${EPOCHREALTIME/./}
	if [ "$perf" = 1 ]; then
		perf stat -x, -e instructions -o "$BENCH_WORK/perf.txt" -- \
			"$BENCH_TIME" -f %M -o "$BENCH_WORK/time.txt" -- "$@" < /dev/null > /dev/null 2> "$BENCH_WORK/run.err"
	else
		"$BENCH_TIME" -f %M -o "$BENCH_WORK/time.txt" -- "$@" < /dev/null > /dev/null 2> "$BENCH_WORK/run.err"
	fi
	run_status=$?
	run_us=$(( ${EPOCHREALTIME/./} - start ))
	cat "$BENCH_WORK/run.err" >> "$log"
	# On failure GNU time writes a line of its own before the figure.
	run_peak=$(tail -n 1 "$BENCH_WORK/time.txt")
	run_instr=-
	if [ "$perf" = 1 ]; then
		run_instr=$(awk -F, '$3 ~ /^instructions/ && $1 ~ /^[0-9]+$/ { print $1 }' "$BENCH_WORK/perf.txt")
		[ -n "$run_instr" ] || run_instr=-
	fi
}

# bench_trx [OPTIONS] NAME -- ARGS...   measures every build's trx with ARGS ({build} replaced)
# bench_cmd [OPTIONS] NAME -- COMMAND...  measures a command that is not trx, once for all builds
# Options: --units N   the cohorts the command processes (the table shows cohorts per second)
#          --runs N    timed runs, the best counts (default 3)
#          --once      a single run, which also counts the instructions (for runs of minutes: perf's
#                      start-up, a few milliseconds, is then inside the time)
#          --slow      skipped in quick mode
# The instructions come from a run of their own under perf before the timed runs (it also warms the
# caches); the builds take turns run by run, so that a drift of the machine's speed hits both alike.
bench_trx() { _bench_figure trx "$@"; }
bench_cmd() { _bench_figure cmd "$@"; }

_bench_figure() {
	local kind=$1 runs=3 once=0 slow=0 units=-
	shift
	while :; do
		case $1 in
			--units) units=$2; shift 2;;
			--runs) runs=$2; shift 2;;
			--once) once=1; runs=1; shift;;
			--slow) slow=1; shift;;
			*) break;;
		esac
	done
	local name=$1
	shift
	[ "${1:-}" = -- ] && shift
	if [ "$slow" = 1 ] && [ "$BENCH_QUICK" = 1 ]; then
		bench_skip "$name" "slow (left out by --quick)"
		return 0
	fi
	if [ -n "$BENCH_RUNS" ] && [ "$BENCH_RUNS" -lt "$runs" ]; then runs=$BENCH_RUNS; fi
	local builds=$BENCH_BUILDS
	[ "$kind" = cmd ] && builds=-
	local slug=${name//[^A-Za-z0-9]/_}
	local -A best peak instr failed log
	local b r
	for b in $builds; do
		log[$b]="$BENCH_WORK/logs/$slug.$b.log"
		: > "${log[$b]}"
	done
	# Run 0 is the instruction run (unless perf does not count here); runs 1..N are timed.
	local first=1
	[ "$BENCH_PERF" = 1 ] && first=0
	[ "$once" = 1 ] && first=1
	for (( r = first; r <= runs; r++ )); do
		for b in $builds; do
			[ -n "${failed[$b]:-}" ] && continue
			local cmd=("$@")
			if [ "$kind" = trx ]; then
				_bench_args "$b" "$@"
				cmd=("${BENCH_TRX[$b]}" "${bench_argv[@]}")
			fi
			local perf=0
			{ [ "$r" = 0 ] || { [ "$once" = 1 ] && [ "$BENCH_PERF" = 1 ]; }; } && perf=1
			_bench_run "$perf" "${log[$b]}" "${cmd[@]}"
			if [ "$run_status" != 0 ]; then
				failed[$b]="exit $run_status: $(grep -m 1 Error "$BENCH_WORK/run.err" || head -n 1 "$BENCH_WORK/run.err")"
				continue
			fi
			[ "$perf" = 1 ] && instr[$b]=$run_instr
			[ "$r" = 0 ] && continue
			if [ -z "${best[$b]:-}" ] || [ "$run_us" -lt "${best[$b]}" ]; then
				best[$b]=$run_us
				peak[$b]=$run_peak
			fi
		done
	done
	local progress=""
	local shown
	for b in $builds; do
		shown=$b
		[ "$b" = - ] && shown=any
		if [ -n "${failed[$b]:-}" ]; then
			_bench_record fig "$name" "$b" "$units" "$runs" - - - "${failed[$b]}"
			progress+="  $shown: failed (${failed[$b]})"
		else
			_bench_record fig "$name" "$b" "$units" "$runs" "${best[$b]}" "${peak[$b]}" "${instr[$b]:--}" ok
			progress+="  $shown: $(awk "BEGIN { printf \"%.3f s\", ${best[$b]} / 1e6 }")"
		fi
	done
	printf '   %-46s%s\n' "$name" "$progress" >&2
}
