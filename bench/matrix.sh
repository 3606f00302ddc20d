#!/usr/bin/env bash
# The all-against-all matrix: cafit-batch --matrix end to end against the library's
# compare_all in process, on every processor and on one, its peak memory per cell, and a
# matrix of 20,000 structures, in one run.
#
# Usage: bench/matrix.sh [OUTPUT.md]
#
# 1. The 1,000 x 1,000 matrix of the first 1,000 models of an ensemble of 2K39's models
#    (bench/make_ensemble.py cycles the 116 NMR models: C-alpha, 76 residues), end to end
#    with all threads and with -j 1 (hyperfine; the files removed before each run, and once
#    written over the files of the run before), then in process: compare_all (the double
#    matrices) and compare_all_into (the floats the batch keeps), all threads and one
#    (cafit_bench). With BASE, that revision's cafit-batch is built and timed beside this one
#    (OLD: an older cafit-batch already built).
# 2. Peak resident memory of --matrix --models at 1,000, 2,000 and 5,000 models, per cell: all
#    of it, and beyond the traces' own work (their centred atoms and internal distances, (3 x 76
#    + 76 x 75 / 2) doubles a model, and the reading of the file).
# 3. BIG models (20,000; 0 skips it) end to end on all threads: time and peak memory.
# Environment: BUILD_DIR (default build-matrix-bench), RUNS (hyperfine runs, 10), BIG, BASE,
# OLD.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-matrix-bench}
runs=${RUNS:-10}
big=${BIG:-20000}
base=${BASE:-}
out=${1:-}
py=/usr/bin/python3

bash "$root/scripts/setup.sh" bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCAFIT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target cafit-batch cafit_bench >/dev/null
batch=$build/cafit-batch

scratch=$(mktemp -d)
cleanup() {
  [ -d "$scratch/base" ] && git -C "$root" worktree remove --force "$scratch/base" >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT
old=${OLD:-}
[ -n "$old" ] && base=${base:-the older}
if [ -n "$base" ] && [ -z "$old" ]; then
  git -C "$root" worktree add --detach "$scratch/base" "$base" >/dev/null 2>&1
  cmake -S "$scratch/base" -B "$scratch/base-build" -DCMAKE_BUILD_TYPE=Release \
    -DCAFIT_BUILD_TESTS=OFF >/dev/null
  cmake --build "$scratch/base-build" -j8 --target cafit-batch >/dev/null
  old=$scratch/base-build/cafit-batch
fi
sizes=(1000 2000 5000)
[ "$big" -gt 0 ] && sizes+=("$big")
for n in "${sizes[@]}"; do "$py" "$root/bench/make_ensemble.py" "$n" "$scratch/e$n.pdb"; done

report() { if [ -n "$out" ]; then tee -a "$out"; else cat; fi; }
[ -n "$out" ] && : >"$out"
{
  echo "## The matrix ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg))"
  echo
} | report

# --- 1. the 1,000 x 1,000 matrix --------------------------------------------------------------
m=$scratch/m
fresh="rm -f $m.rmsd.tsv $m.drmsd.tsv $m.rmsd.npy $m.drmsd.npy $m.labels.txt"
e=$scratch/e1000.pdb
commands=(-n "cafit-batch --matrix, all threads" --prepare "$fresh" "$batch --matrix $m --models $e"
  -n "cafit-batch --matrix -j 1" --prepare "$fresh" "$batch -j 1 --matrix $m --models $e")
if [ -n "$old" ]; then
  commands+=(-n "$base's cafit-batch --matrix, all threads" --prepare "$fresh" "$old --matrix $m --models $e"
    -n "$base's cafit-batch --matrix -j 1" --prepare "$fresh" "$old -j 1 --matrix $m --models $e")
fi
hyperfine -N -w 2 -r "$runs" --export-markdown "$scratch/e2e.md" "${commands[@]}" >/dev/null
hyperfine -N -w 2 -r "$runs" --export-markdown "$scratch/over.md" \
  -n "cafit-batch --matrix, all threads, over the files of the run before" \
  "$batch --matrix $m --models $e" >/dev/null
inprocess=$("$build/bench/cafit_bench" --benchmark_filter='^bm_compare_all(_into)?_1000(/0|/1)?/real_time' \
  --benchmark_min_time=2 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | grep '_median"' | cut -d, -f1,3 | tr -d '"')
{
  echo "### The 1,000 x 1,000 matrix, end to end"
  echo
  cat "$scratch/e2e.md"
  tail -n 1 "$scratch/over.md"
  echo
  echo "In process, after reading (cafit_bench, median of 3, wall ms; /0 all threads, /1 one):"
  echo
  echo '```'
  echo "$inprocess"
  echo '```'
  echo
} | report

# --- 2. peak memory per cell ------------------------------------------------------------------
{
  echo "### Peak resident memory of --matrix --models"
  echo
  echo "| models | cells | peak RSS | per cell | per cell beyond the traces' work | wall |"
  echo "|---:|---:|---:|---:|---:|---:|"
  for n in 1000 2000 5000; do
    eval "$fresh"
    /usr/bin/time -f "%M %e" -o "$scratch/time" "$batch" --matrix "$m" --models "$scratch/e$n.pdb"
    read -r kb secs <"$scratch/time"
    cells=$((n * n))
    traces=$((n * (3 * 76 + 76 * 75 / 2) * 8))
    printf '| %s | %s | %.1f MiB | %.2f B | %.2f B | %s s |\n' "$n" "$cells" "$(echo "$kb / 1024" | bc -l)" \
      "$(echo "$kb * 1024 / $cells" | bc -l)" "$(echo "($kb * 1024 - $traces) / $cells" | bc -l)" "$secs"
    last_kb=${kb_before:-} kb_before=$kb
  done
  # What a cell more takes, the run's fixed part (text waiting, buffers, the program) left out:
  # the growth from 2,000 to 5,000 models, less the traces' work of the 3,000 models more.
  printf '\nFrom 2,000 to 5,000 models, each cell more took %.2f bytes beyond the traces'"'"' work.\n' \
    "$(echo "(($kb_before - $last_kb) * 1024 - 3000 * (3 * 76 + 76 * 75 / 2) * 8) / (25000000 - 4000000)" | bc -l)"
  echo
} | report

# --- 3. a matrix of BIG structures --------------------------------------------------------------
if [ "$big" -gt 0 ]; then
  eval "$fresh"
  /usr/bin/time -f "%M %e %U %S" -o "$scratch/time" "$batch" --matrix "$m" --models "$scratch/e$big.pdb"
  read -r kb secs user sys <"$scratch/time"
  cells=$((big * big))
  {
    echo "### $big structures ($cells cells), all threads"
    echo
    echo "| wall | user | system | peak RSS | per cell | files |"
    echo "|---:|---:|---:|---:|---:|---:|"
    printf '| %s s | %s s | %s s | %.2f GiB | %.2f B | %s |\n' "$secs" "$user" "$sys" \
      "$(echo "$kb / 1048576" | bc -l)" "$(echo "$kb * 1024 / $cells" | bc -l)" \
      "$(du -ch "$m".* | tail -n 1 | cut -f 1)"
    echo
  } | report
  eval "$fresh"
fi
