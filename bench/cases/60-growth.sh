# SPDX-License-Identifier: LGPL-3.0-or-later
# Applying costs that still grow faster than their input, measured as they stand: the rule engine's
# to bring down: a vocabulary that never repeats (its peak memory).
bench_section "Applying: costs that still grow faster than their input"
mkdir -p "$BENCH_WORK/inputs"
grammar="$BENCH_WORK/inputs/no-rules.trx"
printf 'DELIMITERS = "<.>" ;\n' > "$grammar"
for cohorts in 100000 1000000; do
	stream=$(bench_generate vocabulary $cohorts 0) || return 1
	bench_trx --units $cohorts "$cohorts cohorts, no word form twice" -- -g "$grammar" -I "$stream"
done
bench_ratio "peak memory, 10^6 / 10^5 cohorts (the aim: 1.2)" peak "1000000 cohorts, no word form twice" \
	"100000 cohorts, no word form twice"
