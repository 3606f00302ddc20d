#!/usr/bin/env bash
# Ensembles: every model of one multi-model file against model 1, and the all-against-all
# matrix, cafit-batch side by side with MDAnalysis and mdtraj, and cafit's peak memory as
# the number of models grows.
#
# Usage: bench/ensemble.sh [OUTPUT.md]
#
# 1. 10,000 models of 2K39 (C-alpha, 76 residues; bench/make_ensemble.py cycles through the
#    116 NMR models) in one PDB file, each against model 1, end to end, in one hyperfine run:
#    cafit-batch --models, MDAnalysis (Universe + rms.RMSD) and mdtraj (load + md.rmsd).
#    mdtraj takes tens of seconds, so it runs fewer times.
# 2. Peak resident memory of cafit-batch --models at 1,000, 10,000 and 100,000 models.
# 3. The 1,000 x 1,000 matrix of the first 1,000 models, end to end (cafit-batch --matrix
#    --models against mdtraj, which loads and then calls md.rmsd once a row), and the matrix
#    alone: cafit's compare_all in process (cafit_bench's bm_compare_all_1000) against the
#    time mdtraj's rows take after loading.
# Environment: BUILD_DIR (default build-ensemble-bench), RUNS (hyperfine runs, 10).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-ensemble-bench}
runs=${RUNS:-10}
out=${1:-}
py=/usr/bin/python3

bash "$root/scripts/setup.sh" bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCAFIT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target cafit-batch cafit_bench >/dev/null
batch=$build/cafit-batch

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for n in 1000 10000 100000; do "$py" "$root/bench/make_ensemble.py" "$n" "$scratch/e$n.pdb"; done
peers=$root/bench/peers/ensemble_peers.py
env_py=(env PYTHONDONTWRITEBYTECODE=1 "$py")

report() { if [ -n "$out" ]; then tee -a "$out"; else cat; fi; }
[ -n "$out" ] && : >"$out"

{
  echo "## Ensembles ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg))"
  echo
}| report

# --- 1. every model against model 1 -------------------------------------------------------------
hyperfine -N -w 1 -r "$runs" --export-markdown "$scratch/rmsd.md" \
  -n "cafit-batch --models" "$batch --models $scratch/e10000.pdb $scratch/e10000.pdb" \
  -n "MDAnalysis" "${env_py[*]} $peers mdanalysis rmsd $scratch/e10000.pdb" >/dev/null
hyperfine -N -r 2 --export-markdown "$scratch/rmsd_mdtraj.md" \
  -n "mdtraj" "${env_py[*]} $peers mdtraj rmsd $scratch/e10000.pdb" >/dev/null
{
  echo "### 10,000 models, each against model 1 (end to end)"
  echo
  cat "$scratch/rmsd.md"
  tail -n 1 "$scratch/rmsd_mdtraj.md"
  echo
} | report

# --- 2. peak memory -------------------------------------------------------------------------------
{
  echo "### Peak resident memory of cafit-batch --models"
  echo
  echo "| models | peak RSS | wall |"
  echo "|---:|---:|---:|"
  for n in 1000 10000 100000; do
    /usr/bin/time -f "%M %e" -o "$scratch/time" "$batch" --models "$scratch/e$n.pdb" "$scratch/e$n.pdb" >/dev/null
    read -r kb secs <"$scratch/time"
    printf '| %s | %.1f MiB | %s s |\n' "$n" "$(echo "$kb / 1024" | bc -l)" "$secs"
  done
  echo
} | report

# --- 3. the matrix --------------------------------------------------------------------------------
hyperfine -N -r "$runs" --export-markdown "$scratch/matrix.md" \
  -n "cafit-batch --matrix --models" "$batch --matrix $scratch/m --models $scratch/e1000.pdb" \
  >/dev/null
hyperfine -N -r 2 --export-markdown "$scratch/matrix_mdtraj.md" \
  -n "mdtraj" "${env_py[*]} $peers mdtraj matrix $scratch/e1000.pdb" >/dev/null
mdtraj_alone=$("${env_py[@]}" "$peers" mdtraj matrix "$scratch/e1000.pdb" 2>&1 | grep -o '[0-9.]* s computing')
cafit_alone=$("$build/bench/cafit_bench" --benchmark_filter='^bm_compare_all_1000' \
  --benchmark_min_time=2 --benchmark_format=csv 2>/dev/null | tail -n 1 | cut -d, -f3,5 | tr ',' ' ')
{
  echo "### The 1,000 x 1,000 matrix"
  echo
  cat "$scratch/matrix.md"
  tail -n 1 "$scratch/matrix_mdtraj.md"
  echo
  echo "The matrix alone, after reading: cafit's compare_all ${cafit_alone} (bm_compare_all_1000, all threads, wall), mdtraj's rows ${mdtraj_alone}."
  echo
} | report
