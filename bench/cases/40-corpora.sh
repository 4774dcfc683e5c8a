# SPDX-License-Identifier: LGPL-3.0-or-later
# Real grammars, stage by stage in the pipelines their projects run (bench/corpora.sh).
# Each stage reads what the new build's previous stage wrote: the same bytes for every build.
. "$BENCH_LIB/corpora.sh"
bench_section "Real grammars ($(corpora_dir))"
if [ ! -d "$(corpora_dir)" ]; then
	bench_skip "real grammars" "no corpora folder at $(corpora_dir) (set TRX_CORPORA)"
	return 0
fi

measure_stage() {
	local stage=$1 grammar=$2 input=$3 result=$4
	run_trx "${BENCH_TRX[new]}" "$input" "$result" -g "$grammar"
	if [ "$(cat "$result.status")" != 0 ]; then
		bench_skip "$stage" "does not load with the new build: $(grep -m 1 Error "$result.err" || head -n 1 "$result.err")"
		return
	fi
	bench_trx --units "$(bench_cohorts "$input")" "$stage" -- -g "$grammar" -I "$input"
}

while read -r input stages; do
	bench_note "pipeline: $input → ${stages// / → }"
	# shellcheck disable=SC2086 # the stages are words
	corpora_walk measure_stage "$BENCH_WORK/corpora" "$input" $stages
done < <(corpora_pipelines)
