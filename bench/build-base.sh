#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Builds the trx command of another commit, to measure or compare against it, and prints its path.
# Usage: bench/build-base.sh COMMIT [CACHE_DIR]   (CACHE_DIR default: build/bench)
# The commit is checked out in a temporary git worktree and built in CACHE_DIR/base-<sha>/; only its
# trx is kept (CACHE_DIR/base-<sha>/trx), so a second call for the same commit costs nothing. Nothing
# else of that commit is used: its bench/ may differ from this one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { sed -n '3,4s/^# //p' "$0" >&2; exit 2; }
cache=${2:-$root/build/bench}
sha=$(git -C "$root" rev-parse --verify --quiet "$1^{commit}") || { echo "build-base: no commit '$1'" >&2; exit 2; }
dir=$cache/base-$sha
if [ -x "$dir/trx" ]; then
	echo "$dir/trx"
	exit 0
fi
mkdir -p "$dir"
src=$(mktemp -d "${TMPDIR:-/tmp}/trx-base.XXXXXX")
cleanup() {
	git -C "$root" worktree remove --force "$src/tree" 2> /dev/null || true
	rm -rf "$src"
}
trap cleanup EXIT
echo "build-base: building $(git -C "$root" log -1 --format='%h %s' "$sha" | cut -c 1-70) in $dir" >&2
git -C "$root" worktree add --detach --quiet "$src/tree" "$sha"
log=$dir/build.log
if ! { cmake -S "$src/tree" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
	cmake --build "$dir/build" --target trx -j "${JOBS:-4}"; } > "$log" 2>&1; then
	echo "build-base: the build of $sha failed (log: $log):" >&2
	tail -n 15 "$log" >&2
	exit 1
fi
cp "$dir/build/trx" "$dir/trx.tmp" && mv "$dir/trx.tmp" "$dir/trx"
# The objects are not needed any more; the binary is what the cache keeps.
rm -rf "$dir/build"
echo "$dir/trx"
