#!/usr/bin/python3
# Checks cafit's summary report on real structure pairs against a fit computed here independently.
"""Cross-check of cafit against an independent superposition of real structures.

Usage:
    crosscheck.py CAFIT_BINARY TMPDIR [--examples DIR]
    crosscheck.py --self-test

The structures are real PDB entries that Debian ships in its packages
python3-prody-tests and pymol-data (NMR ensembles split into one file per
model, and different entries or chain copies of one protein), plus the pairs
under examples/. Everything here is computed without cafit's code: the C-alpha
records are read by this script, the fit comes from Bio.SVDSuperimposer and the
distance RMSD from numpy.

For each pair the report must have the exact layout of the eleven report
lines, equal residue counts and pair count, and every printed number within
TOLERANCE of the value computed here. Pairs with fewer than three residues in
common are skipped: their rotation is not unique.

Exit status: 0 when every pair passed and at least MIN_PAIRS were checked,
1 when a pair failed, 2 when the check could not be set up (a missing module,
a missing binary, too few pairs).
"""

import glob
import math
import os
import re
import subprocess
import sys

try:
    import numpy as np
    from Bio.SVDSuperimposer import SVDSuperimposer
except ImportError as exc:  # pragma: no cover - depends on the machine
    sys.stderr.write(
        "crosscheck: %s; install the Debian packages python3-numpy and "
        "python3-biopython\n" % exc)
    sys.exit(2)

# A printed number has 3 decimals (up to 0.0005 of rounding); the rest of the
# margin covers single-precision coordinates and a different SVD.
TOLERANCE = 0.0015
MIN_PAIRS = 20
MAX_RESIDUES = 3000

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_EXAMPLES = os.path.normpath(os.path.join(HERE, "..", "..", "examples"))

# Where the Debian packages put their PDB files; a full walk of these roots is
# the fallback when a file has moved.
DATA_GLOBS = [
    "/usr/lib/python3/dist-packages/prody/tests/datafiles",
    "/usr/lib/python3*/dist-packages/prody/tests/datafiles",
    "/usr/lib/python3*/site-packages/prody/tests/datafiles",
    "/usr/share/pymol/data/*",
    "/usr/share/pymol/test/dat",
    "/usr/share/pymol*/**",
]
WALK_ROOTS = ["/usr/lib/python3/dist-packages/prody", "/usr/share"]


# ---------------------------------------------------------------------------
# Reading C-alpha traces and pairing residues

CA_NAMES = ("CA  ", " CA ", "  CA")


def fixed_int(field):
    """Integer of a fixed-width field; blanks are dropped, an all-blank field is 0."""
    text = field.replace(" ", "")
    return int(text) if text not in ("", "+", "-") else 0


def fixed_decimal(field, decimals=3):
    """Decimal of a fixed-width field; without a point the last `decimals` digits are the fraction."""
    text = field.replace(" ", "")
    if text in ("", "+", "-", "."):
        return 0.0
    if "." in text or any(c in text for c in "EeDd"):
        return float(text.replace("D", "E").replace("d", "e"))
    return int(text) / 10.0 ** decimals


def parse_ca_lines(lines):
    """The C-alpha trace of the given lines: a list of ((residue number,
    insertion code), x, y, z).

    Only ATOM records count, up to the first line that begins with TER or ENDMDL;
    the atom name is one of three 4-column spellings of CA, the alternate location
    blank or A. Coordinates are held in single precision, as in the file.
    """
    trace = []
    for raw in lines:
        line = raw.rstrip("\n")[:100].ljust(100)
        if line.startswith(("TER", "ENDMDL")):
            break
        if line[0:4] != "ATOM" or line[12:16] not in CA_NAMES:
            continue
        if line[16] not in (" ", "A"):
            continue
        xyz = [np.float32(fixed_decimal(line[c:c + 8])) for c in (30, 38, 46)]
        trace.append(((fixed_int(line[22:26]), line[26]), xyz[0], xyz[1], xyz[2]))
    return trace


def read_ca_trace(path):
    with open(path, encoding="latin-1") as handle:
        return parse_ca_lines(handle)


