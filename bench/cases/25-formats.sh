# SPDX-License-Identifier: LGPL-3.0-or-later
# Formats: one generated stream read and written in each format, next to the cohort stream.
# Under a grammar with no rules; 10^5 and 10^6 cohorts side by side show that memory does not
# grow with the input. The inputs in the other formats are made from the cohort stream by the
# new build (--convert); the analyser output, which trx does not write, by awk.
bench_section "Formats: a grammar with no rules, each format in and out"
grammar="$BENCH_WORK/inputs/no-rules.trx"
mkdir -p "$BENCH_WORK/inputs"
printf 'DELIMITERS = "<.>" ;\n' > "$grammar"
new=${BENCH_TRX[new]}
for cohorts in 100000 1000000; do
	stream=$(bench_generate stream $cohorts 7) || return 1
	base=${stream%.txt}
	for format in apertium conllu; do
		[ "$base.$format" -nt "$new" ] || "$new" --convert --out $format -I "$stream" > "$base.$format" || return 1
	done
	[ "$base.fst" -nt "$stream" ] || awk '
		/^"</ { if (word != "") print ""; word = substr($0, 3, length($0) - 4); next }
		/^\t"/ { n = split($0, part, " "); lemma = substr(part[1], 3, length(part[1]) - 3)
		         tags = ""; for (i = 2; i <= n; i++) tags = tags "+" part[i]
		         print word "\t" lemma tags "\t0" }
		END { print "" }' "$stream" > "$base.fst" || return 1
	bench_trx --units $cohorts "cohort in and out, $cohorts cohorts" -- -g "$grammar" -I "$stream"
	bench_trx --units $cohorts "cohort in, jsonl out, $cohorts cohorts" -- -g "$grammar" --out jsonl -I "$stream"
	bench_trx --units $cohorts "apertium in and out, $cohorts cohorts" -- -g "$grammar" --in apertium -I "$base.apertium"
	bench_trx --units $cohorts "conllu in and out, $cohorts cohorts" -- -g "$grammar" --in conllu -I "$base.conllu"
	bench_trx --units $cohorts "fst in, cohort out, $cohorts cohorts" -- -g "$grammar" --in fst --out cohort -I "$base.fst"
done
for format in apertium conllu; do
	bench_ratio "$format / cohort stream, time" time "$format in and out, 1000000 cohorts" "cohort in and out, 1000000 cohorts"
done
bench_ratio "jsonl out / cohort out, time" time "cohort in, jsonl out, 1000000 cohorts" "cohort in and out, 1000000 cohorts"
bench_ratio "fst in / cohort in, time" time "fst in, cohort out, 1000000 cohorts" "cohort in and out, 1000000 cohorts"
