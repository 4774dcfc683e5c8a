# SPDX-License-Identifier: LGPL-3.0-or-later
# Loading a large grammar: its text parsed against its compiled form loaded.
bench_section "Loading a generated grammar of 20,000 rules (trx --check)"
grammar=$(bench_generate grammar 20000 1) || return 1
bench_trx --runs 5 "20000 rules: text parse" -- -g "$grammar" --check
# Each build reads the binary form it writes itself; a build that cannot write it fails the figure.
bench_each_build -g "$grammar" --compile "{build}/g20000.bin" &&
	bench_note "text: $(wc -c < "$grammar") bytes; binary (new build): $(wc -c < "${BENCH_DIR[new]}/g20000.bin") bytes"
bench_trx --runs 5 "20000 rules: binary load" -- -g "{build}/g20000.bin" --check
bench_ratio "text parse / binary load, time" time "20000 rules: text parse" "20000 rules: binary load"
bench_ratio "text parse / binary load, instructions" instr "20000 rules: text parse" "20000 rules: binary load"
