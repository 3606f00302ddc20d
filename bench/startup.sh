#!/usr/bin/env bash
# A plain run's cost above a process start: cafit on the small pair beside the start-up floor.
#
# Usage: bench/startup.sh [OUTPUT.md]
#
# Builds cafit (Release, static) and bench/floor_start.cpp (static), then times, side by side
# in each of several rounds of one hyperfine call pinned to one processor:
#   empty process   floor_start with no file: the C library's start and exit alone
#   read the pair   floor_start reading 1UBI and 2K39 model 1 in 32 KiB blocks
#   cafit --version cafit's own start and exit, and one line written
#   cafit           cafit on the same pair, its report to /dev/null
#   baseline        (with BASELINE=PROGRAM) another build of cafit on the same pair
# each from the same page-cache state, and prints the medians of each round, their median and
# the ratio to "read the pair", then the instructions each executes (valgrind
# --tool=callgrind, the same in every run) and the CPUID instructions each executes (gdb;
# each leaves a virtual machine for the hypervisor).
# Environment: BUILD_DIR (default build-startup), ROUNDS (10), RUNS (300 a command a round),
# PIN (the processor to run on; default the last one this process may use), BASELINE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-startup}
rounds=${ROUNDS:-10}
runs=${RUNS:-300}
pin=${PIN:-$(taskset -cp $$ | sed 's/.*: //; s/.*[,-]//')}
baseline=${BASELINE:-}
out=${1:-/dev/stdout}

"$root/scripts/setup.sh" build
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || "$root/scripts/setup.sh" bench
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCAFIT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target cafit floor_start >/dev/null
cafit=$build/cafit
floor=$build/bench/floor_start
cd "$root/examples"
pair="1ubi.pdb 2k39_model1.pdb"
names=("empty process" "read the pair" "cafit --version" "cafit")
commands=("$floor" "$floor $pair" "$cafit --version" "$cafit $pair")
if [ -n "$baseline" ]; then
  names+=("baseline")
  commands+=("$baseline $pair")
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Each program's pages dropped from the page cache and read back in: how a program's pages
# came there (written by the linker or by cp, read by readahead) decides how many of them one
# page fault maps, which moved a run by tens of microseconds between copies of one binary.
programs=()
for c in "${commands[@]}"; do programs+=("${c%% *}"); done
sync
python3 - "${programs[@]}" <<'PY'
import os, sys
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    while os.read(fd, 1 << 20):
        pass
    os.close(fd)
PY
for r in $(seq "$rounds"); do
  taskset -c "$pin" hyperfine -N --style none --warmup 100 --runs "$runs" \
    --export-json "$scratch/round$r.json" "${commands[@]}" >/dev/null 2>&1
done

# Instructions and CPUIDs of one run of each.
counts=()
for c in "${commands[@]}"; do
  ir=""
  if command -v valgrind >/dev/null; then
    # shellcheck disable=SC2086 # a command line, split into its words
    ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $c 2>&1 >/dev/null |
      sed -n 's/.*Collected : //p')
  fi
  cpuid=""
  if command -v gdb >/dev/null; then
    program=${c%% *}
    args=${c#"$program"}
    {
      echo "set pagination off"
      objdump -d --no-show-raw-insn "$program" | awk '/\tcpuid/ { sub(":", "", $1);
        print "break *0x" $1 "\ncommands\nsilent\necho CPUID\\n\ncontinue\nend" }'
      echo "run $args > /dev/null"
    } >"$scratch/count.gdb"
    cpuid=$(gdb -batch -nx -x "$scratch/count.gdb" "$program" 2>/dev/null | grep -c '^CPUID' || true)
  fi
  counts+=("$ir|$cpuid")
done

python3 - "$scratch" "$rounds" "$pin" "${names[@]}" -- "${counts[@]}" >"$out" <<'PY'
import json, statistics, sys
scratch, rounds, pin = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rest = sys.argv[4:]
names = rest[:rest.index("--")]
counts = rest[rest.index("--") + 1:]
medians = []  # per round, per command, microseconds
for r in range(1, rounds + 1):
    results = json.load(open(f"{scratch}/round{r}.json"))["results"]
    medians.append([statistics.median(x["times"]) * 1e6 for x in results])
runs = len(json.load(open(f"{scratch}/round1.json"))["results"][0]["times"])
print(f"Whole-process medians in us ({rounds} rounds of hyperfine -N, {runs} runs a command a "
      f"round, pinned to processor {pin}); \"x read\" is cafit's median over the reading floor's.\n")
print("| round | " + " | ".join(names) + " | cafit x read |")
print("|---:|" + "---:|" * (len(names) + 1))
for r, m in enumerate(medians, 1):
    print(f"| {r} | " + " | ".join(f"{v:.1f}" for v in m) + f" | {m[3] / m[1]:.3f} |")
over = [statistics.median(m[k] for m in medians) for k in range(len(names))]
ratios = [m[3] / m[1] for m in medians]
print("| median | " + " | ".join(f"{v:.1f}" for v in over) +
      f" | {statistics.median(ratios):.3f} |")
print("\n| program | instructions (callgrind) | CPUIDs executed |")
print("|---|---:|---:|")
for name, c in zip(names, counts):
    ir, cpuid = c.split("|")
    print(f"| {name} | {ir} | {cpuid} |")
PY