def pair_residues(trace1, trace2):
    """Index pairs (i, j): each entry of trace 1 in order, with the first entry of
    trace 2 that carries the same residue number and insertion code."""
    first = {}
    for j, entry in enumerate(trace2):
        first.setdefault(entry[0], j)
    return [(i, first[entry[0]]) for i, entry in enumerate(trace1) if entry[0] in first]


def paired_coordinates(trace1, trace2, pairs):
    x1 = np.array([trace1[i][1:] for i, _ in pairs], dtype=np.float64)
    x2 = np.array([trace2[j][1:] for _, j in pairs], dtype=np.float64)
    return x1, x2


# ---------------------------------------------------------------------------
# The independent fit


def fit(moving, target):
    """Least-squares fit of `moving` onto `target` (n x 3 arrays).

    Returns (rmsd, u, t) with u a proper rotation acting on column vectors:
    a point p is moved to u @ p + t. SVDSuperimposer gives rot, tran for row
    vectors (moved = p @ rot + tran), so u is rot transposed.
    """
    sup = SVDSuperimposer()
    sup.set(target, moving)
    sup.run()
    rot, tran = sup.get_rotran()
    u = np.array(rot, dtype=np.float64).T
    t = np.array(tran, dtype=np.float64)
    moved = moving @ u.T + t
    rmsd = math.sqrt(float(np.sum((moved - target) ** 2)) / len(moving))
    # The convention is checked on every fit, not assumed: the library's own
    # transformed set and RMSD must agree with u and t applied here.
    if not np.allclose(moved, sup.get_transformed(), rtol=0.0, atol=1e-9):
        raise AssertionError("rotation convention mismatch")
    if abs(rmsd - sup.get_rms()) > 1e-9:
        raise AssertionError("RMSD mismatch with the superimposer")
    return rmsd, u, t


def distance_rmsd(x1, x2):
    """Root mean square of the differences of C-alpha distances over all i < j."""
    n = len(x1)
    if n < 2:
        return float("nan")
    d1 = np.sqrt(np.sum((x1[:, None, :] - x1[None, :, :]) ** 2, axis=-1))
    d2 = np.sqrt(np.sum((x2[:, None, :] - x2[None, :, :]) ** 2, axis=-1))
    upper = np.triu_indices(n, 1)
    return math.sqrt(float(np.mean((d1[upper] - d2[upper]) ** 2)))


# ---------------------------------------------------------------------------
# The report

F83_SHAPE = re.compile(r"^ *-?[0-9]+\.[0-9]{3}$")


def f83_fits(value):
    rounded = round(abs(value), 3)
    return (rounded <= 9999.999) if value >= 0 else (rounded <= 999.999)


def check_f83(field, expected, what, problems):
    """Deviation of one printed F8.3 field from its expected value, or None when the field is wrong."""
    if len(field) != 8:
        problems.append("%s: field %r is not 8 columns" % (what, field))
        return None
    if field == "********":
        if f83_fits(expected):
            problems.append("%s: asterisks for %.6f" % (what, expected))
        return None
    if not F83_SHAPE.match(field) or field.strip() == "-0.000":
        problems.append("%s: %r is not an F8.3 field" % (what, field))
        return None
    deviation = abs(float(field) - expected)
    if not deviation <= TOLERANCE:
        problems.append("%s: printed %s, expected %.6f" % (what, field.strip(), expected))
    return deviation


def i4(value):
    text = str(value)
    return "****" if len(text) > 4 else text.rjust(4)


