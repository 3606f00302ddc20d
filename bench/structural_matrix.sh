#!/usr/bin/env bash
# All against all by structure: cafit-batch --matrix --pair structure on J threads beside
# TMalign over GNU parallel on J processes, and cafit-batch on one thread, side by side in one
# hyperfine call, one run each.
#
# Usage: bench/structural_matrix.sh [OUTPUT.md]
#
# Takes the first N chains of pdb20 (sorted by name; decompressed, as TMalign reads them) and
# aligns every unordered pair once: cafit-batch writes the TM-score matrices normalised by
# each structure; TMalign prints both normalisations of each pair. Prints a Markdown table of
# the times, the time per pair and core, cafit's thread efficiency from 1 thread to J, the peak
# memory of cafit-batch on J threads (/usr/bin/time -v, a run of its own after hyperfine's), and
# the machine's load before and after.
# Environment: BUILD_DIR (default build; it must hold a Release cafit-batch), DATA (the pdb20
# folder's parent; default ../shared/data beside the project), N (20), JOBS (4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${DATA:-$root/../shared/data}
n=${N:-20}
jobs=${JOBS:-4}
out=${1:-}
batch=$build/cafit-batch
[ -x "$batch" ] || { echo "structural_matrix.sh: $batch is missing: build it first" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mapfile -t files < <(find "$data/pdb20" -name '*.pdb.gz' | sort | head -n "$n")
[ "${#files[@]}" = "$n" ] || { echo "structural_matrix.sh: fewer than $n chains in $data/pdb20" >&2; exit 2; }
names=()
for f in "${files[@]}"; do
  name=$(basename "$f" .gz)
  gzip -dc "$f" >"$scratch/$name"
  names+=("$name")
done
cd "$scratch"
for ((i = 0; i < n; ++i)); do
  for ((j = i + 1; j < n; ++j)); do echo "${names[i]} ${names[j]}"; done
done >pairs.txt
pairs=$(wc -l <pairs.txt)

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
hyperfine -N --style basic --runs 1 --export-json times.json \
  -n "cafit-batch --matrix --pair structure -j $jobs" \
  "$batch --matrix m --pair structure -j $jobs ${names[*]}" \
  -n "TMalign over GNU parallel -j $jobs" \
  "parallel -j $jobs --colsep ' ' -a pairs.txt TMalign {1} {2}" \
  -n "cafit-batch --matrix --pair structure -j 1" \
  "$batch --matrix m --pair structure -j 1 ${names[*]}" >&2
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
/usr/bin/time -v "$batch" --matrix m --pair structure -j "$jobs" "${names[@]}" 2>time.txt
peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f MB", $2 / 1024 }' time.txt)

table=$(/usr/bin/python3 - "$pairs" "$jobs" <<'EOF'
import json
import sys

pairs, jobs = int(sys.argv[1]), int(sys.argv[2])
results = json.load(open("times.json"))["results"]
cafit, tmalign, single = (r["mean"] for r in results)
print(f"| run ({pairs} pairs) | wall time | per pair and core |")
print("|---|---|---|")
for r, cores in zip(results, (jobs, jobs, 1)):
    print(f"| {r['command']} | {r['mean']:.2f} s | {r['mean'] * cores / pairs * 1000:.1f} ms |")
print(f"\nTMalign / cafit on {jobs} cores: {tmalign / cafit:.1f}x; cafit's thread efficiency from 1 "
      f"thread to {jobs}: {single / (jobs * cafit) * 100:.0f}%")
EOF
)
report="$table

Peak memory of cafit-batch -j $jobs (maximum resident set size): $peak.

Load average before: $load_before; after: $load_after."
echo "$report"
if [ -n "$out" ]; then echo "$report" >"$out"; fi
