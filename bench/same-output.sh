#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Checks that two trx commands write the same bytes, to prove that a change kept the output.
# Usage: bench/same-output.sh [-j N] OLD_TRX NEW_TRX
#        bench/same-output.sh [-j N] --binary TRX   (each grammar's compiled form against its text)
# Runs every end-to-end case of tests/cases (its args, input and folder) and every grammar of the
# corpora folder (bench/corpora.sh: each on its pipeline input; those of newer/ on the first 5,000
# cohorts of smn-analysed.txt), each with and without --trace, and compares standard output, standard
# error, exit status and the files a case writes (with --binary: all but standard error, where only
# the text reader warns). Prints a diff excerpt for every difference; exit status 0 only when all is
# byte-identical. -j N: processes at a time (default 4); -v: list what was not compared, and why.
# The trx of another commit: bench/build-base.sh COMMIT.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/corpora.sh"
usage() { sed -n '4,5s/^# //p' "$0" >&2; exit 2; }
jobs=4 binary=0 verbose=0
while [ $# -gt 0 ]; do
	case $1 in
		-j) jobs=${2:?}; shift 2;;
		-v) verbose=1; shift;;
		--binary) binary=1; shift;;
		-h|--help) usage;;
		-*) echo "same-output: unknown option $1" >&2; usage;;
		*) break;;
	esac