def check_report(stdout, name1, name2, expect):
    """Problems found in one report, and the largest deviation with its place."""
    problems = []
    if not stdout.endswith("\n"):
        problems.append("report does not end with a line feed")
    lines = stdout.split("\n")[:-1] if stdout.endswith("\n") else stdout.split("\n")
    if len(lines) != 11:
        problems.append("report has %d lines, not 11" % len(lines))
        return problems, 0.0, "-"
    exact = {
        1: "",
        2: "Structure1: " + name1[:10].ljust(10) + "  Length= " + i4(expect["len1"]),
        3: "Structure2: " + name2[:10].ljust(10) + "  Length= " + i4(expect["len2"]),
        4: "Number of residues in common= " + i4(expect["n"]),
        7: "",
    }
    for number, text in exact.items():
        if lines[number - 1] != text:
            problems.append("line %d is %r, expected %r" % (number, lines[number - 1], text))
    numbers = []
    labels = {5: "RMSD of the common residues= ", 6: "Distant RMSD of the common residues= "}
    for number, label in labels.items():
        line = lines[number - 1]
        if not line.startswith(label) or len(line) != len(label) + 8:
            problems.append("line %d is %r" % (number, line))
            continue
        key = "rmsd" if number == 5 else "drmsd"
        numbers.append((key, line[len(label):], expect[key]))
    rows = [("t", expect["t"])] + [("u%d" % (i + 1), expect["u"][i]) for i in range(3)]
    for number, (name, values) in zip(range(8, 12), rows):
        line = lines[number - 1]
        if len(line) != 24:
            problems.append("line %d is %r, not three 8-column fields" % (number, line))
            continue
        for k in range(3):
            numbers.append(("%s%d" % (name, k + 1), line[8 * k:8 * k + 8], values[k]))
    worst, where = 0.0, "-"
    for what, field, value in numbers:
        deviation = check_f83(field, float(value), what, problems)
        if deviation is not None and deviation > worst:
            worst, where = deviation, what
    return problems, worst, where


def run_cafit(binary, file1, file2):
    result = subprocess.run([binary, file1, file2], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120, check=False)
    return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")


def check_pair(binary, label, file1, file2):
    """(passed, verdict text) for one pair, or None when the pair is skipped."""
    trace1, trace2 = read_ca_trace(file1), read_ca_trace(file2)
    if len(trace1) > MAX_RESIDUES or len(trace2) > MAX_RESIDUES:
        return None
    pairs = pair_residues(trace1, trace2)
    if len(pairs) < 3:
        return None
    x1, x2 = paired_coordinates(trace1, trace2, pairs)
    rmsd, u, t = fit(x1, x2)
    expect = {"len1": len(trace1), "len2": len(trace2), "n": len(pairs),
              "rmsd": rmsd, "drmsd": distance_rmsd(x1, x2), "u": u, "t": t}
    status, stdout, stderr = run_cafit(binary, file1, file2)
    problems = []
    if status != 0:
        problems.append("exit status %d" % status)
    if stderr:
        problems.append("standard error: %r" % stderr[:200])
    found, worst, where = check_report(stdout, file1, file2, expect)
    problems += found
    verdict = "FAIL" if problems else "PASS"
    text = "%s %-34s n=%4d  rmsd=%7.3f  max deviation %.5f (%s)" % (
        verdict, label, len(pairs), rmsd, worst, where)
    for problem in problems:
        text += "\n       " + problem
    return not problems, text


# ---------------------------------------------------------------------------
# Building the structure pairs from the installed packages


def locate_data(names):
    """Paths of the wanted data files that are installed, by file name."""
    found = {}
    for pattern in DATA_GLOBS:
        for directory in sorted(glob.glob(pattern, recursive=True)):
            for name in names:
                path = os.path.join(directory, name)
                if name not in found and os.path.isfile(path):
                    found[name] = path
    missing = set(names) - set(found)
    for root in WALK_ROOTS if missing else []:
        for directory, _, files in os.walk(root):
            for name in missing.intersection(files):
                found.setdefault(name, os.path.join(directory, name))
    return found


def read_lines(path):
    with open(path, encoding="latin-1") as handle:
        return handle.readlines()


def split_models(lines):
    """The coordinate lines of each MODEL ... ENDMDL block, in file order."""
    models, current = [], None
    for line in lines:
        if line.startswith("MODEL"):
            current = []
        elif line.startswith("ENDMDL"):
            if current is not None:
                models.append(current)
            current = None
        elif current is not None:
            current.append(line)
    return models


