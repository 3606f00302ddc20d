#!/usr/bin/env bash
# Chosen chains and the JSON through the whole program, side by side in one hyperfine run:
# cafit on the medium pair 3O21 / 3P3W (PDB, from Debian's python3-prody-tests) as it always
# read it (the first chain, up to its TER), with --chain1/--chain2 A (the first chain) and D
# (the last: every record of the file read), with --json (whose inputs and pairs name the
# chains: the file read a second time where no chain is chosen), and the 6ZU5 ribosome mmCIF
# (21 MB) by its first chain and by a chain far into the table.
#
# Usage: bench/chains.sh [OUTPUT.md]   Environment: BUILD_DIR (default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-}
prody=/usr/lib/python3/dist-packages/prody/tests/datafiles
cafit=$build/cafit
a=$prody/pdb3o21.pdb b=$prody/pdb3p3w.pdb r=$prody/mmcif_6zu5.cif
hyperfine -N --warmup 20 --min-runs 200 ${out:+--export-markdown "$out"} \
  -n "3o21 3p3w" "$cafit $a $b" \
  -n "chains A A" "$cafit $a $b --chain1 A --chain2 A" \
  -n "chains D D" "$cafit $a $b --chain1 D --chain2 D" \
  -n "json" "$cafit $a $b --json" \
  -n "json, chains A A" "$cafit $a $b --json --chain1 A --chain2 A" \
  -n "6zu5 6zu5" "$cafit $r $r" \
  -n "6zu5, chains SZ0 SZ0" "$cafit $r $r --chain1 SZ0 --chain2 SZ0"
