#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one.
#   fuzz.sh            a fixed number of runs from a fixed seed: the same inputs on every
#                      machine, so a check that passes once passes again (the test command)
#   fuzz.sh SECONDS    each target for SECONDS from a new seed: a longer search
# Each target starts from a scratch copy of its committed seed corpus under fuzz/work/; a
# crash, a failed check or a hang leaves its input under fuzz/artifacts/ and fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-}
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAFIT_FUZZ=ON -DCAFIT_BUILD_TESTS=OFF -DCAFIT_BUILD_BENCH=OFF -DCAFIT_STATIC=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz_fields fuzz_read_line fuzz_run fuzz_cif fuzz_compressed

# target, the longest input it is given and its fixed number of runs: a kept line needs 54
# bytes (more are ignored), a byte stream a few thousand, a run room for over 3000 C-alpha
# records, an mmCIF file a few tables, a compressed file a few blocks. The runs take about a
# minute each on two cores.
targets=("fuzz_fields 128 2000000" "fuzz_read_line 4096 100000" "fuzz_run 65536 200000"
  "fuzz_cif 8192 300000" "fuzz_compressed 16384 50000")
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
summary=""
for entry in "${targets[@]}"; do
  read -r target max_len runs_wanted <<<"$entry"
  if [ -n "$seconds" ]; then
    bounds=(-max_total_time="$seconds" -seed="$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')")
    what="${seconds}s"
  else
    # A bound on time as well, far above the runs' usual minute, for a much slower machine.
    bounds=(-runs="$runs_wanted" -seed=1 -max_total_time=600)
    what="$runs_wanted runs from seed 1"
  fi
  name=${target#fuzz_}
  work="$root/fuzz/work/$name"
  artifacts="$root/fuzz/artifacts/$name"
  log="$root/fuzz/work/$name.log"
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  cp "$root/fuzz/corpus/$name/"* "$work/"
  echo "-- $target: $what, max_len $max_len"
  status=0
  "$build/fuzz/$target" "$work" "${bounds[@]}" -max_len="$max_len" -timeout=10 \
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