def split_chains(lines):
    """The lines of each part ended by a TER line (the chains, in file order)."""
    chains, current = [], []
    for line in lines:
        if line.startswith("TER"):
            chains.append(current)
            current = []
        elif line.startswith(("ATOM", "HETATM")):
            current.append(line)
    chains.append(current)
    return [chain for chain in chains if len(parse_ca_lines(chain)) >= 3]


def write_structure(path, remark, lines):
    with open(path, "w", encoding="latin-1") as handle:
        handle.write(("REMARK   0 %s" % remark).ljust(80) + "\n")
        for line in lines:
            if line.startswith("TER"):
                break
            handle.write(line if line.endswith("\n") else line + "\n")
        handle.write("TER\nEND\n")


class PairSet:
    def __init__(self, tmpdir):
        self.tmpdir = tmpdir
        self.pairs = []

    def add(self, label, file1, file2):
        if file1 and file2:
            self.pairs.append((label, file1, file2))

    def models(self, path, entry):
        """Per-model files of an NMR ensemble."""
        files = []
        for k, lines in enumerate(split_models(read_lines(path)), start=1):
            out = os.path.join(self.tmpdir, "%s_m%03d.pdb" % (entry, k))
            write_structure(out, "MODEL %d OF PDB ENTRY %s" % (k, entry.upper()), lines)
            files.append(out)
        return files

    def chains(self, path, entry):
        """Per-chain files of an entry, chains as cut by TER lines."""
        files = []
        for k, lines in enumerate(split_chains(read_lines(path)), start=1):
            out = os.path.join(self.tmpdir, "%s_c%d.pdb" % (entry, k))
            chain_id = lines[0][21] if len(lines[0]) > 21 else " "
            write_structure(out, "CHAIN %r (PART %d) OF PDB ENTRY %s" % (chain_id, k, entry.upper()), lines)
            files.append(out)
        return files


DATA_FILES = [
    "pdb2k39_ca.pdb", "pdb2k39_truncated.pdb", "pdb1ubi.pdb", "pdb1ubi_ca.pdb",
    "pdb3o21.pdb", "pdb3p3w.pdb", "pdb3hsy.pdb", "pdb1r19_dssp.pdb", "pdb2nwl-opm.pdb",
    "pdb1tw7_step3_charmm2namd.pdb", "1hpv.pdb", "1tii.pdb",
]


