#!/usr/bin/env python3
# Writes a reference and many generated models of it for batch runs, with faulty ones mixed in.
"""Usage: make_models.py OUTDIR COUNT RESIDUES [--faults]

Writes OUTDIR/ref.pdb, OUTDIR/model_NNNNNN.pdb for positions 1..COUNT, and OUTDIR/list, the
model file names (relative to OUTDIR) one a line in position order. Each model is the
reference (a seeded random walk of RESIDUES C-alpha atoms, 3.8 A steps) turned, moved and
perturbed by up to 2 A, so the files are the same on every run.

With --faults, some positions hold a model that fails in a known way:
  position % 97 == 0   listed but never written (no such file)
  position % 89 == 0   a coordinate with two decimal points (bad field)
  position % 83 == 0   every residue number moved up by 5000 (no residue in common)
  position % 79 == 0   a single residue (one pair: the distance RMSD is NaN)
"""
import math
import os
import random
import sys

RESNAMES = ["ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
            "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"]


def walk(n, rng):
    points = [(0.0, 0.0, 0.0)]
    while len(points) < n:
        x, y, z = points[-1]
        u = rng.uniform(-1, 1)
        t = rng.uniform(0, 2 * math.pi)
        r = math.sqrt(1 - u * u)
        points.append((x + 3.8 * r * math.cos(t), y + 3.8 * r * math.sin(t), z + 3.8 * u))
    c = [sum(p[i] for p in points) / n for i in range(3)]
    return [(p[0] - c[0], p[1] - c[1], p[2] - c[2]) for p in points]


def lines(points, offset=0):
    out = []
    for k, p in enumerate(points):
        out.append("ATOM  %5d  CA  %3s A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n" % (
            k + 1, RESNAMES[k % 20], k + 1 + offset, p[0], p[1], p[2]))
    out.append("TER\n")
    return out


def model_of(base, rng):
    a, b = rng.uniform(0, 2 * math.pi), rng.uniform(0, math.pi)
    ca, sa, cb, sb = math.cos(a), math.sin(a), math.cos(b), math.sin(b)
    shift = (rng.uniform(-9, 9), rng.uniform(-9, 9), rng.uniform(-9, 9))
    out = []
    for x, y, z in base:
        x1, y1 = ca * x - sa * y, sa * x + ca * y
        y2, z2 = cb * y1 - sb * z, sb * y1 + cb * z
        out.append((x1 + shift[0] + rng.uniform(-2, 2), y2 + shift[1] + rng.uniform(-2, 2),
                    z2 + shift[2] + rng.uniform(-2, 2)))
    return out


def main():
    args = [a for a in sys.argv[1:] if a != "--faults"]
    faults = "--faults" in sys.argv[1:]
    outdir, count, residues = args[0], int(args[1]), int(args[2])
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(12)
    base = walk(residues, rng)
    with open(os.path.join(outdir, "ref.pdb"), "w") as f:
        f.writelines(lines(base))
    names = []
    for position in range(1, count + 1):
        name = "model_%06d.pdb" % position
        names.append(name)
        body = lines(model_of(base, random.Random(position)))
        if faults:
            if position % 97 == 0:
                continue
            if position % 89 == 0:
                body[len(body) // 2] = body[len(body) // 2][:30] + "  1.2.3 " + body[len(body) // 2][38:]
            elif position % 83 == 0:
                body = lines(model_of(base, random.Random(position)), 5000)
            elif position % 79 == 0:
                body = body[:1] + body[-1:]
        with open(os.path.join(outdir, name), "w") as f:
            f.writelines(body)
    with open(os.path.join(outdir, "list"), "w") as f:
        f.write("".join(n + "\n" for n in names))


if __name__ == "__main__":
    main()
