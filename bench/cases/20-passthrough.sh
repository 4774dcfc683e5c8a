# SPDX-License-Identifier: LGPL-3.0-or-later
# Passthrough: the stream read and written under no rules, next to an iconv round trip.
# The round trip (UTF-8 to UTF-16 and back) of the same file decodes and encodes every character,
# the least that any reader and writer of the stream do.
bench_section "Passthrough: a grammar with no rules"
grammar="$BENCH_WORK/inputs/no-rules.trx"
printf 'DELIMITERS = "<.>" ;\n' > "$grammar"
for cohorts in 100000 1000000; do
	stream=$(bench_generate stream $cohorts 7) || return 1
	bench_trx --units $cohorts "no rules, $cohorts cohorts" -- -g "$grammar" -I "$stream"
done
bench_note "input: $(wc -c < "$stream") bytes"
bench_cmd --units 1000000 "iconv round trip, 1000000 cohorts" -- \
	sh -c 'iconv -f UTF-8 -t UTF-16 "$1" | iconv -f UTF-16 -t UTF-8' iconv "$stream"
bench_ratio "passthrough / iconv round trip, time" time "no rules, 1000000 cohorts" "iconv round trip, 1000000 cohorts"
bench_ratio "passthrough / iconv round trip, instructions" instr "no rules, 1000000 cohorts" "iconv round trip, 1000000 cohorts"
