# SPDX-License-Identifier: LGPL-3.0-or-later
# Loading grammars with long lists and chains of sets: the time per tag or set stays near flat as
# they grow, sets that share their members cost no more than sets that do not, and sets nested
# deeper than allowed are refused at once.
bench_section "Loading long lists and chains of sets (trx --check)"
bench_note "here the cohorts/s column counts tags or sets per second"
for tags in 10000 100000 1000000; do
	grammar=$(bench_generate list $tags 0) || return 1
	slow=""
	# About 8 s with the linear loader, some 3 minutes before it.
	[ $tags = 1000000 ] && slow="--slow --once"
	# shellcheck disable=SC2086 # the options are words
	bench_trx $slow --units $tags "LIST of $tags tags" -- -g "$grammar" --check
done
bench_ratio "10^6 / 10^4 tags, instructions per tag" instr/unit "LIST of 1000000 tags" "LIST of 10000 tags"

# Not more sets: among some 50,000 two are likely to share a 32-bit content hash, which is refused.
for sets in 1000 10000 30000; do
	grammar=$(bench_generate chains $sets 100) || return 1
	bench_trx --units $sets "$sets SETs in chains of 100" -- -g "$grammar" --check
done
bench_ratio "30000 / 1000 SETs, instructions per set" instr/unit "30000 SETs in chains of 100" \
	"1000 SETs in chains of 100"
grammar=$(bench_generate chains 999 999) || return 1
bench_trx --units 999 "one chain of 999 SETs (the deepest allowed)" -- -g "$grammar" --check
grammar=$(bench_generate chains 1000 1000) || return 1
bench_note "one chain of 1000 SETs: $("${BENCH_TRX[new]}" -g "$grammar" --check 2>&1 | head -n 1)"

# Two sets per level, each holding both of the level below: 2^levels ways down to the lists.
for levels in 16 20 24; do
	grammar=$(bench_generate shared $levels 0) || return 1
	bench_trx --units $((2 * levels)) "$levels levels of SETs sharing their members" -- -g "$grammar" --check
done
