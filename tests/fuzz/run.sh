#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Builds the libFuzzer targets in build-fuzz/ with clang++ and runs each for DURATION seconds.
#   tests/fuzz/run.sh [--smoke] DURATION [TARGET...]
# --smoke  the check of `make fuzz-smoke` (and CI): every target from its seeds alone, each stopping
#          at its first finding; fails on any crash, leak, timeout or memory exhaustion and names the
#          input that shows it.
# Without --smoke: a longer search that keeps its corpus in $FUZZ_BUILD/corpus/<target>, with
# FUZZ_FORKS processes per target, going on after findings; they land in $FUZZ_BUILD/artifacts/<target>/.
# Environment: FUZZ_JOBS    fuzzing processes at a time (default: the processors, at most 4)
#              FUZZ_FORKS   processes per target without --smoke (default 2)
#              FUZZ_BUILD   build folder (default build-fuzz)
#              TRX          a built trx, to compile the case grammars into seeds (default: built here)
#              TRX_CORPORA  the shared corpora; their text seeds fuzz_stream_corpus when present
set -u
smoke=0
if [ "${1:-}" = "--smoke" ]; then smoke=1; shift; fi
duration=${1:?usage: run.sh [--smoke] DURATION [TARGET...]}
shift
all=(fuzz_grammar_text fuzz_grammar_binary fuzz_stream fuzz_external fuzz_stream_corpus)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc 2> /dev/null || echo 2)}
[ "$jobs" -gt 4 ] && jobs=4
forks=1
[ "$smoke" = 0 ] && forks=${FUZZ_FORKS:-2}
corpora=${TRX_CORPORA:-$root/../shared/corpora}
here=$root/tests/fuzz
if [ "$smoke" = 1 ]; then work=$build/smoke; rm -rf "$work"; else work=$build; fi

command -v clang++ > /dev/null || { echo "run.sh: clang++ is not installed (make fuzz-smoke installs it)" >&2; exit 1; }
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2> /dev/null; then
  echo "run.sh: clang++ cannot link libFuzzer: its runtime is missing (Debian: libclang-rt-dev; make fuzz-smoke installs it)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DTRX_FUZZ=ON -DTRX_CORPORA="$corpora" > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
rm -f "$build.configure.log"
trx=${TRX:-}
build_targets=("${targets[@]}")
[ -z "$trx" ] && build_targets+=(trx) && trx=$build/trx
cmake --build "$build" --target "${build_targets[@]}" -j "$jobs" || exit 1

# Seeds: the hand-written ones, the inputs kept as regressions, every case's grammar (as text and
# compiled) and input, and pieces of the corpora's analysed text when they are there.
seed() { # target files...
  local target=$1; shift
  mkdir -p "$work/corpus/$target"
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$work/corpus/$target/"; done
}
for target in "${targets[@]}"; do seed "$target" "$here/regressions/$target"/*; done
seed fuzz_grammar_text "$here"/seeds/text/*
seed fuzz_grammar_binary "$here"/seeds/binary/*
seed fuzz_stream "$here"/seeds/stream/*
seed fuzz_external "$here"/seeds/external/*
seed fuzz_stream_corpus "$here"/seeds/stream/*
for dir in "$root"/tests/cases/*/; do
  name=$(basename "$dir")
  [ -f "$dir/input.txt" ] && cp "$dir/input.txt" "$work/corpus/fuzz_stream/case_$name.txt"
  [ -f "$dir/grammar.trx" ] || continue
  cp "$dir/grammar.trx" "$work/corpus/fuzz_grammar_text/case_$name.trx"
  (cd "$dir" && "$trx" -g grammar.trx --compile "$work/corpus/fuzz_grammar_binary/case_$name.bin" \
     > /dev/null 2>&1) || rm -f "$work/corpus/fuzz_grammar_binary/case_$name.bin"
done
if [ -f "$corpora/fao-analysed.txt" ]; then
  awk -v out="$work/corpus/fuzz_stream_corpus/fao_" '
    /^"</ && size > 3000 { close(file); ++n; size = 0; if (n == 30) exit }
    { file = sprintf("%s%02d.txt", out, n); print > file; size += length($0) + 1 }' "$corpora/fao-analysed.txt"
else
  echo "run.sh: $corpora/fao-analysed.txt is absent: fuzz_stream_corpus starts from the hand-written streams only"
fi

declare -A dict=([fuzz_grammar_text]=grammar.dict [fuzz_stream]=stream.dict [fuzz_stream_corpus]=stream.dict)
declare -A maxlen=([fuzz_grammar_text]=8192 [fuzz_grammar_binary]=32768 [fuzz_stream]=8192 [fuzz_external]=8192
                   [fuzz_stream_corpus]=4096)
# Every EXTERNAL run forks the fuzzer; a small quarantine keeps that cheap.
declare -A asan=([fuzz_external]=quarantine_size_mb=16)

run_target() {
  local target=$1
  mkdir -p "$work/artifacts/$target"
  local opts=(-max_total_time="$duration" -detect_leaks=0 -timeout=25 -rss_limit_mb=2048
              -max_len="${maxlen[$target]}" -artifact_prefix="$work/artifacts/$target/" -print_final_stats=1)
  [ -n "${dict[$target]:-}" ] && opts+=(-dict="$here/${dict[$target]}")
  [ "$forks" -gt 1 ] && opts+=(-fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  (cd "$build" && ASAN_OPTIONS="${asan[$target]:-}" "./$target" "${opts[@]}" "$work/corpus/$target" \
     > "$work/$target.log" 2>&1)
  echo $? > "$work/$target.status"
}

at_once=$(( jobs / forks )); [ "$at_once" -lt 1 ] && at_once=1
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n; done
  echo "run.sh: $target running for $duration s, log in $work/$target.log"
  run_target "$target" &
done
wait

# What a finding is, from the artifact's name and the log.
kind_of() { # target artifact
  case $(basename "$2") in
    leak-*) echo "a leak";;
    timeout-*) echo "a timeout (an input ran longer than 25 s)";;
    oom-*) echo "memory exhaustion (more than 2048 MB)";;
    *) grep -q "^fuzz: the input above leaks memory" "$work/$1.log" && echo "a leak" || echo "a crash";;
  esac
}

status=0
for target in "${targets[@]}"; do
  found=$(find "$work/artifacts/$target" -type f | sort)
  echo "$target: $(find "$work/corpus/$target" -type f | wc -l) corpus inputs, $(echo -n "$found" | grep -c '') findings"
  for artifact in $found; do
    echo "run.sh: $target found $(kind_of "$target" "$artifact"): $artifact" >&2
    echo "  run it again: $build/$target $artifact   (TRX_FUZZ_MESSAGES=1 shows what it prints); log: $work/$target.log" >&2
    status=1
  done
  if [ -z "$found" ] && [ "$(cat "$work/$target.status")" != 0 ]; then
    echo "run.sh: $target stopped with status $(cat "$work/$target.status") and no reproducer; see $work/$target.log" >&2
    status=1
  fi
done
exit $status
