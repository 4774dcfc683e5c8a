# SPDX-License-Identifier: LGPL-3.0-or-later
# Turns the results file of bench/run.sh (tab-separated records, see bench/lib.sh) into the table.
# A figure shows a row per build, and with two builds a row of new ÷ base ratios (below 1: the new
# build is faster, runs fewer instructions or needs less memory).
BEGIN { FS = "\t" }

function group(n,    s) {
	s = sprintf("%d", n)
	while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]([,]|$)/, ",&", s)
	return s
}
# Millions of instructions: one decimal below a thousand, grouped digits above.
function millions(v) { return v == "-" || v == "" ? "-" : v < 1e9 ? sprintf("%.1f", v / 1e6) : group(v / 1e6) }
function ratio(a, b) { return a == "-" || b == "-" || b == 0 ? "-" : sprintf("%.3f", a / b) }
function header() {
	if (headed) return
	printf "%-46s %-9s %10s %12s %11s %9s\n", "figure", "build", "seconds", "cohorts/s", "M instr", "peak MiB"
	headed = 1
}
# The value of METRIC for figure NAME in build B; a figure measured once for all builds stands for each.
function value(name, b, metric,    key, per, v) {
	key = (name SUBSEP b) in seconds ? name SUBSEP b : name SUBSEP "-"
	if (!(key in seconds)) return "-"
	per = metric ~ /\/unit$/
	sub(/\/unit$/, "", metric)
	v = metric == "time" ? seconds[key] : metric == "instr" ? instrs[key] : peaks[key]
	if (v == "-") return "-"
	if (per) return units[key] == "-" ? "-" : v / units[key]
	return v
}

$1 == "section" { printf "\n== %s\n", $2; headed = 0; last = ""; next }
$1 == "note"    { printf "   %s\n", $2; next }
$1 == "skip"    { header(); printf "%-46s skipped: %s\n", $2, $3; next }
$1 == "fig" {
	header()
	name = $2; b = $3; key = name SUBSEP b
	units[key] = $4
	seconds[key] = $6 == "-" ? "-" : $6 / 1e6
	peaks[key] = $7
	instrs[key] = $8
	shown = name == last ? "" : name
	shownb = b == "-" ? "any" : b
	if ($9 != "ok") {
		printf "%-46s %-9s failed: %s\n", shown, shownb, $9
	} else {
		rate = $4 == "-" || seconds[key] == 0 ? "-" : group($4 / seconds[key])
		printf "%-46s %-9s %10.3f %12s %11s %9s\n", shown, shownb, seconds[key], rate,
			millions(instrs[key]), peaks[key] == "-" ? "-" : sprintf("%.1f", peaks[key] / 1024)
	}
	if (b == "base" && seconds[key] != "-" && (name SUBSEP "new") in seconds && seconds[name SUBSEP "new"] != "-") {
		nk = name SUBSEP "new"
		printf "%-46s %-9s %10s %12s %11s %9s\n", "", "new/base", ratio(seconds[nk], seconds[key]), "",
			ratio(instrs[nk], instrs[key]), ratio(peaks[nk], peaks[key])
	}
	last = name
	next
}
$1 == "ratio" {
	line = sprintf("  %-44s", $2)
	n = split(builds, bs, " ")
	for (i = 1; i <= n; i++) {
		a = value($4, bs[i], $3); c = value($5, bs[i], $3)
		line = line sprintf(" %s %s", bs[i], a == "-" || c == "-" || c == 0 ? "-" : sprintf("%.2fx", a / c))
	}
	print line
	next
}
