#!/usr/bin/env bash
# cafit-batch on 1 to $(nproc) threads: plain and with --scores, against the file system's own
# bound and against TMscore under xargs on the same cores.
#
# Usage: bench/batch_threads.sh [OUTPUT.md]
#
# On 10,000 generated models (bench/make_models.py, as bench/batch.sh makes them) of 76 residues,
# the size of 2K39's models, and of 300:
# 1. plain cafit-batch -j 1..N, all thread counts side by side in one hyperfine run, the context
#    switches of each (perf stat), and the bound: floor_read_list, a plain threaded loop that
#    makes the calls the batch must make for each file (stat, open read-write, read, close);
# 2. cafit-batch --scores -j 1..N in one hyperfine run: speed-up and thread efficiency;
# 3. cafit-batch --scores -j N beside TMscore (a process a model, xargs -P N) in one hyperfine
#    run.
# The machine may be shared: each part runs ROUNDS times, each round's medians are kept with
# the processes running when it started, and the tables give the median over the rounds.
# Environment: BUILD_DIR (default build-batch-bench), RUNS (hyperfine runs, 5), ROUNDS (3),
# SIZES ("76 300"), SCORE_SIZES (the sizes of parts 2 and 3, "76": a round of part 2 takes
# about 17 times a one-thread run, 80 s at 76 residues and 5 minutes at 300), SCORE_THREADS
# (the thread counts of part 2, default 1..N).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-batch-bench}
runs=${RUNS:-5}
rounds=${ROUNDS:-3}
sizes=${SIZES:-76 300}
score_sizes=${SCORE_SIZES:-76}
out=${1:-}
threads=$(nproc)
score_threads=${SCORE_THREADS:-$(seq -s, 1 "$threads")}
all_threads=$(seq -s, 1 "$threads")
py=/usr/bin/python3
tmscore=/usr/bin/TMscore

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCAFIT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target cafit-batch floor_read_list >/dev/null
batch=$build/cafit-batch
floor=$build/bench/floor_read_list

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
running() { sed -n 's/^procs_running //p' /proc/stat; }
load() { cut -d ' ' -f 1-3 /proc/loadavg; }

# The median over the rounds of each command's median, from hyperfine's JSON files:
# prints "command<TAB>median s<TAB>user s<TAB>system s" a line.
medians() { # JSON...
  "$py" - "$@" <<'PY'
import json, statistics, sys
rows = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        rows.setdefault(r["command"], []).append((r["median"], r["user"], r["system"]))
for command, got in rows.items():
    wall = statistics.median(g[0] for g in got)
    user = statistics.median(g[1] for g in got)
    system = statistics.median(g[2] for g in got)
    print(f"{command}\t{wall}\t{user}\t{system}")
PY
}

report=$scratch/report.md
# A table's heading and the processes running when each of its rounds started.
section() { # TITLE ROUND-LOAD...
  local title=$1
  shift
  {
    echo
    echo "### $title"
    echo
    local IFS=';'
    echo "Processes running when each round started: $*."
    echo
  } >>"$report"
}
{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(lscpu | sed -n 's/^Model name: *//p'),"
  echo "$threads CPUs ($(lscpu | sed -n 's/^Hypervisor vendor: *//p') guest); $rounds rounds of $runs runs."
} >"$report"

for n in $sizes; do
  gen=$scratch/gen$n
  "$py" "$root/bench/make_models.py" "$gen" 10000 "$n" >/dev/null
  cd "$gen"
  # Read once, so that every run, the floor's too, finds the files in the page cache (and
  # their access times already updated).
  "$floor" 1 list --read-write >/dev/null

  # --- 1. plain: the batch and the floor on 1..N threads -----------------------------------------
  plain_json=() plain_load=()
  for r in $(seq "$rounds"); do
    plain_load+=("$(running) running, load $(load)")
    hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$scratch/plain$n.$r.json" \
      -L j "$all_threads" -n 'cafit-batch -j {j}' "$batch -j {j} -l list ref.pdb" >/dev/null
    plain_json+=("$scratch/plain$n.$r.json")
  done
  # The floor and the context switches, medians of RUNS runs a thread count in each round.
  for r in $(seq "$rounds"); do
    for j in $(seq "$threads"); do
      for _ in $(seq "$runs"); do
        echo "$j $("$floor" "$j" list --read-write | awk '{ print $5 }')"
        if command -v perf >/dev/null; then
          perf stat -x, -e context-switches "$batch" -j "$j" -l list ref.pdb 2>&1 >/dev/null |
            awk -F, -v j="$j" '$3 == "context-switches" { print "cs " j " " $1 }'
        fi
      done
    done
  done >"$scratch/floor$n"
  medians "${plain_json[@]}" >"$scratch/plain$n.tsv"
  section "10,000 models of $n residues, plain cafit-batch (hyperfine, median of the rounds)" \
    "${plain_load[@]}"
  "$py" - "$scratch/plain$n.tsv" "$scratch/floor$n" >>"$report" <<'PY'
import statistics, sys
batch = {}
for line in open(sys.argv[1]):
    command, wall, user, system = line.rstrip("\n").split("\t")
    batch[int(command.split()[-1])] = (float(wall), float(user), float(system))
floor, switches = {}, {}
for line in open(sys.argv[2]):
    f = line.split()
    if f[0] == "cs":
        switches.setdefault(int(f[1]), []).append(int(f[2]))
    else:
        floor.setdefault(int(f[0]), []).append(float(f[1]))
one = batch[1][0]
floor_one = statistics.median(floor[1])
print("| threads | cafit-batch ms | speed-up | CPU ms (user + sys) | context switches | "
      "floor ms | floor speed-up | cafit-batch / floor |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|")
