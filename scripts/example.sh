#!/usr/bin/env bash
# Builds cafit and compares two bundled ubiquitin structures (two NMR models, then -o).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target cafit >/dev/null
cd "$root/examples"
echo "\$ cafit 2k39_model1.pdb 2k39_model2.pdb"
../build/cafit 2k39_model1.pdb 2k39_model2.pdb
echo "\$ cafit 1ubi.pdb 2k39_model1.pdb -o /tmp/1ubi_on_2k39.pdb"
../build/cafit 1ubi.pdb 2k39_model1.pdb -o /tmp/1ubi_on_2k39.pdb
echo "\$ head -3 /tmp/1ubi_on_2k39.pdb"
head -3 /tmp/1ubi_on_2k39.pdb
