# SPDX-License-Identifier: LGPL-3.0-or-later
# The real grammars of the corpora folder and the pipelines their projects run them in, shared by the
# benchmarks (bench/cases/40-corpora.sh) and the output comparison (bench/same-output.sh).
# The folder is not part of the repository: TRX_CORPORA names it, by default ../shared/corpora
# next to the repository.

corpora_dir() {
	local root
	root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
	realpath -m -- "${TRX_CORPORA:-$root/../shared/corpora}"
}

# One pipeline a line: the analysed text, then the grammars (without .trx) in the order they run.
corpora_pipelines() {
	cat <<-EOF
	fao-analysed.txt fao-disambiguator fao-functions
	smn-analysed.txt smn-disambiguator smi-functions smi-dependency
	EOF
}

# corpora_walk TRX OUT CALLBACK INPUT GRAMMAR...: runs one pipeline with TRX, writing each stage's
# OUT/STAGE.out, .err and .status, and calls CALLBACK STAGE GRAMMAR_FILE INPUT_FILE OUT/STAGE after
# each stage. A stage whose grammar does not load passes its own input on, so that the later stages
# still run on analysed text.
corpora_walk() {
	local trx=$1 out=$2 callback=$3 input
	input="$(corpora_dir)/$4"
	shift 4
	local stage grammar
	mkdir -p "$out"
	for stage in "$@"; do
		grammar="$(corpora_dir)/$stage.trx"
		# A fixed program name, so that messages do not depend on where the binary lives.
		(exec -a trx "$trx" -g "$grammar" < "$input" > "$out/$stage.out" 2> "$out/$stage.err")
		echo $? > "$out/$stage.status"
		"$callback" "$stage" "$grammar" "$input" "$out/$stage"
		[ "$(cat "$out/$stage.status")" = 0 ] && input="$out/$stage.out"
	done
	return 0
}
