#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Loads every grammar of the shared corpora (the folder itself and newer/, includes too) with --check.
# Usage: corpora_check.sh TRX CORPORA_DIR
# Exit 77 (skipped) when the folder is absent. A grammar of EXPECTED_FAILURES must fail, with the reason
# given there; one that loads is reported so that it leaves the list.
set -u
trx=$(realpath "$1")
corpora=$2

# The grammars that still fail, each with the construct it waits for; shorten this list as they arrive.
# --- expected failures ---
declare -A EXPECTED_FAILURES=(
	[newer/apertium-nob/apertium-nob.nob.trx]="lines 508-744 of this copy hold LIST name lines without = (their text after # seems cut away)"
)
# --- end of expected failures ---

if [ ! -d "$corpora" ]; then
	echo "SKIP: no corpora folder at $corpora"
	exit 77
fi
TMPDIR_CHECK=$(mktemp -d)
trap 'rm -rf "$TMPDIR_CHECK"' EXIT
cd "$corpora" || exit 1
failed=0 loaded=0 expected=0
while IFS= read -r grammar; do
	grammar=${grammar#./}
	reason=${EXPECTED_FAILURES[$grammar]:-}
	if timeout 120 "$trx" --check -g "$grammar" > /dev/null 2> "$TMPDIR_CHECK/err"; then
		if [ -n "$reason" ]; then
			echo "LOADS NOW: $grammar is listed as failing ($reason); take it off the list"
			failed=$((failed + 1))
		else
			loaded=$((loaded + 1))
		fi
	elif [ -n "$reason" ]; then
		echo "expected failure: $grammar ($reason)"
		expected=$((expected + 1))
	else
		echo "FAILS: $grammar"
		head -n 5 "$TMPDIR_CHECK/err"
		failed=$((failed + 1))
	fi
done < <(find . -name '*.trx' | sort)
echo "$loaded grammars load, $expected expected failures, $failed wrong"
[ "$failed" = 0 ]
