# SPDX-License-Identifier: LGPL-3.0-or-later
# Applying costs that still grow faster than their input, measured as they stand: the rule engine's
# to bring down. A reading with many tags, many stream variables, a vocabulary that never repeats
# (its peak memory), and a regular expression that backtracks on a longer and longer tag.
bench_section "Applying: costs that still grow faster than their input"
grammar="$BENCH_WORK/inputs/no-rules.trx"
printf 'DELIMITERS = "<.>" ;\n' > "$grammar"
for tags in 10000 20000 40000; do
	stream=$(bench_generate reading $tags 0) || return 1
	bench_trx --units $tags "one reading of $tags tags" -- -g "$grammar" -I "$stream"
done
bench_ratio "40000 / 10000 tags, instructions per tag" instr/unit "one reading of 40000 tags" "one reading of 10000 tags"
for count in 10000 20000 40000; do
	stream=$(bench_generate variables $count 0) || return 1
	bench_trx --units $count "$count stream variables" -- -g "$grammar" -I "$stream"
done
bench_ratio "40000 / 10000 variables, instructions per variable" instr/unit "40000 stream variables" "10000 stream variables"
for cohorts in 100000 1000000; do
	stream=$(bench_generate vocabulary $cohorts 0) || return 1
	bench_trx --units $cohorts "$cohorts cohorts, no word form twice" -- -g "$grammar" -I "$stream"
done
bench_ratio "peak memory, 10^6 / 10^5 cohorts (the aim: 1.2)" peak "1000000 cohorts, no word form twice" \
	"100000 cohorts, no word form twice"
regex="$BENCH_WORK/inputs/backtracking.trx"
printf 'DELIMITERS = "<.>" ;\nLIST R = /^(a+)+$/r ;\nSELECT R ;\n' > "$regex"
for letters in 19 21 23 25; do
	stream="$BENCH_WORK/inputs/letters-$letters.txt"
	printf '"<w>"\n\t"w" %sb\n' "$(head -c $((letters - 1)) /dev/zero | tr '\0' a)" > "$stream"
	bench_trx "/^(a+)+\$/r on a tag of $letters letters" -- -g "$regex" -I "$stream"
done
bench_ratio "25 / 19 letters, instructions" instr "/^(a+)+\$/r on a tag of 25 letters" "/^(a+)+\$/r on a tag of 19 letters"
