#!/usr/bin/env bash
# Whole-process timing of the structural alignment beside TMalign, side by side in one run.
#
# Usage: bench/structural.sh [OUTPUT.md]
#
# Builds the alignment's own program (tests/align/program: two files in, the alignment out;
# Release, static) and times it beside TMalign (Debian tm-align), one thread each, in one
# hyperfine call per pair, on: the pdb20 pair of median lengths (216 and 224 residues), a
# pdb20 pair of about 1,000 residues (978 and 1,042), both as the full-atom PDB files TMalign
# reads, and with BIG=1 a generated pair of 3,000 residues (TMalign takes about five minutes
# on it; timed by one run each). Prints a Markdown table of medians, ratios and the TM-scores
# both print, with the machine's load before and after.
# Environment: BUILD_DIR (default build-structural), DATA (the pdb20 folder's parent; default
# ../shared/data beside the project), MIN_RUNS (10), MAX_RUNS (100), BIG.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-structural}
data=${DATA:-$root/../shared/data}
min_runs=${MIN_RUNS:-10}
max_runs=${MAX_RUNS:-100}
out=${1:-}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCAFIT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j8 --target cafit_align_pair >/dev/null
align=$build/tests/align/cafit_align_pair

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pdb20=$data/pdb20
for f in 2021-09-18_00000037_1 2021-10-09_00000210_2 2021-07-31_00000198_1 2021-09-18_00000039_1; do
  gzip -dc "$pdb20/$f.pdb.gz" >"$scratch/$f.pdb"
done
pairs=(
  "median pdb20 pair (216 / 224 residues)|2021-09-18_00000037_1.pdb 2021-10-09_00000210_2.pdb"
  "1,000-residue pdb20 pair (978 / 1,042 residues)|2021-07-31_00000198_1.pdb 2021-09-18_00000039_1.pdb"
)
if [ "${BIG:-0}" = 1 ]; then
  /usr/bin/python3 "$root/bench/make_fixtures.py" "$scratch" 3000
  pairs+=("generated 3,000-residue pair (C-alpha only)|big_ca_1.pdb big_ca_2.pdb")
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
cd "$scratch"
index=0
for entry in "${pairs[@]}"; do
  IFS='|' read -r title files <<<"$entry"
  index=$((index + 1))
  runs=(--warmup 1 --min-runs "$min_runs" --max-runs "$max_runs")
  case "$title" in generated*) runs=(--runs 1) ;; esac
  echo "== $title" >&2
  hyperfine -N --style basic "${runs[@]}" --export-json "$scratch/times_$index.json" \
    -n cafit "$align $files" -n TMalign "TMalign $files" >&2
  # The scores each prints, normalised by the first and by the second file's length.
  "$align" $files | /usr/bin/python3 -c 'import json, sys; r = json.load(sys.stdin); print("%.5f %.5f %d" % (r["by_first"]["tm_score"], r["by_second"]["tm_score"], r["aligned_length"]))' >"$scratch/cafit_$index.txt"
  TMalign $files | sed -n 's/^TM-score= \([0-9.]*\) (if normalized by length of Chain_.*/\1/p;s/^Aligned length= *\([0-9]*\),.*/\1/p' | tr '\n' ' ' >"$scratch/tmalign_$index.txt"
  echo "$title" >"$scratch/title_$index.txt"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cd "$root"
{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs;"
  echo "load average (1, 5, 15 min) $load_before before, $load_after after."
  echo "Medians of whole-process runs (hyperfine -N), one thread each; \"TMalign / cafit\" is how"
  echo "many times longer TMalign takes."
  /usr/bin/python3 - "$scratch" "$index" <<'EOF'
import json, sys
scratch, count = sys.argv[1], int(sys.argv[2])
for k in range(1, count + 1):
    title = open(f"{scratch}/title_{k}.txt").read().strip()
    results = {r["command"]: r for r in json.load(open(f"{scratch}/times_{k}.json"))["results"]}
    ours = open(f"{scratch}/cafit_{k}.txt").read().split()
    theirs = open(f"{scratch}/tmalign_{k}.txt").read().split()
    med = {name: r["median"] * 1e3 for name, r in results.items()}
    print(f"\n### {title}\n")
    print("| program | median ms | min ms | runs | TMalign / cafit | TM-score by 1 | by 2 | aligned |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    print(f"| cafit | {med['cafit']:.1f} | {results['cafit']['min'] * 1e3:.1f} | "
          f"{len(results['cafit']['times'])} | | {ours[0]} | {ours[1]} | {ours[2]} |")
    print(f"| TMalign | {med['TMalign']:.1f} | {results['TMalign']['min'] * 1e3:.1f} | "
          f"{len(results['TMalign']['times'])} | {med['TMalign'] / med['cafit']:.1f} | "
          f"{theirs[1]} | {theirs[2]} | {theirs[0]} |")
EOF
} | if [ -n "$out" ]; then tee "$out"; else cat; fi
