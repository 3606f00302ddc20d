#!/usr/bin/python3
# The structural alignment against TMalign run as a black box, every result recomputed with NumPy.
"""Usage: check_tmalign.py ALIGN_PAIR DUMP_TRACE WORKDIR [--data DIR] [--full] [--jobs N]
                         [--report FILE]

The corpus: every ordered pair of Debian's mustang-testdata (15 zinc-finger domains, 210 pairs)
and a fixed sample of pairs of the single chains of DIR/pdb20 and DIR/afsp (DIR by default
../shared/data beside the project; 150 pairs and a tenth of them in both orders; --full:
2,400 and their reverses likewise, for the record in bench/RESULTS.md), and two pdb20 pairs
in both orders that a former choice of alignment got wrong. Each chain is read with cafit's own reader
(the cafit_dump_trace helper) and written as a C-alpha-only PDB file, so that both programs are
given the same atoms; NumPy reads the same files.

For every pair:
- the alignment is valid: pairs in order on both chains, each residue once, indices in range;
  the aligned length is the number of pairs;
- every reported TM-score is recomputed from the reported pairs and superposition (and d0 from
  the length), and so are the pair distances, their d8 bound, the RMSD (after a NumPy SVD fit)
  and the sequence identity;
- against TMalign (which prints 5 decimals): normalised by either chain, cafit is never below
  TMalign by more than 5e-6 where TMalign finds 0.4 or more; below it by more than 0.01 on
  under 1% of all pairs; higher on average. On every 25th pair also with the average length
  (never below where TMalign reaches 0.4), a given length of 120 and a given d0 of 4 (where
  the one alignment chosen for the three may trade one for another: never below by more than
  0.02);
- both orders of a pair give the same pairs swapped and the same scores, to the bit;
- where both give the same pairs, cafit's marks (':' closer than 5 A) are TMalign's but for
  pairs within 0.3 A of 5 A (the two superpositions differ in the last digits).
Prints the tallies and the worst pairs. TMalign's outputs are kept in WORKDIR/tmalign_outputs.json and
reused by a later run in the same folder. Exit status: 0 all passed, 1 a check failed, 2 the check
could not run.
"""
import argparse
import concurrent.futures
import gzip
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "scores"))
import score_corpus  # noqa: E402
from check_tmscore import read_paired as read_xyz  # noqa: E402  the written files' coordinates

MUSTANG = "/usr/share/doc/mustang-testdata/examples/pdbs"
BELOW = 5e-6       # TMalign prints 5 decimals
FAR_BELOW = 0.01
TMALIGN = "/usr/bin/TMalign"

failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, flush=True)


def chain_files(work, dump, data):
    """name -> (C-alpha-only PDB path, trace) for every structure of the corpus."""
    sources = []
    for f in sorted(os.listdir(MUSTANG)):
        if f.endswith(".pdb"):
            sources.append(("mustang", f[:-4], os.path.join(MUSTANG, f)))
    for group in ("pdb20", "afsp"):
        folder = os.path.join(data, group)
        for f in sorted(os.listdir(folder)):
            if f.endswith(".pdb.gz"):
                sources.append((group, f[:-7], os.path.join(folder, f)))
    out = {}
    os.makedirs(os.path.join(work, "chains"), exist_ok=True)
    for group, name, path in sources:
        trace = score_corpus.read_trace(dump, path)
        if trace is None or len(trace) == 0:
            continue
        written = os.path.join(work, "chains", "%s_%s.pdb" % (group, name))
        score_corpus.write_trace(written, trace.residues)
        out[(group, name)] = (written, trace)
    return out


def corpus(chains, full):
    """The ordered pairs: all of mustang, then a seeded sample of pdb20 and afsp."""
    mustang = sorted(k for k in chains if k[0] == "mustang")
    pairs = [(a, b) for a in mustang for b in mustang if a != b]
    rng = random.Random(20250102)
    pdb20 = sorted(k for k in chains if k[0] == "pdb20")
    afsp = sorted(k for k in chains if k[0] == "afsp")
    counts = (1800, 600) if full else (120, 30)
    for group, count in ((pdb20, counts[0]), (afsp, counts[1])):
        chosen = set()
        while len(chosen) < count:
            a, b = rng.sample(group, 2)
            chosen.add((a, b))
        for a, b in sorted(chosen):
            pairs.append((a, b))
            # Every tenth pair in both orders, for the symmetry check.
            if rng.random() < 0.1 and (b, a) not in chosen:
                pairs.append((b, a))
    # Pairs of pdb20 on which a choice of alignment by the sum of both scores fell below
    # TMalign by one of them (0.40236 against 0.41027, 0.42915 against 0.42976), both orders.
    for a, b in (("2021-07-24_00000266_1", "2021-07-31_00000062_1"),
                 ("2021-07-31_00000062_1", "2021-07-31_00000116_1")):
        for pair in ((("pdb20", a), ("pdb20", b)), (("pdb20", b), ("pdb20", a))):
            if pair not in pairs:
                pairs.append(pair)
    return pairs