for j in sorted(batch):
    wall, user, system = batch[j]
    fl = statistics.median(floor[j])
    cs = f"{statistics.median(switches[j]):,.0f}" if j in switches else ""
    print(f"| {j} | {wall * 1e3:.1f} | {one / wall:.2f}x | {(user + system) * 1e3:.0f} | {cs} | "
          f"{fl * 1e3:.1f} | {floor_one / fl:.2f}x | {wall / fl:.2f} |")
best = min(statistics.median(v) for v in floor.values())
print()
print(f"The floor at its fastest: {best * 1e3:.1f} ms ({floor_one / best:.2f}x its one thread); "
      f"cafit-batch on {max(batch)} threads: {batch[max(batch)][0] * 1e3:.1f} ms.")
PY

  if [[ " $score_sizes " != *" $n "* ]]; then
    cd "$root"
    continue
  fi

  # --- 2. --scores on 1..N threads ----------------------------------------------------------------
  scores_json=() scores_load=()
  for r in $(seq "$rounds"); do
    scores_load+=("$(running) running, load $(load)")
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$scratch/scores$n.$r.json" \
      -L j "$score_threads" -n 'cafit-batch --scores -j {j}' \
      "$batch --scores -j {j} -l list ref.pdb" >/dev/null
    scores_json+=("$scratch/scores$n.$r.json")
  done
  medians "${scores_json[@]}" >"$scratch/scores$n.tsv"
  section "10,000 models of $n residues, cafit-batch --scores (hyperfine, median of the rounds)" \
    "${scores_load[@]}"
  "$py" - "$scratch/scores$n.tsv" >>"$report" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    command, wall, user, system = line.rstrip("\n").split("\t")
    rows[int(command.split()[-1])] = (float(wall), float(user) + float(system))
one = rows[min(rows)][0] * min(rows)
print("| threads | seconds | speed-up | thread efficiency | CPU s (user + sys) |")
print("|---:|---:|---:|---:|---:|")
for j in sorted(rows):
    wall, cpu = rows[j]
    print(f"| {j} | {wall:.3f} | {one / wall:.2f}x | {one / wall / j * 100:.0f}% | {cpu:.2f} |")
PY

  # --- 3. beside TMscore, a process a model under xargs -P N --------------------------------------
  # The plain batch beside them: what --scores adds to it is the scores' own cost.
  if [ -x "$tmscore" ]; then
    tm_json=() tm_load=()
    for r in $(seq "$rounds"); do
      tm_load+=("$(running) running, load $(load)")
      hyperfine --style none --warmup 1 --runs "$runs" --export-json "$scratch/tm$n.$r.json" \
        -n "cafit-batch --scores -j $threads" "$batch --scores -j $threads -l list ref.pdb >/dev/null" \
        -n "TMscore, xargs -P $threads" \
        "xargs -P $threads -I{} $tmscore {} ref.pdb <list >/dev/null" \
        -n "cafit-batch -j $threads (no scores)" "$batch -j $threads -l list ref.pdb >/dev/null" \
        >/dev/null
      tm_json+=("$scratch/tm$n.$r.json")
    done
    medians "${tm_json[@]}" >"$scratch/tm$n.tsv"
    section "10,000 models of $n residues with scores: cafit-batch beside TMscore (median of the rounds)" \
      "${tm_load[@]}"
    "$py" - "$scratch/tm$n.tsv" "$scratch/scores$n.tsv" "${tm_json[@]}" >>"$report" <<'PY'
import json, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
ours = float(rows[0][1])
print("| command | seconds | CPU s (user + sys) | this / cafit-batch --scores |")
print("|---|---:|---:|---:|")
for command, wall, user, system in rows:
    print(f"| {command} | {float(wall):.3f} | {float(user) + float(system):.2f} | "
          f"{float(wall) / ours:.2f} |")
ratios = []
for path in sys.argv[3:]:
    r = {x["command"]: x["median"] for x in json.load(open(path))["results"]}
    mine = [v for k, v in r.items() if k.startswith("cafit-batch --scores")][0]
    theirs = [v for k, v in r.items() if k.startswith("TMscore")][0]
    ratios.append(theirs / mine)
print()
print("TMscore / cafit-batch --scores in each round: " + ", ".join(f"{x:.1f}x" for x in ratios) + ".")
cpu = {c: float(u) + float(s) for c, _, u, s in rows}
wall = {c: float(w) for c, w, _, _ in rows}
pick = lambda d, test: [v for k, v in d.items() if test(k)][0]
scores_cpu = pick(cpu, lambda k: k.startswith("cafit-batch --scores"))
plain_cpu = pick(cpu, lambda k: k.endswith("(no scores)"))
tm_cpu = pick(cpu, lambda k: k.startswith("TMscore"))
tm_wall = pick(wall, lambda k: k.startswith("TMscore"))
threads = int(pick({k: k.split()[3] for k in wall}, lambda k: k.startswith("cafit-batch --scores")))
one = [float(l.split("\t")[1]) for l in open(sys.argv[2]) if l.split("\t")[0].endswith(" -j 1")]
print(f"CPU a model: the scores {(scores_cpu - plain_cpu) * 100:.0f} us (the rest of the row "
      f"{plain_cpu * 100:.0f} us); a TMscore process {tm_cpu * 100:.0f} us.")
if one:
    print(f"With every thread as fast as one alone ({one[0]:.3f} s on one thread), --scores on "
          f"{threads} threads would take {one[0] / threads:.3f} s: {tm_wall / (one[0] / threads):.1f}x "
          f"TMscore.")
PY
  fi
  cd "$root"
done

if [ -n "$out" ]; then tee "$out" <"$report"; else cat "$report"; fi