done
if [ "$binary" = 1 ]; then
	[ $# = 1 ] || usage
	a_trx=$(realpath "$1") b_trx=$a_trx a_name=text b_name=binary
else
	[ $# = 2 ] || usage
	a_trx=$(realpath "$1") b_trx=$(realpath "$2") a_name=old b_name=new
fi
for t in "$a_trx" "$b_trx"; do [ -x "$t" ] || { echo "same-output: $t is not an executable" >&2; exit 2; }; done
cases=$(realpath "$here/../tests/cases")
corpora=$(corpora_dir)
export TRX_CORPORA=$corpora
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/result" "$tmp/bin" "$tmp/work"
# Every path is absolute from here on; the corpora runs happen in this folder.
cd "$tmp" || exit 2

# At most $jobs runs at a time.
spawn() {
	while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
	"$@" &
}
export RUN_TIMEOUT=600

# The grammar side b reads: the same text, or with --binary its compiled form (made once; fails when
# the text does not compile).
b_grammar() {
	local text=$1 compiled
	compiled="$tmp/bin/$(echo "$text" | md5sum | cut -c 1-16).bin"
	if [ "$binary" = 1 ] && [ ! -f "$compiled" ]; then
		# Both runs of a grammar may get here at once: each writes its own file and renames it.
		"$a_trx" -g "$text" --compile "$compiled.$BASHPID" < /dev/null > /dev/null 2>&1 || { rm -f "$compiled.$BASHPID"; return 1; }
		mv "$compiled.$BASHPID" "$compiled"
	fi
	[ "$binary" = 1 ] && echo "$compiled" || echo "$text"
}

slug() { echo "$1" | tr -c 'A-Za-z0-9_\n-' '_'; }
excerpt() { diff -a "$1" "$2" | head -n 20 | sed 's/^/    /'; }

# compare LABEL PREFIX_A PREFIX_B [DIR_A DIR_B]: records whether the two runs wrote the same.
compare() {
	local label=$1 a=$2 b=$3 report
	report="$tmp/result/$(slug "$label")"
	{
		# Two runs that both hang are alike, but not fine.
		grep -qx 124 "$a.status" "$b.status" && echo "  timed out (status 124)"
		cmp -s "$a.status" "$b.status" || echo "  exit status: $(cat "$a.status") ($a_name), $(cat "$b.status") ($b_name)"
		cmp -s "$a.out" "$b.out" || { echo "  standard output differs:"; excerpt "$a.out" "$b.out"; }
		[ "$binary" = 1 ] || cmp -s "$a.err" "$b.err" || { echo "  standard error differs:"; excerpt "$a.err" "$b.err"; }
		if [ $# = 5 ] && ! diff -r -q "$4" "$5" > /dev/null; then
			echo "  the files written differ:"
			diff -r -a "$4" "$5" | head -n 20 | sed 's/^/    /'
		fi
	} > "$report.tmp"
	if [ -s "$report.tmp" ]; then
		{ echo "DIFF $label"; cat "$report.tmp"; } > "$report.diff"
	else
		: > "$report.same"
	fi
	rm -f "$report.tmp"
}

skip() { echo "$1" > "$tmp/result/$(slug "$1").skip"; }

# An end-to-end case, as tests/run_cases.sh runs it, in a copy of its folder for each side.
case_task() {
	local trace=$2 src=$cases/$1 args=() input=/dev/null ga=() gb=() g w label="case $1${2:+ $2}" side
	[ -f "$src/args" ] && read -r -a args < "$src/args"
	[ -f "$src/input.txt" ] && input=input.txt
	# A case with a pipe file reads its input (there: its grammar) through a pipe.
	if [ -f "$src/pipe" ] && [ "$binary" = 1 ]; then
		skip "$label (its grammar comes through a pipe)"; return
	fi
	if [ -f "$src/grammar.trx" ]; then
		# Both sides name the text as the case does: messages quote the name.
		ga=(-g grammar.trx)
		gb=("${ga[@]}")
		if [ "$binary" = 1 ]; then
			g=$(b_grammar "$src/grammar.trx") || { skip "$label (the grammar does not compile)"; return; }
			gb=(-g "$g")
		fi
	elif [ "$binary" = 1 ]; then
		skip "$label (no grammar)"; return
	fi
	# Reports on the grammar's text itself, which its compiled form does not keep.
	if [ "$binary" = 1 ] && grep -qE -- '--(unused-sets|print|profile|compile|dump-hashes)' <<< "${args[*]:-}"; then
		skip "$label (reports on the grammar text)"; return
	fi
	w="$tmp/work/$(slug "$label")"
	mkdir -p "$w"
	cp -rL "$src" "$w/a"
	cp -rL "$src" "$w/b"
	for side in a b; do
		local trx=$a_trx grammar=("${ga[@]}")
		[ $side = b ] && trx=$b_trx grammar=("${gb[@]}")
		# The case runner's time limit.
		if [ -f "$src/pipe" ]; then
			(cd "$w/$side" && cat "$input" | RUN_TIMEOUT=60 run_trx "$trx" /dev/stdin "$w/$side-run" "${grammar[@]}" "${args[@]}" ${trace:+"$trace"})
		else
			(cd "$w/$side" && RUN_TIMEOUT=60 run_trx "$trx" "$input" "$w/$side-run" "${grammar[@]}" "${args[@]}" ${trace:+"$trace"})
		fi
	done
	compare "$label" "$w/a-run" "$w/b-run" "$w/a" "$w/b"
}

# grammar_task LABEL GRAMMAR INPUT [TRACE]: a grammar of newer/ on the sample.
grammar_task() {
	local label="$1${4:+ $4}" grammar=$2 input=$3 trace=${4:-} gb w
	gb=$(b_grammar "$grammar") || { skip "$label (the grammar does not compile)"; return; }
	w="$tmp/work/$(slug "$label")"
	run_trx "$a_trx" "$input" "$w.a" -g "$grammar" ${trace:+"$trace"}
	run_trx "$b_trx" "$input" "$w.b" -g "$gb" ${trace:+"$trace"}
	compare "$label" "$w.a" "$w.b"
}

# corpora_walk's callback: the four runs of a stage at once, side a's plain run feeding the next stage.
stage_task() {
	local stage=$1 grammar=$2 input=$3 prefix=$4 gb
	if ! gb=$(b_grammar "$grammar"); then
		skip "$stage (the grammar does not compile)"
		run_trx "$a_trx" "$input" "$prefix" -g "$grammar"
		return
	fi
	spawn run_trx "$a_trx" "$input" "$prefix" -g "$grammar"
	spawn run_trx "$b_trx" "$input" "$prefix.b" -g "$gb"
	spawn run_trx "$a_trx" "$input" "$prefix.trace" -g "$grammar" --trace
	spawn run_trx "$b_trx" "$input" "$prefix.trace.b" -g "$gb" --trace
	wait
	compare "$stage" "$prefix" "$prefix.b"
	compare "$stage --trace" "$prefix.trace" "$prefix.trace.b"
}

for d in "$cases"/*/; do
	for trace in "" --trace; do
		# A case that traces already needs no second run with --trace.
		[ -n "$trace" ] && [ -f "$d/args" ] && grep -qE '(^| )(-t|--trace)( |$)' "$d/args" && continue
		spawn case_task "$(basename "$d")" "$trace"
	done
done

if [ -d "$corpora" ]; then
	sample="$tmp/smn-sample.txt"
	corpora_head 5000 "$corpora/smn-analysed.txt" > "$sample"
	while IFS= read -r grammar; do
		for trace in "" --trace; do
			spawn grammar_task "newer/${grammar#"$corpora"/newer/}" "$grammar" "$sample" "$trace"
		done
	done < <(find "$corpora/newer" -name '*.trx' | sort)
	wait
	while read -r input stages; do
		# shellcheck disable=SC2086 # the stages are words
		corpora_walk stage_task "$tmp/corpora" "$input" $stages
	done < <(corpora_pipelines)
else
	echo "same-output: no corpora folder at $corpora (set TRX_CORPORA): only the end-to-end cases are compared" >&2
fi
wait

same=$(find "$tmp/result" -name '*.same' | wc -l)
differ=$(find "$tmp/result" -name '*.diff' | wc -l)
skipped=$(find "$tmp/result" -name '*.skip' | wc -l)
if [ "$differ" -gt 0 ]; then
	echo "Differences (< $a_name: $a_trx, > $b_name: $b_trx):"
	find "$tmp/result" -name '*.diff' | sort | xargs cat
fi
if [ "$skipped" -gt 0 ] && [ "$verbose" = 1 ]; then
	echo "Not compared:"
	find "$tmp/result" -name '*.skip' | sort | xargs cat | sed 's/^/  /'
fi
echo "$same identical, $differ different, $skipped not compared$([ "$verbose" = 1 ] || [ "$skipped" = 0 ] || echo ' (-v lists them)') ($a_name: $a_trx; $b_name: $b_trx)"
[ "$differ" = 0 ]
