#!/usr/bin/python3
# cafit's C-alpha lDDT against OpenStructure's `lddt -c` on the real pairs, residue by residue.
"""Usage: check_lddt.py CAFIT DUMP_TRACE WORKDIR [LDDT]

For every real pair of the corpus (score_corpus.py) and a made pair of exact ties (distances of
15 A and differences at the tolerances, and a thousandth either side), written as two files
holding every residue once (residues without a partner count in lDDT), both programs are run
on the same files:
OpenStructure's C-alpha lDDT (`lddt -c -x`, residue names not compared, since cafit pairs by
number alone) and `cafit --json --scores`. The counts of conserved and checked distances must
be OpenStructure's, the global score its printed digits, and every residue's score the ratio of
its printed counts exactly (null where OpenStructure does not assess the residue).

OpenStructure needs a compound library: built once per machine (about 90 s) into
$XDG_CACHE_HOME/cafit (default ~/.cache/cafit) and reused; CAFIT_CHEMLIB names another.
Exit status: 0 all passed, 1 a check failed, 2 the check could not run.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score_corpus  # noqa: E402

SHARE = "/usr/share/openstructure"
# OpenStructure leaves out residues whose names its compound library does not know as amino
# acids (CHARMM's HSD, for one); cafit takes C-alpha atoms whatever their names. So the files
# name every other residue ALA, and both programs see the same residues.
STANDARD = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS",
            "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"}
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def compound_library():
    path = os.environ.get("CAFIT_CHEMLIB")
    if path:
        return path if os.path.exists(path) else None
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "cafit")
    path = os.path.join(cache, "compounds.chemlib")
    if os.path.exists(path):
        return path
    os.makedirs(cache, exist_ok=True)
    partial = "%s.%d" % (path, os.getpid())
    try:
        subprocess.run(["chemdict_tool", "create", os.path.join(SHARE, "components.cif.gz"), partial,
                        "pdb"], capture_output=True, timeout=900, check=True)
        os.replace(partial, path)
    except (subprocess.SubprocessError, OSError) as exc:
        print("could not build the compound library: %s" % exc)
        if os.path.exists(partial):
            os.remove(partial)
        return None
    return path


def ost_lddt(program, library, model, reference):
    out = subprocess.run([program, "-l", library, "-p", os.path.join(SHARE, "stereo_chemical_props.txt"),
                          "-c", "-x", model, reference], capture_output=True, text=True, timeout=300)
    counts = re.search(r"\((\d+) conserved distances out of (\d+) checked", out.stdout)
    score = re.search(r"Global LDDT score: ([0-9.]+)", out.stdout)
    if out.returncode != 0 or score is None:
        return None
    residues = []
    for line in out.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) == 6 and parts[0] == "A":
            kept, total = parts[5].strip("()").split("/")
            residues.append((int(parts[2]), parts[3], int(kept), int(total)))
    conserved, checked = (int(counts.group(1)), int(counts.group(2))) if counts else (0, 0)
    return score.group(1), conserved, checked, residues


def standard_names(trace):
    return score_corpus.Trace([(r[0], r[1] if r[1] in STANDARD else "ALA", *r[2:])
                               for r in trace.residues])


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    cafit, dump, work = sys.argv[1:4]
    program = sys.argv[4] if len(sys.argv) > 4 else "lddt"
    library = compound_library()
    if library is None:
        return 2
    if shutil.which(program) is None:
        print("%s is not installed (scripts/setup.sh test installs it)" % program)
        return 2
    os.makedirs(work, exist_ok=True)
    pairs = [p for p in score_corpus.corpus(dump, work, big=False) if p[3] == "real"]
    if len(pairs) < 300:
        print("only %d real pairs: are python3-prody-tests installed?" % len(pairs))
        return 2
    pairs.append(("ties at 15 A and at the tolerances", *score_corpus.tie_pair(), "made"))
    model, reference = os.path.join(work, "model.pdb"), os.path.join(work, "reference.pdb")
    checked_pairs = residues_checked = 0
    for label, t1, t2, _ in pairs:
        t1, t2 = standard_names(t1), standard_names(t2)
        score_corpus.write_pair(t1, t2, model, reference, paired=False)
        theirs = ost_lddt(program, library, model, reference)
        run = subprocess.run([cafit, model, reference, "--json", "--scores"], capture_output=True,
                             text=True, timeout=300)
        if theirs is None or run.returncode != 0:
            fail("%s: lddt %s, cafit status %d %s" % (label, theirs is not None, run.returncode, run.stderr))
            continue
        ours = score_corpus.checked_json(run.stdout, label)
        if ours["common"] == 0:
            continue
        s = ours["scores"]
        checked_pairs += 1
        printed, conserved, checked, residues = theirs
        if (s["lddt_conserved"], s["lddt_checked"]) != (conserved, checked):
            fail("%s: %d of %d distances kept, OpenStructure %d of %d" % (
                label, s["lddt_conserved"], s["lddt_checked"], conserved, checked))
        digits = len(printed.split(".")[1]) if "." in printed else 0
        if "%.*f" % (digits, s["lddt"]) != printed:
            fail("%s: lDDT %r, OpenStructure prints %s" % (label, s["lddt"], printed))
        per = s["lddt_per_residue"]
        if len(per) != len(residues):
            fail("%s: %d residue scores, OpenStructure %d" % (label, len(per), len(residues)))
            continue
        for value, (number, assessed, kept, total) in zip(per, residues):
            residues_checked += 1
            if assessed == "No":
                expected = None
            else:
                expected = kept / total if total > 0 else 0.0
            if value != expected:
                fail("%s: residue %d scores %r, OpenStructure %d/%d" % (label, number, value, kept, total))
    print("%d pairs, %d residues, %d failures" % (checked_pairs, residues_checked, len(failures)))
    return 1 if failures or checked_pairs < 301 else 0


if __name__ == "__main__":
    sys.exit(main())