def run_tmalign(path1, path2, extra=()):
    out = subprocess.run([TMALIGN, path1, path2, *extra], capture_output=True, text=True,
                         timeout=3600)
    return out.stdout


def parse_tmalign(text):
    m = re.search(r"Aligned length=\s*(\d+), RMSD=\s*([0-9.]+), Seq_ID=n_identical/n_aligned=\s*([0-9.]+)", text)
    t1 = re.search(r"TM-score= ([0-9.]+) \(if normalized by length of Chain_1", text)
    t2 = re.search(r"TM-score= ([0-9.]+) \(if normalized by length of Chain_2", text)
    if not (m and t1 and t2):
        return None
    res = {"aligned": int(m.group(1)), "rmsd": float(m.group(2)), "tm1": float(t1.group(1)),
           "tm2": float(t2.group(1))}
    for key, pattern in (("tma", r"TM-score= ([0-9.]+) \(if normalized by average length"),
                         ("tml", r"TM-score= ([0-9.]+) \(if scaled by user-specified L="),
                         ("tmd", r"TM-score= ([0-9.]+) \(if scaled by user-specified d0=")):
        m = re.search(pattern, text)
        if m:
            res[key] = float(m.group(1))
    lines = text.splitlines()
    for k, line in enumerate(lines):
        if line.startswith('(":" denotes'):
            res["rows"] = (lines[k + 1], lines[k + 2], lines[k + 3])
    return res


def printed_pairs(rows):
    """TMalign's aligned pairs, from its three alignment lines: a letter on both rows and a
    marker between them."""
    top, mid, bottom = rows
    mid = mid.ljust(len(top))
    i = j = 0
    out = []
    for x, m, z in zip(top, mid, bottom):
        if x != "-" and z != "-" and m in ":.":
            out.append([i, j])
        i += x != "-"
        j += z != "-"
    return out


def run_cafit(program, path1, path2, extra=()):
    out = subprocess.run([program, *extra, path1, path2], capture_output=True, text=True,
                         timeout=3600)
    if out.returncode != 0:
        return None, out.stderr
    return json.loads(out.stdout), out.stdout


def moved(fit, x):
    """x moved as cafit moves it: ((t + u0 x) + u1 y) + u2 z."""
    u = np.array(fit["rotation"])
    t = np.array(fit["translation"])
    out = np.empty_like(x)
    for i in range(3):
        out[:, i] = ((t[i] + u[i][0] * x[:, 0]) + u[i][1] * x[:, 1]) + u[i][2] * x[:, 2]
    return out


def length_d0(length):
    d0 = 1.24 * (length - 15.0) ** (1.0 / 3.0) - 1.8 if length > 21 else 0.5
    return max(d0, 0.5)


def kabsch_rmsd(p, q):
    pc = p - p.mean(axis=0)
    qc = q - q.mean(axis=0)
    v, s, wt = np.linalg.svd(pc.T @ qc)
    d = np.sign(np.linalg.det(v @ wt))
    r = v @ np.diag([1.0, 1.0, d]) @ wt
    diff = pc @ r - qc
    return math.sqrt(float((diff * diff).sum()) / len(p))


