#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Builds the libFuzzer targets in build-fuzz/ with clang++ and runs each for DURATION seconds.
#   tests/fuzz/run.sh DURATION [TARGET...]
# Environment: FUZZ_FORKS  processes per target (default 2), FUZZ_BUILD  build folder (default build-fuzz).
# Corpora grow in $FUZZ_BUILD/corpus/<target>; crashes, leaks and timeouts land in
# $FUZZ_BUILD/artifacts/<target>/. Not part of CI: it installs clang's runtime when it is missing.
set -u
duration=${1:?usage: run.sh DURATION [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_grammar_text fuzz_grammar_binary fuzz_stream)
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
forks=${FUZZ_FORKS:-2}
here=$root/tests/fuzz

command -v clang++ > /dev/null || { echo "run.sh: clang++ is not installed" >&2; exit 1; }
# libFuzzer's runtime ships separately from the compiler on Debian.
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2> /dev/null; then
  major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  echo "run.sh: installing libclang-rt-$major-dev for libFuzzer" >&2
  apt-get update -qq && apt-get install -y -qq "libclang-rt-$major-dev" || exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DTRX_FUZZ=ON > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
rm -f "$build.configure.log"
cmake --build "$build" --target "${targets[@]}" trx -j "$(( forks * ${#targets[@]} ))" || exit 1

# Seeds: the hand-written ones here, every case's grammar and input, and the grammars compiled.
corpus=$build/corpus
mkdir -p "$corpus"/fuzz_grammar_text "$corpus"/fuzz_grammar_binary "$corpus"/fuzz_stream
cp "$here"/seeds/text/* "$corpus"/fuzz_grammar_text/
cp "$here"/seeds/binary/* "$corpus"/fuzz_grammar_binary/
cp "$here"/seeds/stream/* "$corpus"/fuzz_stream/
for dir in "$root"/tests/cases/*/; do
  name=$(basename "$dir")
  [ -f "$dir/input.txt" ] && cp "$dir/input.txt" "$corpus/fuzz_stream/case_$name.txt"
  [ -f "$dir/grammar.trx" ] || continue
  cp "$dir/grammar.trx" "$corpus/fuzz_grammar_text/case_$name.trx"
  (cd "$dir" && "$build/trx" -g grammar.trx --compile "$corpus/fuzz_grammar_binary/case_$name.bin" \
     > /dev/null 2>&1) || rm -f "$corpus/fuzz_grammar_binary/case_$name.bin"
done

declare -A dict=([fuzz_grammar_text]=grammar.dict [fuzz_stream]=stream.dict)
declare -A maxlen=([fuzz_grammar_text]=8192 [fuzz_grammar_binary]=32768 [fuzz_stream]=8192)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/artifacts/$target"
  opts=(-max_total_time="$duration" -detect_leaks=0 -timeout=10 -rss_limit_mb=2048 -max_len="${maxlen[$target]}"
        -artifact_prefix="$build/artifacts/$target/" -print_final_stats=1)
  [ -n "${dict[$target]:-}" ] && opts+=(-dict="$here/${dict[$target]}")
  [ "$forks" -gt 1 ] && opts+=(-fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  (cd "$build" && "./$target" "${opts[@]}" "$corpus/$target" > "$build/$target.log" 2>&1) &
  pids+=($!)
  echo "run.sh: $target running, log in $build/$target.log"
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in "${targets[@]}"; do
  found=$(find "$build/artifacts/$target" -type f | wc -l)
  echo "$target: $(find "$corpus/$target" -type f | wc -l) corpus inputs, $found findings in $build/artifacts/$target"
  [ "$found" -gt 0 ] && status=1
done
exit $status
