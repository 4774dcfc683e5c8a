# SPDX-License-Identifier: LGPL-3.0-or-later
# Generated grammars applied to a generated stream: cohorts per second and peak memory.
# bench/generate.cpp makes them: a small grammar, a mid-sized one, one whose rules all target tags
# the stream never carries (the cost of rules that cannot apply), and a stress grammar whose
# thousands of rules fire on every cohort.
bench_section "Applying generated grammars"

# measure NAME "GENERATOR ARGUMENTS" "OPTIONS AT 10^5 COHORTS" "OPTIONS AT 10^6 COHORTS"
measure() {
	local grammar stream cohorts options
	# shellcheck disable=SC2086 # the generator's arguments are words
	grammar=$(bench_generate $2) || return 1
	for cohorts in 100000 1000000; do
		options=$3
		[ $cohorts = 1000000 ] && options=$4
		stream=$(bench_generate stream $cohorts 7) || return 1
		# shellcheck disable=SC2086 # the options are words
		bench_trx $options --units $cohorts "$1, $cohorts cohorts" -- -g "$grammar" -I "$stream"
	done
}

measure "100 rules" "grammar 100 2" "" ""
measure "1000 rules" "grammar 1000 5" "" "--slow"
measure "5000 rules, absent targets" "absent 5000 4" "" ""
# Thousands of rules fire on every cohort: about 100 s for 10^5 cohorts when this was written.
measure "5000 rules, stress" "grammar 5000 3" "--slow --once" "--slow --once"