def build_pairs(tmpdir, examples):
    data = locate_data(DATA_FILES)
    ps = PairSet(tmpdir)
    get = data.get

    # NMR ensembles, models numbered alike: model 1 against every other model.
    ubq_nmr = ps.models(get("pdb2k39_ca.pdb"), "2k39") if get("pdb2k39_ca.pdb") else []
    for k in range(1, len(ubq_nmr)):
        ps.add("2K39 model 1 / model %d" % (k + 1), ubq_nmr[0], ubq_nmr[k])
    if get("pdb2k39_truncated.pdb"):
        # All atoms with hydrogens, residues 1-10 only.
        full = ps.models(get("pdb2k39_truncated.pdb"), "2k39t")
        for k in range(1, len(full)):
            ps.add("2K39 all-atom model 1 / model %d" % (k + 1), full[0], full[k])

    # Ubiquitin: crystal structure 1UBI against NMR models of 2K39.
    ubq_xray = get("pdb1ubi.pdb")
    for k in (0, 57, 115):
        if k < len(ubq_nmr):
            ps.add("1UBI / 2K39 model %d" % (k + 1), ubq_xray, ubq_nmr[k])
            ps.add("2K39 model %d / 1UBI" % (k + 1), ubq_nmr[k], ubq_xray)
    ps.add("1UBI / 1UBI C-alpha only", ubq_xray, get("pdb1ubi_ca.pdb"))

    # GluA3 N-terminal domain: two entries, four chains each; the files as
    # shipped give their first chains.
    ps.add("3O21 / 3P3W", get("pdb3o21.pdb"), get("pdb3p3w.pdb"))
    ps.add("3P3W / 3O21", get("pdb3p3w.pdb"), get("pdb3o21.pdb"))
    glua3_a = ps.chains(get("pdb3o21.pdb"), "3o21") if get("pdb3o21.pdb") else []
    glua3_b = ps.chains(get("pdb3p3w.pdb"), "3p3w") if get("pdb3p3w.pdb") else []
    for k in range(1, len(glua3_a)):
        ps.add("3O21 chain 1 / chain %d" % (k + 1), glua3_a[0], glua3_a[k])
    for k in range(1, len(glua3_b)):
        ps.add("3P3W chain 1 / chain %d" % (k + 1), glua3_b[0], glua3_b[k])
    for k in range(1, len(glua3_b)):
        if glua3_a:
            ps.add("3O21 chain 1 / 3P3W chain %d" % (k + 1), glua3_a[0], glua3_b[k])
    # GluA2 N-terminal domain (alternate locations in places), and against GluA3.
    glua2 = ps.chains(get("pdb3hsy.pdb"), "3hsy") if get("pdb3hsy.pdb") else []
    if len(glua2) > 1:
        ps.add("3HSY chain 1 / chain 2", glua2[0], glua2[1])
    ps.add("3HSY / 3O21 (homologue)", get("pdb3hsy.pdb"), get("pdb3o21.pdb"))

    # HIV-1 protease: two chains of 1HPV, and 1TW7 whose two chains follow one
    # another without TER, so its residue numbers 1-99 occur twice.
    protease = ps.chains(get("1hpv.pdb"), "1hpv") if get("1hpv.pdb") else []
    if len(protease) > 1:
        ps.add("1HPV chain 1 / chain 2", protease[0], protease[1])
    ps.add("1HPV / 1TW7", get("1hpv.pdb"), get("pdb1tw7_step3_charmm2namd.pdb"))
    ps.add("1TW7 / 1HPV", get("pdb1tw7_step3_charmm2namd.pdb"), get("1hpv.pdb"))

    # Chain copies inside one entry.
    for name, entry, count in (("1tii.pdb", "1tii", 5), ("pdb1r19_dssp.pdb", "1r19", 4),
                               ("pdb2nwl-opm.pdb", "2nwl", 3)):
        if get(name):
            chains = ps.chains(get(name), entry)[:count]
            for k in range(1, len(chains)):
                ps.add("%s chain 1 / chain %d" % (entry.upper(), k + 1), chains[0], chains[k])

    # The committed examples.
    ex = {name: os.path.join(examples, name) for name in ("2k39_model1.pdb", "2k39_model2.pdb", "1ubi.pdb")}
    ex = {name: path for name, path in ex.items() if os.path.isfile(path)}
    ps.add("examples 2k39_model1 / 2k39_model2", ex.get("2k39_model1.pdb"), ex.get("2k39_model2.pdb"))
    ps.add("examples 2k39_model2 / 2k39_model1", ex.get("2k39_model2.pdb"), ex.get("2k39_model1.pdb"))
    ps.add("examples 1ubi / 2k39_model1", ex.get("1ubi.pdb"), ex.get("2k39_model1.pdb"))
    ps.add("examples 2k39_model2 / 1ubi", ex.get("2k39_model2.pdb"), ex.get("1ubi.pdb"))
    return ps.pairs, sorted(set(DATA_FILES) - set(data))


# ---------------------------------------------------------------------------
# Self-test of this script's own reading, pairing and fitting


def random_rotation(rng):
    q, r = np.linalg.qr(rng.normal(size=(3, 3)))
    q = q @ np.diag(np.sign(np.diag(r)))
    if np.linalg.det(q) < 0:
        q[:, 0] = -q[:, 0]
    return q


def atom_line(name, altloc, resnum, xyz, record="ATOM  "):
    return "%s%5d %4s%1sALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n" % (
        record, 1, name, altloc, resnum, xyz[0], xyz[1], xyz[2])


