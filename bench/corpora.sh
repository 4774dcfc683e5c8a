# SPDX-License-Identifier: LGPL-3.0-or-later
# The real grammars of the corpora folder and the pipelines their projects run them in, shared by the
# benchmarks (bench/cases/40-corpora.sh) and the output comparison (bench/same-output.sh).
# The folder is not part of the repository: TRX_CORPORA names it, by default ../shared/corpora
# next to the repository.

corpora_dir() {
	local root
	root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
	realpath -m -- "${TRX_CORPORA:-$root/../shared/corpora}"
}

# One pipeline a line: the analysed text, then the grammars (without .trx) in the order they run.
corpora_pipelines() {
	cat <<-EOF
	fao-analysed.txt fao-disambiguator fao-functions
	smn-analysed.txt smn-disambiguator smi-functions smi-dependency
	EOF
}

# corpora_head N FILE: the first N cohorts of an analysed text.
corpora_head() {
	awk -v n="$1" '/^"</ && ++seen > n { exit } { print }' "$2"
}

# run_trx TRX INPUT PREFIX ARGS...: one run reading INPUT, keeping PREFIX.out, .err and .status. The
# program name is fixed, so that messages do not depend on where the binary lives. RUN_TIMEOUT, when
# set, ends a run after that many seconds.
run_trx() {
	local trx=$1 input=$2 prefix=$3
	shift 3
	timeout "${RUN_TIMEOUT:-0}" bash -c 'exec -a trx "$@"' trx "$trx" "$@" < "$input" > "$prefix.out" 2> "$prefix.err"
	echo $? > "$prefix.status"
}

# corpora_walk CALLBACK OUT INPUT GRAMMAR...: walks one pipeline, calling CALLBACK STAGE GRAMMAR_FILE
# INPUT_FILE OUT/STAGE for each stage. The callback leaves the stage's output and exit status in
# OUT/STAGE.out and .status (run_trx does), and the next stage reads that output; a stage whose
# grammar does not load passes its own input on, so that the later stages still run on analysed text.
corpora_walk() {
	local callback=$1 out=$2 input
	input="$(corpora_dir)/$3"
	shift 3
	local stage
	if [ ! -f "$input" ]; then
		echo "corpora: no $input: its pipeline is left out" >&2
		return 0
	fi
	mkdir -p "$out"
	for stage in "$@"; do
		"$callback" "$stage" "$(corpora_dir)/$stage.trx" "$input" "$out/$stage"
		[ "$(cat "$out/$stage.status")" = 0 ] && input="$out/$stage.out"
	done
	return 0
}
