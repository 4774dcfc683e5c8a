# SPDX-License-Identifier: LGPL-3.0-or-later
# The Python package: the same grammar and stream through each way of running the package, next to
# trx itself. The package runs the same engine; what it adds is handing the windows over to Python.
bench_section "The Python package (/usr/bin/python3)"
package=$(dirname "${BENCH_TRX[new]}")/python
if [ ! -d "$package/trx" ]; then
	bench_skip "Python package" "not built in $(dirname "${BENCH_TRX[new]}")"
	return 0
fi
grammar=$(bench_generate grammar 100 2) || return 1
stream=$(bench_generate stream 100000 7) || return 1
bench_trx --units 100000 "trx, 100 rules, 100000 cohorts" -- -g "$grammar" -I "$stream"
# python_apply.py WAY: how the stream goes in (see its docstring).
for way in apply paths files windows lines; do
	bench_cmd --units 100000 "python: $way, 100 rules, 100000 cohorts" -- \
		env PYTHONPATH="$package" /usr/bin/python3 "$BENCH_LIB/python_apply.py" "$way" "$grammar" "$stream"
done
bench_ratio "python apply_file(paths) / trx, time" time "python: paths, 100 rules, 100000 cohorts" \
	"trx, 100 rules, 100000 cohorts"
bench_ratio "python windows() / trx, time" time "python: windows, 100 rules, 100000 cohorts" \
	"trx, 100 rules, 100000 cohorts"