def self_test(points=None):
    """Checks of the reader, the pairing and the fit convention; returns failures."""
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    # Reader: each row is (lines, residue numbers expected).
    p = (1.0, 2.0, 3.0)
    reader_cases = [
        ([atom_line(" CA ", " ", 1, p), atom_line("CA  ", " ", 2, p), atom_line("  CA", " ", 3, p)],
         [1, 2, 3], "three spellings of CA"),
        ([atom_line(" CA ", "A", 1, p), atom_line(" CA ", "B", 1, p), atom_line(" CA ", " ", 2, p)],
         [1, 2], "alternate location B passed over"),
        ([atom_line(" CA ", " ", 1, p), "TER\n", atom_line(" CA ", " ", 2, p)], [1], "stop at TER"),
        ([atom_line(" CA ", " ", 1, p, record="HETATM"), atom_line(" CB ", " ", 2, p),
          atom_line(" C A", " ", 3, p), atom_line(" CA ", " ", -5, p)], [-5], "only ATOM C-alpha"),
        ([atom_line("CA  ", " ", 7, p).replace("CA  ", "   C")], [], "CA in column 16 is no CA"),
        ([atom_line(" CA ", " ", 1, p), "ENDMDL\n", atom_line(" CA ", " ", 2, p)], [1], "stop at ENDMDL"),
    ]
    for lines, numbers, what in reader_cases:
        expect([e[0][0] for e in parse_ca_lines(lines)] == numbers, "reader: " + what)
    coded = atom_line(" CA ", " ", 52, p)
    coded = coded[:26] + "A" + coded[27:]
    expect([e[0] for e in parse_ca_lines([atom_line(" CA ", " ", 52, p), coded])] == [(52, " "), (52, "A")],
           "reader: insertion code")
    line = atom_line(" CA ", " ", 12, (-12.5, 0.063, 9999.999))
    entry = parse_ca_lines([line])[0]
    expect(entry[1:] == (np.float32(-12.5), np.float32(0.063), np.float32(9999.999)), "reader: coordinates")
    expect(fixed_decimal("   12345") == 12.345 and fixed_decimal("        ") == 0.0, "reader: implied decimals")

    # Pairing: structure-1 order, first structure-2 entry of a number, repeats in structure 1.
    t1 = [(5, 0, 0, 0), (6, 0, 0, 0), (10, 0, 0, 0), (10, 0, 0, 0), (99, 0, 0, 0)]
    t2 = [(10, 0, 0, 0), (6, 0, 0, 0), (10, 0, 0, 0), (5, 0, 0, 0)]
    expect(pair_residues(t1, t2) == [(0, 3), (1, 1), (2, 0), (3, 0)], "pairing")
    t1 = [((52, " "), 0, 0, 0), ((52, "A"), 0, 0, 0), ((53, " "), 0, 0, 0)]
    t2 = [((52, "A"), 0, 0, 0), ((53, "A"), 0, 0, 0), ((52, " "), 0, 0, 0)]
    expect(pair_residues(t1, t2) == [(0, 2), (1, 0)], "pairing by number and insertion code")

    # Fit: a rotated and shifted copy gives back the rotation and shift; a
    # mirrored copy still gives a proper rotation no worse than the identity.
    rng = np.random.default_rng(20240611)
    if points is None:
        angles = np.arange(30) * 100.0 * math.pi / 180.0
        points = np.column_stack((2.3 * np.cos(angles), 2.3 * np.sin(angles), 1.5 * np.arange(30)))
    points = np.asarray(points, dtype=np.float64)
    for trial in range(5):
        rot, shift = random_rotation(rng), rng.uniform(-60.0, 60.0, size=3)
        moved = points @ rot.T + shift
        rmsd, u, t = fit(points, moved)
        expect(np.allclose(u, rot, atol=1e-9) and np.allclose(t, shift, atol=1e-7) and rmsd < 1e-7,
               "fit recovers rotation %d" % trial)
        expect(abs(np.linalg.det(u) - 1.0) < 1e-9 and np.allclose(u @ u.T, np.eye(3), atol=1e-9),
               "fit gives a rotation %d" % trial)
        noisy = moved + rng.normal(scale=0.7, size=moved.shape)
        rmsd_noisy, _, _ = fit(points, noisy)
        true_rmsd = math.sqrt(float(np.sum((moved - noisy) ** 2)) / len(points))
        expect(rmsd_noisy <= true_rmsd + 1e-12, "fit is least squares %d" % trial)
        expect(distance_rmsd(points, moved) < 1e-9, "distance RMSD of a moved copy %d" % trial)
    mirror = points * np.array([-1.0, 1.0, 1.0])
    rmsd_m, u_m, _ = fit(points, mirror)
    expect(np.linalg.det(u_m) > 0.0, "fit onto a mirror image stays a rotation")
    centred = lambda x: x - x.mean(axis=0)
    expect(rmsd_m <= math.sqrt(float(np.sum((centred(points) - centred(mirror)) ** 2)) / len(points)) + 1e-12,
           "fit onto a mirror image is no worse than no rotation")
    expect(distance_rmsd(points, mirror) < 1e-9, "distance RMSD of a mirror image")

    # Distance RMSD: three points whose distances 1, 1, sqrt 2 become 2, 1, sqrt 5.
    a = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]])
    b = np.array([[0.0, 0.0, 0.0], [2.0, 0.0, 0.0], [0.0, 1.0, 0.0]])
    expect(abs(distance_rmsd(a, b) - math.sqrt((8.0 - 2.0 * math.sqrt(10.0)) / 3.0)) < 1e-12,
           "distance RMSD of three points")

    # Report checker: a report built from the expected values passes, a
    # changed number and a changed count do not.
    exp = {"len1": 76, "len2": 76, "n": 76, "rmsd": 1.23456, "drmsd": 0.5, "u": np.eye(3),
           "t": np.array([1.0, -2.0, 10000.5])}
    good = ("\nStructure1: a.pdb       Length=   76\nStructure2: /tmp/x/y/z  Length=   76\n"
            "Number of residues in common=   76\nRMSD of the common residues=    1.235\n"
            "Distant RMSD of the common residues=    0.500\n\n   1.000  -2.000********\n"
            "   1.000   0.000   0.000\n   0.000   1.000   0.000\n   0.000   0.000   1.000\n")
    expect(not check_report(good, "a.pdb", "/tmp/x/y/zzz.pdb", exp)[0], "report checker accepts a good report")
    for bad in (good.replace("1.235", "1.238"), good.replace("=   76\nRMSD", "=   75\nRMSD"),
                good.replace("  -2.000", "  -0.000"), good.replace("   0.000   1.000", "  -0.000   1.000"),
                good[:-1], good.replace("\n\n   1.000", "\n   1.000")):
        expect(bool(check_report(bad, "a.pdb", "/tmp/x/y/zzz.pdb", exp)[0]), "report checker rejects %r" % bad)
    return failures


