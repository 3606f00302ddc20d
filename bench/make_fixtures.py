#!/usr/bin/env python3
# Writes a pair of synthetic 3000-residue structures, C-alpha only and all-atom, for timing.
"""Usage: make_fixtures.py OUTDIR [RESIDUES]

Writes OUTDIR/big_ca_1.pdb, big_ca_2.pdb (C-alpha records only) and big_aa_1.pdb,
big_aa_2.pdb (backbone and side-chain atoms, about eight atoms a residue) for one chain of
RESIDUES residues (default 3000, the capacity), then TER and a second chain that the reader
never reaches. Structure 2 is structure 1 rotated, moved and perturbed by up to 1.5 A, with
the same residue numbers, so every residue pairs. The chain is a seeded random walk with
3.8 A steps, so the files are the same on every run.
"""
import math
import os
import random
import sys

RESNAMES = ["ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
            "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"]
# Offsets of the other atoms from the C-alpha atom: enough for all-atom file sizes.
OTHER_ATOMS = [(" N  ", "N", (-1.2, 0.6, 0.3)), (" C  ", "C", (1.3, 0.5, -0.2)),
               (" O  ", "O", (1.6, 1.6, -0.6)), (" CB ", "C", (-0.3, -1.2, 1.1)),
               (" CG ", "C", (-0.4, -2.5, 0.4)), (" CD ", "C", (-0.6, -3.7, 1.2)),
               (" NE ", "N", (-0.7, -4.9, 0.5))]


def walk(n, rng):
    points = [(0.0, 0.0, 0.0)]
    while len(points) < n:
        # A step of 3.8 A in a random direction, kept away from the previous point.
        x, y, z = points[-1]
        while True:
            u = rng.uniform(-1, 1)
            t = rng.uniform(0, 2 * math.pi)
            r = math.sqrt(1 - u * u)
            step = (3.8 * r * math.cos(t), 3.8 * r * math.sin(t), 3.8 * u)
            p = (x + step[0], y + step[1], z + step[2])
            if len(points) < 2 or math.dist(p, points[-2]) > 5.0:
                break
        points.append(p)
    # Centre the chain so every coordinate fits the 8-column fields.
    c = [sum(p[i] for p in points) / n for i in range(3)]
    return [(p[0] - c[0], p[1] - c[1], p[2] - c[2]) for p in points]


def moved(points, rng):
    a, b = 0.7, 0.4
    rot = [[math.cos(a), -math.sin(a), 0.0], [math.sin(a), math.cos(a), 0.0], [0.0, 0.0, 1.0]]
    tilt = [[1.0, 0.0, 0.0], [0.0, math.cos(b), -math.sin(b)], [0.0, math.sin(b), math.cos(b)]]
    out = []
    for p in points:
        q = [sum(rot[i][k] * p[k] for k in range(3)) for i in range(3)]
        q = [sum(tilt[i][k] * q[k] for k in range(3)) for i in range(3)]
        out.append(tuple(q[i] + (12.0, -7.5, 3.25)[i] + rng.uniform(-1.5, 1.5) for i in range(3)))
    return out


def atom_line(serial, name, resname, chain, resnum, p, element):
    return "ATOM  %5d %4s %3s %1s%4d    %8.3f%8.3f%8.3f  1.00 20.00          %2s\n" % (
        serial % 100000, name, resname, chain, resnum, p[0], p[1], p[2], element)


def write(path, points, all_atom):
    lines = ["HEADER    SYNTHETIC CHAIN FOR TIMING\n"]
    serial = 0
    for k, p in enumerate(points):
        resname = RESNAMES[k % len(RESNAMES)]
        resnum = k + 1
        atoms = [(" CA ", "C", (0.0, 0.0, 0.0))]
        if all_atom:
            atoms = OTHER_ATOMS[:1] + atoms + OTHER_ATOMS[1:]
        for name, element, off in atoms:
            serial += 1
            q = (p[0] + off[0], p[1] + off[1], p[2] + off[2])
            lines.append(atom_line(serial, name, resname, "A", resnum, q, element))
    lines.append("TER\n")
    # A second chain after TER, as in multi-chain entries: never read.
    for k, p in enumerate(points[:50]):
        serial += 1
        lines.append(atom_line(serial, " CA ", "GLY", "B", k + 1, p, "C"))
    lines.append("END\n")
    with open(path, "w") as f:
        f.writelines(lines)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240607)
    one = walk(n, rng)
    two = moved(one, rng)
    for kind, all_atom in (("ca", False), ("aa", True)):
        write(os.path.join(out, "big_%s_1.pdb" % kind), one, all_atom)
        write(os.path.join(out, "big_%s_2.pdb" % kind), two, all_atom)


if __name__ == "__main__":
    main()
