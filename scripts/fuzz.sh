#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time: fuzz.sh [seconds].
# Each target starts from a scratch copy of its committed seed corpus under fuzz/work/; a
# crash, a failed check or a hang leaves its input under fuzz/artifacts/ and fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAFIT_FUZZ=ON -DCAFIT_BUILD_TESTS=OFF -DCAFIT_BUILD_BENCH=OFF -DCAFIT_STATIC=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz_fields fuzz_read_line fuzz_run fuzz_cif fuzz_gzip

# target and the longest input it is given: a kept line needs 54 bytes (more are ignored),
# a byte stream a few thousand, a run room for over 3000 C-alpha records, an mmCIF file a few
# tables, a compressed file a few blocks.
targets=("fuzz_fields 128" "fuzz_read_line 4096" "fuzz_run 65536" "fuzz_cif 8192" "fuzz_gzip 16384")
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
summary=""
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  name=${target#fuzz_}
  work="$root/fuzz/work/$name"
  artifacts="$root/fuzz/artifacts/$name"
  log="$root/fuzz/work/$name.log"
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  cp "$root/fuzz/corpus/$name/"* "$work/"
  echo "-- $target: ${seconds}s, max_len $max_len"
  status=0
  "$build/fuzz/$target" "$work" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus=$(ls "$work" | wc -l)
  if [ "$status" -ne 0 ]; then
    failed=1
    tail -n 60 "$log"
    summary+="$target: FAILED (status $status) after ${runs:-?} executions; see $artifacts"$'\n'
  else
    summary+="$target: ${runs:-?} executions, corpus $corpus inputs, nothing found"$'\n'
  fi
done
printf '%s' "$summary"
exit "$failed"
