#!/usr/bin/python3
"""Peer timing: gemmi's global alignment of the residue sequences of two structures, in process.

Usage: gemmi_align_peer.py PDB1 PDB2 [REPEATS]

Reads the residue names of each file's first chain with gemmi (ATOM records of the first
model, as the C-alpha trace holds them), then times gemmi.align_string_sequences with
gemmi.prepare_blosum62_scoring() (BLOSUM62, gap open -10, extend -1, the scoring cafit
--pair sequence uses) and prints the lengths, the score and the best and median time of
one call in microseconds, over REPEATS (default 200) calls.
"""
import statistics
import sys
import time

import gemmi


def names(path):
    st = gemmi.read_structure(path)
    return [res.name for res in st[0][0] if res.het_flag != "H" and res.find_atom("CA", "*")]


def main():
    a, b = names(sys.argv[1]), names(sys.argv[2])
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    scoring = gemmi.prepare_blosum62_scoring()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        result = gemmi.align_string_sequences(a, b, [], scoring)
        times.append(time.perf_counter() - start)
    print("lengths %d %d score %d best %.1f us median %.1f us" % (
        len(a), len(b), result.score, min(times) * 1e6, statistics.median(times) * 1e6))


if __name__ == "__main__":
    main()
