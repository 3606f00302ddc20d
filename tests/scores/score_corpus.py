#!/usr/bin/python3
# The structure pairs the score checks run on: real entries and made hard cases, as files.
"""The corpus of the score checks against TMscore and OpenStructure's lddt.

Real pairs: every ordered pair of the PDB entries of examples/ and Debian's
python3-prody-tests that share residue numbers, model 1 of the NMR ensemble 2K39 against each of
its 115 other models, and the crystal structure 1UBI against every model. Made pairs (seeded,
the same on every run): a domain turned about a hinge by 30 to 90 degrees, 40% of the residues
moved by 5 to 15 Angstrom, short chains of 5 to 30 residues, and chains of 3000 residues.

Traces are read with cafit's own reader (the cafit_dump_trace helper), so both programs are
given exactly the atoms cafit takes. write_pair() writes a pair as two PDB files:
  paired=True   only the paired residues, renumbered 1..n in pair order (TMscore then pairs
                them exactly as cafit did, and both normalise by n)
  paired=False  every residue, each residue number once (a later residue with a number met
                before is left out), for lDDT, where residues without a partner count
"""
import math
import os
import random
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(ROOT, "examples")
PRODY = "/usr/lib/python3/dist-packages/prody/tests/datafiles"


class Trace:
    """A C-alpha trace: residue numbers, 3-letter names and float coordinates."""

    def __init__(self, residues):
        self.residues = residues  # (number, name, x, y, z)

    def __len__(self):
        return len(self.residues)