# ---------------------------------------------------------------------------


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        failures = self_test()
        for failure in failures:
            print("FAIL self-test: " + failure)
        print("self-test: %s" % ("FAIL" if failures else "PASS"))
        return 1 if failures else 0
    examples = DEFAULT_EXAMPLES
    if len(argv) == 5 and argv[3] == "--examples":
        examples = argv[4]
    elif len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    binary, tmpdir = argv[1], argv[2]
    if not (os.path.isfile(binary) and os.access(binary, os.X_OK)):
        sys.stderr.write("crosscheck: no executable cafit binary at %s\n" % binary)
        return 2
    os.makedirs(tmpdir, exist_ok=True)

    failures = self_test()
    if failures:
        for failure in failures:
            print("FAIL self-test: " + failure)
        return 1

    pairs, missing = build_pairs(tmpdir, examples)
    if missing:
        print("note: data files not found: %s" % ", ".join(missing))
    passed = failed = skipped = 0
    for label, file1, file2 in pairs:
        outcome = check_pair(binary, label, file1, file2)
        if outcome is None:
            skipped += 1
            print("SKIP %s (fewer than 3 common residues or too long)" % label)
            continue
        ok, text = outcome
        print(text)
        passed += ok
        failed += not ok
    print("crosscheck: %d passed, %d failed, %d skipped" % (passed, failed, skipped))
    if failed:
        return 1
    if passed < MIN_PAIRS:
        sys.stderr.write(
            "crosscheck: only %d structure pairs could be checked, %d needed; install the "
            "Debian packages python3-prody-tests and pymol-data\n" % (passed, MIN_PAIRS))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