def verify(label, result, x1, x2, names1, names2):
    """The reported alignment is valid and every number follows from its pairs and fits."""
    pairs = result["pairs"]
    n = len(pairs)
    if result["aligned_length"] != n:
        fail("%s: aligned length %d for %d pairs" % (label, result["aligned_length"], n))
    first = [p[0] for p in pairs]
    second = [p[1] for p in pairs]
    if any(b <= a for a, b in zip(first, first[1:])) or any(b <= a for a, b in zip(second, second[1:])):
        fail("%s: pairs not in order on both chains" % label)
    if n and (min(first) < 0 or max(first) >= len(x1) or min(second) < 0 or max(second) >= len(x2)):
        fail("%s: a pair index out of range" % label)
    if n == 0:
        return
    p = x1[first]
    q = x2[second]
    ls = min(len(x1), len(x2))
    d8 = 1.5 * ls ** 0.3 + 3.5
    d = np.sqrt(((moved(result["superposition"], p) - q) ** 2).sum(axis=1))
    if np.max(np.abs(d - np.array(result["distances"]))) > 1e-9:
        fail("%s: pair distances differ from the superposition's" % label)
    if np.max(d) > d8 + 1e-9:
        fail("%s: a pair farther than d8 = %.4f" % (label, d8))
    rmsd = kabsch_rmsd(p, q)
    if abs(rmsd - result["rmsd"]) > 1e-6:
        fail("%s: RMSD %.9f, NumPy %.9f" % (label, result["rmsd"], rmsd))
    same = sum(1 for a, b in pairs if names1[a] == names2[b])
    if abs(same / n - result["sequence_identity"]) > 1e-12:
        fail("%s: sequence identity" % label)
    lengths = {"by_first": len(x1), "by_second": len(x2), "by_average": (len(x1) + len(x2)) / 2}
    for key in ("by_first", "by_second", "by_average", "by_length", "by_d0"):
        if key not in result:
            continue
        s = result[key]
        if key in lengths and s["length"] != lengths[key]:
            fail("%s: %s length %s" % (label, key, s["length"]))
        if key != "by_d0" and abs(s["d0"] - length_d0(s["length"])) > 1e-12:
            fail("%s: %s d0 %.12f for length %s" % (label, key, s["d0"], s["length"]))
        e = ((moved(s["fit"], p) - q) ** 2).sum(axis=1)
        tm = float(np.sum(1.0 / (1.0 + e / (s["d0"] ** 2)))) / s["length"]
        if abs(tm - s["tm_score"]) > 1e-12:
            fail("%s: %s %.15f, NumPy %.15f" % (label, key, s["tm_score"], tm))
        r = np.array(s["fit"]["rotation"])
        if np.max(np.abs(r @ r.T - np.eye(3))) > 1e-12 or np.linalg.det(r) < 0:
            fail("%s: %s rotation not proper" % (label, key))


