#!/usr/bin/env python3
"""The residue pairing of complexes against Biopython's PairwiseAligner, run as a black box with
the scores DockQ pairs chains by (global; match 5, mismatch 0, gap open -4, extension -0.5; the
first alignment it returns): on random sequences over small alphabets (many equally scoring
alignments) and on real-like sequences cut, mutated and with residues inserted, the aligned
columns of equal codes and the count of aligned columns of different codes must be the same.

Usage: check_alignment.py ALIGN_CODES"""
import random
import subprocess
import sys

from Bio import Align

AMINO = "ACDEFGHIKLMNPQRSTVWY"


def cases(rng):
    for k in range(3000):
        if k % 3 == 0:
            alphabet = rng.choice(["AB", "ABC", "AAAB", "ACGU"])
            a = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 30)))
            b = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 30)))
        else:
            a = "".join(rng.choice(AMINO[: rng.randint(2, 20)]) for _ in range(rng.randint(5, 120)))
            b = list(a)
            for _ in range(rng.randint(0, 8)):
                p = rng.randrange(len(b)) if b else 0
                op = rng.random()
                if op < 0.3 and b:
                    b[p] = rng.choice(AMINO)
                elif op < 0.6 and b:
                    del b[p]
                else:
                    b.insert(p, rng.choice(AMINO))
            if rng.random() < 0.5:
                b = b[rng.randint(0, 10):]
            b = "".join(b) or "A"
        yield a, b


def reference(aligner, a, b):
    al = aligner.align(a, b)[0]
    s1, s2 = al[0], al[1]
    i = j = mismatches = 0
    pairs = []
    for x, y in zip(s1, s2):
        if x != "-" and y != "-":
            if x == y:
                pairs.append(f"{i}:{j}")
            else:
                mismatches += 1
        i += x != "-"
        j += y != "-"
    return " ".join([str(mismatches)] + pairs)


def main():
    aligner = Align.PairwiseAligner()
    aligner.mode = "global"
    aligner.match_score = 5
    aligner.mismatch_score = 0
    aligner.open_gap_score = -4
    aligner.extend_gap_score = -0.5
    rng = random.Random(29)
    todo = list(cases(rng))
    run = subprocess.run([sys.argv[1]], input="".join(f"{a} {b}\n" for a, b in todo),
                         capture_output=True, text=True, check=True)
    got = run.stdout.splitlines()
    assert len(got) == len(todo), (len(got), len(todo))
    faults = 0
    for (a, b), line in zip(todo, got):
        want = reference(aligner, a, b) if a != b else " ".join(["0"] + [f"{i}:{i}" for i in range(len(a))])
        if line.strip() != want:
            faults += 1
            if faults <= 5:
                print(f"{a} {b}\n  cafit:     {line}\n  Biopython: {want}")
    print(f"{len(todo)} alignments, {faults} different")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