def read_trace(dump_trace, path):
    out = subprocess.run([dump_trace, path], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        return None
    residues = []
    for line in out.stdout.splitlines():
        number, rest = line.split(" ", 1)
        name, coords = rest[1:4], rest[6:].split()
        residues.append((int(number), name, *(float.fromhex(c) for c in coords)))
    return Trace(residues)


def pairs_of(t1, t2):
    """cafit's pairing: each residue of t1 with the first residue of t2 of its number."""
    first = {}
    for j, r in enumerate(t2.residues):
        first.setdefault(r[0], j)
    return [(i, first[r[0]]) for i, r in enumerate(t1.residues) if r[0] in first]


def atom_line(serial, name, number, xyz):
    return "ATOM  %5d  CA  %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n" % (
        serial % 100000, name, number, xyz[0], xyz[1], xyz[2])


def write_trace(path, residues):
    with open(path, "w") as f:
        for k, (number, name, x, y, z) in enumerate(residues):
            f.write(atom_line(k + 1, name, number, (x, y, z)))
        f.write("TER\nEND\n")


def write_pair(t1, t2, path1, path2, paired):
    if paired:
        p = pairs_of(t1, t2)
        write_trace(path1, [(k + 1, *t1.residues[i][1:]) for k, (i, _) in enumerate(p)])
        write_trace(path2, [(k + 1, *t2.residues[j][1:]) for k, (_, j) in enumerate(p)])
        return len(p)
    for t, path in ((t1, path1), (t2, path2)):
        seen = set()
        kept = []
        for r in t.residues:
            if r[0] not in seen:
                seen.add(r[0])
                kept.append(r)
        write_trace(path, kept)
    return None


def split_models(path):
    models, current = [], None
    with open(path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("MODEL"):
                current = []
            elif line.startswith("ENDMDL"):
                models.append(current)
                current = None
            elif current is not None:
                current.append(line)
    return models


# --- made structures -----------------------------------------------------------------------

def rotation(axis, angle):
    x, y, z = axis
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    c, s = math.cos(angle), math.sin(angle)
    C = 1 - c
    return [[c + x * x * C, x * y * C - z * s, x * z * C + y * s],
            [y * x * C + z * s, c + y * y * C, y * z * C - x * s],
            [z * x * C - y * s, z * y * C + x * s, c + z * z * C]]


def apply(r, p, about=(0.0, 0.0, 0.0), shift=(0.0, 0.0, 0.0)):
    q = [p[i] - about[i] for i in range(3)]
    return tuple(sum(r[i][k] * q[k] for k in range(3)) + about[i] + shift[i] for i in range(3))


def rounded(p):
    return tuple(float("%.3f" % v) for v in p)


def walk(n, rng):
    """A chain of 3.8 A steps that never folds straight back."""
    pts = [(0.0, 0.0, 0.0)]
    while len(pts) < n:
        while True:
            u, t = rng.uniform(-1, 1), rng.uniform(0, 2 * math.pi)
            r = math.sqrt(1 - u * u)
            p = tuple(pts[-1][i] + 3.8 * (r * math.cos(t), r * math.sin(t), u)[i] for i in range(3))
            if len(pts) < 2 or math.dist(p, pts[-2]) > 5.5:
                break
        pts.append(p)
    c = [sum(p[i] for p in pts) / n for i in range(3)]
    return [tuple(p[i] - c[i] for i in range(3)) for p in pts]


def as_trace(points, names=None):
    return Trace([(k + 1, names[k] if names else "ALA", *rounded(p)) for k, p in enumerate(points)])


def moved_copy(points, rng, noise):
    r = rotation((rng.gauss(0, 1), rng.gauss(0, 1), rng.gauss(0, 1)), rng.uniform(0, math.pi))
    shift = (rng.uniform(-20, 20), rng.uniform(-20, 20), rng.uniform(-20, 20))
    return [apply(r, tuple(p[i] + rng.gauss(0, noise) for i in range(3)), shift=shift)
            for p in points]


def made_pairs(base):
    """(label, model trace, reference trace) for the hard cases; base: a real trace to bend."""
    rng = random.Random(19)
    out = []
    pts = [r[2:] for r in base.residues]
    names = [r[1] for r in base.residues]
    n = len(pts)
    for angle in (30, 45, 60, 75, 90):
        hinge = n // 2 + rng.randrange(-n // 8, n // 8)
        axis = (rng.gauss(0, 1), rng.gauss(0, 1), rng.gauss(0, 1))
        r = rotation(axis, math.radians(angle))
        bent = pts[:hinge] + [apply(r, p, about=pts[hinge]) for p in pts[hinge:]]
        bent = [tuple(p[i] + rng.gauss(0, 0.4) for i in range(3)) for p in bent]
        out.append(("hinge %d degrees" % angle, as_trace(moved_copy(bent, rng, 0.0), names),
                    as_trace(pts, names)))
    for trial in range(3):
        moved = []
        for p in pts:
            q = tuple(p[i] + rng.gauss(0, 0.5) for i in range(3))
            if rng.random() < 0.4:
                d = [rng.gauss(0, 1) for _ in range(3)]
                s = rng.uniform(5, 15) / math.sqrt(sum(v * v for v in d))
                q = tuple(q[i] + d[i] * s for i in range(3))
            moved.append(q)
        out.append(("40%% displaced %d" % trial, as_trace(moved_copy(moved, rng, 0.0), names),
                    as_trace(pts, names)))
    for n_short in (5, 6, 8, 10, 12, 15, 18, 21, 22, 25, 30):
        chain = walk(n_short, rng)
        noise = rng.choice([0.5, 1.0, 2.0, 3.0])
        out.append(("short %d, noise %.1f" % (n_short, noise),
                    as_trace(moved_copy(chain, rng, noise)), as_trace(chain)))
    big = walk(3000, rng)
    out.append(("3000 residues, noise 1.0", as_trace(moved_copy(big, rng, 1.0)), as_trace(big)))
    hinge = 1400
    r = rotation((1.0, 2.0, 0.5), math.radians(50))
    bent = big[:hinge] + [apply(r, p, about=big[hinge]) for p in big[hinge:]]
    out.append(("3000 residues, hinge 50 degrees", as_trace(moved_copy(bent, rng, 0.8)),
                as_trace(big)))
    return out


def tie_pair():
    """(model, reference) of two-residue groups 40 A apart whose reference distance is 15 A or
    within a thousandth of it, and whose model distance differs from it by 0.5, 1, 2 or 4 A or
    within a thousandth of that: lDDT's ties, where the rounding of each step decides."""
    rng = random.Random(15)
    model, reference = [], []
    for g in range(400):
        base = ((g % 20) * 40.0 - 400, rng.uniform(-30, 30), (g // 20) * 40.0 - 400)
        axis = rng.random() < 0.4
        if axis:
            d = [0.0, 0.0, 0.0]
            d[rng.randrange(3)] = rng.choice((1.0, -1.0))
        else:
            d = [rng.gauss(0, 1) for _ in range(3)]
            s = math.sqrt(sum(v * v for v in d))
            d = [v / s for v in d]
        if g % 2 == 0:  # reference distance at the inclusion radius
            length = 15 + rng.choice((-1, 0, 0, 0, 1)) * 0.001
            moved = length
        else:  # model distance at a tolerance
            length = rng.uniform(4, 10)
            moved = length + rng.choice((0.5, 1, 2, 4)) * rng.choice((1, -1)) + rng.choice((-1, 0, 0, 1)) * 0.001
        a = rounded(base)
        b = rounded(tuple(a[i] + d[i] * length for i in range(3)))
        c = rounded(tuple(a[i] + d[i] * moved for i in range(3)))
        reference += [(2 * g + 1, "ALA", *a), (2 * g + 2, "ALA", *b)]
        model += [(2 * g + 1, "ALA", *a), (2 * g + 2, "ALA", *c)]
    return Trace(model), Trace(reference)


def entries(dump_trace):
    """(name, trace) of every real PDB entry file whose first chain cafit reads."""
    paths = [os.path.join(EXAMPLES, n) for n in ("1ubi.pdb", "2k39_model1.pdb", "2k39_model2.pdb")]
    if os.path.isdir(PRODY):
        paths += [os.path.join(PRODY, n) for n in sorted(os.listdir(PRODY)) if n.endswith(".pdb")]
    found = []
    for path in paths:
        t = read_trace(dump_trace, path)
        if t is not None and len(t) > 0:
            found.append((os.path.basename(path), t))
    return found


def corpus(dump_trace, workdir, big=True):
    """(label, model trace, reference trace, kind) of every pair; kind is 'real' or 'made'."""
    out = []
    real = entries(dump_trace)
    for name1, t1 in real:
        for name2, t2 in real:
            if name1 != name2 and pairs_of(t1, t2):
                out.append(("%s / %s" % (name1, name2), t1, t2, "real"))
    ensemble = os.path.join(PRODY, "pdb2k39_ca.pdb")
    models = []
    if os.path.exists(ensemble):
        for k, lines in enumerate(split_models(ensemble)):
            path = os.path.join(workdir, "2k39_model_%03d.pdb" % (k + 1))
            with open(path, "w") as f:
                f.writelines(lines)
                f.write("TER\nEND\n")
            models.append(read_trace(dump_trace, path))
    for k in range(1, len(models)):
        out.append(("2K39 model %d / model 1" % (k + 1), models[k], models[0], "real"))
    crystal = dict(real).get("1ubi.pdb")
    for k, m in enumerate(models):
        out.append(("1UBI / 2K39 model %d" % (k + 1), crystal, m, "real"))
    base = dict(real).get("pdb3o21.pdb") or dict(real).get("1ubi.pdb")
    for label, t1, t2 in made_pairs(base):
        if big or len(t2) < 3000:
            out.append((label, t1, t2, "made"))
    return out


# --- the hard cases of the TMscore check -----------------------------------------------------

def chain_file(path, chain, out):
    """Writes the ATOM records of one chain of a PDB entry (up to its TER) to out."""
    with open(path, encoding="latin-1") as f, open(out, "w") as g:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if line.startswith("ATOM") and line[21] == chain:
                g.write(line)
            elif line.startswith("TER") and line[21:22] == chain:
                break
        g.write("TER\nEND\n")
    return out


def renumbered(t):
    return Trace([(k + 1, *r[1:]) for k, r in enumerate(t.residues)])


def moved_part(t, first, last, move):
    """t with the residues numbered first..last moved by move(point)."""
    return Trace([(r[0], r[1], *rounded(move(r[2:]))) if first <= r[0] <= last else r for r in t.residues])


def turned(t, first, last, angle, axis):
    """t with residues first..last turned by angle (degrees) about an axis through the C-alpha
    of residue `first`: a domain moved about its hinge."""
    pivot = next(r[2:] for r in t.residues if r[0] == first)
    r = rotation(axis, math.radians(angle))
    return moved_part(t, first, last, lambda p: apply(r, p, about=pivot))


def reversed_segment(t, first, last):
    """t with the coordinates of residues first..last in reverse order."""
    idx = [k for k, r in enumerate(t.residues) if first <= r[0] <= last]
    out = list(t.residues)
    for k, j in zip(idx, reversed(idx)):
        out[k] = (t.residues[k][0], t.residues[k][1], *t.residues[j][2:])
    return Trace(out)


def sequence_pairs(cafit, path1, path2):
    """The pairs `cafit --pair sequence` makes, from its alignment: (i, j) indices."""
    import json
    out = subprocess.run([cafit, path1, path2, "--pair", "sequence", "--json"], capture_output=True,
                         text=True, timeout=60)
    doc = json.loads(out.stdout)
    a = doc["alignment"]
    pairs, i, j = [], 0, 0
    for c1, c2 in zip(a["sequence1"], a["sequence2"]):
        if c1 != "-" and c2 != "-":
            pairs.append((i, j))
        i += c1 != "-"
        j += c2 != "-"
    if len(pairs) != doc["common"]:
        raise RuntimeError("%s / %s: %d aligned, cafit pairs %d" % (path1, path2, len(pairs), doc["common"]))
    return pairs


def by_pairs(t1, t2, pairs):
    """The two traces of only the given pairs, renumbered 1..n (as write_pair(paired=True))."""
    return (Trace([(k + 1, *t1.residues[i][1:]) for k, (i, _) in enumerate(pairs)]),
            Trace([(k + 1, *t2.residues[j][1:]) for k, (_, j) in enumerate(pairs)]))


def hard_pairs(dump_trace, cafit, workdir):
    """(label, model trace, reference trace) of the cases where a search finds the best
    superposition least easily: domain hinges and turns, displaced, translated and reversed
    segments, chains of one entry by number and of two entries by sequence, long chains."""
    def chain(entry, c):
        return chain_file(os.path.join(PRODY, entry), c, os.path.join(workdir, "%s_%s.pdb" % (entry, c)))

    def read(path):
        return read_trace(dump_trace, path)

    out = []
    mht = read(chain("pdb3mht.pdb", "A"))
    o21 = read(chain("pdb3o21.pdb", "A"))
    for angle in (30, 60):
        out.append(("3MHT A, 190-300 turned %d degrees" % angle, turned(mht, 190, 300, angle, (0.3, 1.0, -0.4)), mht))
    numbers = [r[0] for r in o21.residues]
    for hinge, angle, axis in ((0.3, 20, (1.0, 0.2, 0.1)), (0.5, 35, (0.1, 1.0, 0.5)), (0.7, 50, (-0.6, 0.3, 1.0))):
        first = numbers[int(hinge * len(numbers))]
        out.append(("3O21 A, turned %d degrees from residue %d" % (angle, first),
                    turned(o21, first, numbers[-1], angle, axis), o21))
    out.append(("3MHT A, 100-140 displaced 4 A", moved_part(mht, 100, 140, lambda p: (p[0] + 2.5, p[1] - 2.0, p[2] + 2.4)),
                mht))
    out.append(("3O21 A, 200-260 translated 7 A", moved_part(o21, numbers[0] + 200, numbers[0] + 260,
                                                            lambda p: (p[0] - 4.0, p[1] + 5.0, p[2] + 3.0)), o21))
    out.append(("3MHT A, 50-75 reversed", reversed_segment(mht, 50, 75), mht))
    out.append(("3O21 A, 120-131 reversed", reversed_segment(o21, numbers[0] + 120, numbers[0] + 131), o21))
    for a, b in (("A", "C"), ("B", "D")):
        t1, t2 = read(chain("pdb3p3w.pdb", a)), read(chain("pdb3p3w.pdb", b))
        out.append(("3P3W %s onto %s by number" % (a, b), *by_pairs(t1, t2, pairs_of(t1, t2))))
    for (e1, c1), (e2, c2) in ((("pdb3hsy.pdb", "A"), ("pdb3o21.pdb", "A")), (("pdb3hsy.pdb", "B"), ("pdb3o21.pdb", "C")),
                               (("pdb3o21.pdb", "B"), ("pdb3hsy.pdb", "A"))):
        p1, p2 = chain(e1, c1), chain(e2, c2)
        out.append(("%s %s onto %s %s by sequence" % (e1[3:7].upper(), c1, e2[3:7].upper(), c2),
                    *by_pairs(read(p1), read(p2), sequence_pairs(cafit, p1, p2))))
    rng = random.Random(25)
    for n, how in ((2000, "hinge 40 degrees"), (2200, "30% displaced"), (2500, "noise 1.0")):
        pts = walk(n, rng)
        if how.startswith("hinge"):
            r = rotation((0.4, 1.0, 0.7), math.radians(40))
            model = pts[:n // 2] + [apply(r, p, about=pts[n // 2]) for p in pts[n // 2:]]
            model = moved_copy(model, rng, 0.6)
        elif how.startswith("30%"):
            model = [tuple(p[i] + (rng.uniform(3, 8) if rng.random() < 0.3 else 0.0) for i in range(3)) for p in pts]
            model = moved_copy(model, rng, 0.5)
        else:
            model = moved_copy(pts, rng, 1.0)
        out.append(("%d residues, %s" % (n, how), as_trace(model), as_trace(pts)))
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "make_fixtures.py"), workdir, "3000"],
                   check=True, capture_output=True)
    out.append(("the benchmark's 3000-residue pair", read(os.path.join(workdir, "big_ca_1.pdb")),
                read(os.path.join(workdir, "big_ca_2.pdb"))))
    return [(label, renumbered(t1), renumbered(t2)) for label, t1, t2 in out]