def one_pair(args):
    program, (k1, k2), chains, options, cache = args
    path1, t1 = chains[k1]
    path2, t2 = chains[k2]
    key = " ".join([os.path.basename(path1), os.path.basename(path2), *options["tmalign"]])
    text = cache.get(key)
    if text is None:
        text = run_tmalign(path1, path2, options["tmalign"])
        cache[key] = text
    theirs = parse_tmalign(text)
    ours, raw = run_cafit(program, path1, path2, options["cafit"])
    return (k1, k2), theirs, ours, raw


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("align_pair")
    parser.add_argument("dump_trace")
    parser.add_argument("work")
    parser.add_argument("--data", default=os.path.normpath(os.path.join(ROOT, "..", "shared", "data")))
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--report")
    args = parser.parse_args()
    if not os.path.exists(TMALIGN):
        print("TMalign is not installed (Debian tm-align)")
        return 2
    if not os.path.isdir(MUSTANG):
        print("mustang-testdata is not installed (apt-get install mustang-testdata)")
        return 2
    if not os.path.isdir(os.path.join(args.data, "pdb20")):
        print("no pdb20 data at %s" % args.data)
        return 2
    os.makedirs(args.work, exist_ok=True)
    chains = chain_files(args.work, args.dump_trace, args.data)
    pairs = corpus(chains, args.full)
    # A few pairs also with the average length, a given length and a given d0.
    extra = set(pairs[::25])
    # TMalign's outputs are kept in the work folder: a second run of the check reuses them.
    cache_path = os.path.join(args.work, "tmalign_outputs.json")
    cache = {}
    if os.path.exists(cache_path):
        with open(cache_path) as f:
            cache = json.load(f)
    jobs = []
    for pair in pairs:
        jobs.append((args.align_pair, pair, chains, {"tmalign": (), "cafit": ()}, cache))
        if pair in extra:
            jobs.append((args.align_pair, pair, chains,
                         {"tmalign": ("-a", "T", "-L", "120", "-d", "4"),
                          "cafit": ("-a", "-L", "120", "-d", "4")}, cache))
    xyz = {k: read_xyz(v[0]) for k, v in chains.items()}
    names = {k: [r[1] for r in v[1].residues] for k, v in chains.items()}
    diffs = {"tm1": [], "tm2": []}
    raw_of = {}
    rows = []
    same_pairs = []
    extra_checked = [0]
    extra_below = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for (k1, k2), theirs, ours, raw in pool.map(one_pair, jobs):
            label = "%s/%s %s/%s" % (k1[0], k1[1], k2[0], k2[1])
            if ours is None:
                fail("%s: cafit_align_pair failed: %s" % (label, raw.strip()))
                continue
            if theirs is None:
                fail("%s: TMalign printed no scores" % label)
                continue
            verify(label, ours, xyz[k1], xyz[k2], names[k1], names[k2])
            if "by_average" in ours:
                # The run with -a, -L 120 and -d 4. One alignment serves every score, chosen
                # for those asked for: by the average length never below TMalign's where
                # TMalign's reaches 0.4; by a given length or d0 (far from the chains' own
                # scales) tallied, and never below by more than 0.02.
                for key, name in (("tma", "by_average"), ("tml", "by_length"), ("tmd", "by_d0")):
                    if key not in theirs or name not in ours:
                        fail("%s: no %s score" % (label, name))
                        continue
                    extra_checked[0] += 1
                    diff = ours[name]["tm_score"] - theirs[key]
                    if diff < -BELOW and theirs[key] >= 0.4:
                        extra_below.append((diff, label, name))
                        if name == "by_average" or diff < -0.02:
                            fail("%s: %s %.5f, TMalign %.5f" % (label, name, ours[name]["tm_score"], theirs[key]))
                continue
            raw_of[(k1, k2)] = ours
            if "rows" in theirs and printed_pairs(theirs["rows"]) == ours["pairs"]:
                same_pairs.append(label)
                top, mid, bottom = theirs["rows"]
                mid = mid.ljust(len(top))
                marks = [m for x, m, z in zip(top, mid, bottom) if x != "-" and z != "-" and m in ":."]
                for m, d in zip(marks, ours["distances"]):
                    if m != (":" if d < 5.0 else ".") and abs(d - 5.0) > 0.3:
                        fail("%s: a pair at %.3f A marked '%s' by TMalign" % (label, d, m))
            for key, mine in (("tm1", ours["by_first"]["tm_score"]), ("tm2", ours["by_second"]["tm_score"])):
                diff = mine - theirs[key]
                diffs[key].append((diff, label, mine, theirs[key]))
                if diff < -BELOW and theirs[key] >= 0.4:
                    fail("%s: %s %.5f below TMalign's %.5f" % (label, key, mine, theirs[key]))
            rows.append((label, len(xyz[k1]), len(xyz[k2]), ours["by_first"]["tm_score"],
                         theirs["tm1"], ours["by_second"]["tm_score"], theirs["tm2"],
                         ours["aligned_length"], theirs["aligned"]))
    with open(cache_path, "w") as f:
        json.dump(cache, f)
    # Symmetry: both orders of a pair, to the bit.
    both_orders = 0
    for (k1, k2), r in raw_of.items():
        s = raw_of.get((k2, k1))
        if s is None or k1 > k2:
            continue
        both_orders += 1
        label = "%s/%s %s/%s" % (k1[0], k1[1], k2[0], k2[1])
        if [[b, a] for a, b in r["pairs"]] != s["pairs"]:
            fail("%s: the two orders give different pairs" % label)
        if r["by_first"]["tm_score"] != s["by_second"]["tm_score"] or r["by_second"]["tm_score"] != s["by_first"]["tm_score"]:
            fail("%s: the two orders give different TM-scores" % label)
        if r["rmsd"] != s["rmsd"] or r["distances"] != s["distances"]:
            fail("%s: the two orders give different distances" % label)
    if extra_below:
        print("scores by a given length or d0 below TMalign's (>= 0.4): %d, worst %+.5f (%s, %s)" % (
            len(extra_below), *min(extra_below)))
    total = len(diffs["tm1"])
    print("pairs compared: %d, the same pairs as TMalign's on %d; %d pairs in both orders; %d "
          "scores by the average length, a given length or a given d0" % (
              total, len(same_pairs), both_orders, extra_checked[0]))
    for key in ("tm1", "tm2"):
        d = diffs[key]
        if not d:
            continue
        mean = sum(x[0] for x in d) / len(d)
        higher = sum(1 for x in d if x[0] > BELOW)
        lower = sum(1 for x in d if x[0] < -BELOW)
        far = sum(1 for x in d if x[0] < -FAR_BELOW)
        print("%s: mean cafit - TMalign %+.5f (cafit mean %.5f, TMalign %.5f); higher on %d, "
              "lower on %d, lower by more than 0.01 on %d" % (
                  key, mean, sum(x[2] for x in d) / len(d), sum(x[3] for x in d) / len(d),
                  higher, lower, far))
        for x in sorted(d)[:5]:
            print("   lowest: %+.5f %s (cafit %.5f, TMalign %.5f)" % x)
        for x in sorted(d)[-3:]:
            print("  highest: %+.5f %s (cafit %.5f, TMalign %.5f)" % x)
        if not mean > 0:
            fail("%s: cafit's mean is not above TMalign's" % key)
        if far >= 0.01 * len(d):
            fail("%s: below TMalign by more than 0.01 on %d of %d pairs" % (key, far, len(d)))
    if args.report:
        with open(args.report, "w") as f:
            f.write("pair\tlength_1\tlength_2\tcafit_tm1\ttmalign_tm1\tcafit_tm2\ttmalign_tm2\t"
                    "cafit_aligned\ttmalign_aligned\n")
            for r in rows:
                f.write("\t".join(str(v) for v in r) + "\n")
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
