# SPDX-License-Identifier: LGPL-3.0-or-later
# Applying costs that once grew faster than their input and now grow with it: a reading with many
# tags, many stream variables, and sets that reach each other through SET: references. Each at two
# or three sizes; the instructions per unit stay near flat (a ratio near 1). Last, a regular
# expression that backtracks without end, which the time limit stops at about the same cost
# whatever the length of the tag.
bench_section "Applying: costs linear in their input"
mkdir -p "$BENCH_WORK/inputs"
grammar="$BENCH_WORK/inputs/no-rules.trx"
printf 'DELIMITERS = "<.>" ;\n' > "$grammar"
for tags in 10000 100000 1000000; do
	stream=$(bench_generate reading $tags 0) || return 1
	slow=""
	# Seconds with the linear reader; a build that rehashes the reading for every tag does not end.
	[ $tags = 1000000 ] && slow="--slow --once"
	# shellcheck disable=SC2086 # the options are words
	bench_trx $slow --units $tags "one reading of $tags tags" -- -g "$grammar" -I "$stream"
done
bench_ratio "10^5 / 10^4 tags, instructions per tag" instr/unit "one reading of 100000 tags" "one reading of 10000 tags"
bench_ratio "10^6 / 10^4 tags, instructions per tag" instr/unit "one reading of 1000000 tags" "one reading of 10000 tags"

for count in 10000 100000; do
	stream=$(bench_generate variables $count 0) || return 1
	bench_trx --units $count "$count stream variables" -- -g "$grammar" -I "$stream"
done
bench_ratio "10^5 / 10^4 variables, instructions per variable" instr/unit "100000 stream variables" \
	"10000 stream variables"

# A chain of LISTs, each holding only a SET: reference to the one before, tested on every cohort; 1000
# levels is as deep as matching goes.
stream=$(bench_generate stream 2000 7) || return 1
for levels in 250 1000; do
	chain="$BENCH_WORK/inputs/set-references-$levels.trx"
	awk -v n=$levels 'BEGIN {
		print "DELIMITERS = \"<.>\" ;"
		printf "STATIC-SETS ="
		for (i = 0; i < n; i++) printf " R%d", i
		print " ;\nLIST R0 = a ;"
		for (i = 1; i < n; i++) printf "LIST R%d = SET:R%d ;\n", i, i - 1
		printf "SELECT (*) IF (0 R%d) ;\n", n - 1
	}' > "$chain"
	bench_trx --units $levels "SET: references $levels deep, 2000 cohorts" -- -g "$chain" -I "$stream"
done
bench_ratio "1000 / 250 levels, instructions per level" instr/unit "SET: references 1000 deep, 2000 cohorts" \
	"SET: references 250 deep, 2000 cohorts"

regex="$BENCH_WORK/inputs/backtracking.trx"
printf 'DELIMITERS = "<.>" ;\nLIST R = /^(a+)+$/r ;\nSELECT R ;\n' > "$regex"
for letters in 19 25 40 1000; do
	stream="$BENCH_WORK/inputs/letters-$letters.txt"
	printf '"<w>"\n\t"w" %sb\n' "$(head -c $((letters - 1)) /dev/zero | tr '\0' a)" > "$stream"
	bench_trx "/^(a+)+\$/r on a tag of $letters letters" -- -g "$regex" -I "$stream"
done
bench_ratio "1000 / 25 letters, instructions" instr "/^(a+)+\$/r on a tag of 1000 letters" "/^(a+)+\$/r on a tag of 25 letters"
