#!/usr/bin/env python3
"""cafit and cafit-batch on real multi-chain entries, chain by chain, against the same chains
cut out by gemmi; the superposed structure cafit writes, read back by gemmi, Biopython and
PyMOL; and every JSON object of these runs (and of the main cases besides) checked against
the schema shipped in doc/cafit.schema.json and against its own numbers.

Usage: check_doors.py CAFIT CAFIT_BATCH SCHEMA WORKDIR"""
import json
import math
import pathlib
import subprocess
import sys

import gemmi
import jsonschema

import check_superposed as sup

PRODY = sup.PRODY
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


class Checks:
    def __init__(self, cafit, batch, schema, work):
        self.cafit, self.batch, self.work = cafit, batch, work
        self.validator = jsonschema.Draft202012Validator(json.loads(schema.read_text()))
        self.faults, self.objects = [], 0

    def fault(self, text):
        self.faults.append(text)

    def run(self, args, status=0):
        r = subprocess.run([self.cafit] + [str(a) for a in args], capture_output=True, text=True,
                           cwd=self.work)
        if r.returncode != status:
            self.fault(f"cafit {' '.join(map(str, args))}: status {r.returncode}: {r.stderr}")
        return r

    def json(self, args, status=0):
        """The object of cafit ARGS --json, checked against the schema and its numbers."""
        r = self.run(list(args) + ["--json"], status)
        try:
            obj = json.loads(r.stdout)
        except ValueError:
            self.fault(f"cafit {' '.join(map(str, args))} --json: not JSON: {r.stdout[:200]!r}")
            return None
        self.objects += 1
        for e in self.validator.iter_errors(obj):
            self.fault(f"cafit {' '.join(map(str, args))} --json: schema: {e.message} at "
                       f"{list(e.absolute_path)}")
        if "error" not in obj:
            self.numbers_agree(obj, args)
        return obj

    def numbers_agree(self, obj, args):
        where = f"cafit {' '.join(map(str, args))} --json"
        pairs = obj["pairs"]
        if len(pairs) != obj["common"]:
            self.fault(f"{where}: {len(pairs)} pairs, common {obj['common']}")
        if not pairs:
            return
        rmsd = math.sqrt(sum(p["distance"] ** 2 for p in pairs) / len(pairs))
        # The report's RMSD comes from the fit's residual, whose rounding leaves up to some 1e-6 A
        # where the structures are the same.
        if abs(rmsd - obj["rmsd"]) > 1e-9 * obj["rmsd"] + 1e-5:
            self.fault(f"{where}: the pairs' distances give RMSD {rmsd}, the object {obj['rmsd']}")
        for p in pairs:
            if abs(math.sqrt(sum(v * v for v in p["displacement"])) - p["distance"]) > 1e-9:
                self.fault(f"{where}: a displacement whose length is not its distance: {p}")
                break
        for k, side in ((0, "residue1"), (1, "residue2")):
            chains = obj["inputs"][k]["chains"]
            if chains is not None and any(p[side]["chain"] not in chains for p in pairs):
                self.fault(f"{where}: a pair's {side} chain is not among {chains}")
        differ = sum(p["residue1"]["name"] != p["residue2"]["name"] for p in pairs)
        if obj["differing_names"] > differ:
            self.fault(f"{where}: differing_names {obj['differing_names']} > {differ}")
        suspect = ("alignment" not in obj and obj["common"] >= 10
                   and obj["differing_names"] * 10 > obj["common"])
        if suspect != (obj["numbering_hint"] is not None):
            self.fault(f"{where}: numbering_hint {obj['numbering_hint']!r} for "
                       f"{obj['differing_names']} of {obj['common']}")
        scores = obj.get("scores")
        if scores is None:
            return
        # The TM-score as its superposition's distances give it: each residue of structure 2
        # with its first partner.
        seen, tm = set(), 0.0
        for p in pairs:
            key = tuple(p["residue2"].values())
            if key in seen:
                continue
            seen.add(key)
            tm += 1.0 / (1.0 + (p["distances"]["tm"] / scores["d0"]) ** 2)
        tm /= scores["normalise_length"]
        if abs(tm - scores["tm_score"]) > 1e-9:
            self.fault(f"{where}: the pairs give TM-score {tm}, the object {scores['tm_score']}")


def cut_chain(source, chain, target):
    """The chain alone, as gemmi writes it (hetero groups and waters of that chain too)."""
    st = gemmi.read_structure(str(source))
    for model in st:
        for name in sorted({c.name for c in model} - {chain}):
            model.remove_chain(name)
    st.remove_empty_chains()
    if target.suffix == ".cif":
        st.setup_entities()
        st.make_mmcif_document().write_file(str(target))
    else:
        st.write_pdb(str(target))


def without_auth_columns(source, target):
    """The mmCIF file of `source` without its auth_* items (and the rows without a
    label_seq_id): chains by label_asym_id."""
    doc = gemmi.cif.read(str(source))
    block = doc.sole_block()
    table = block.find_mmcif_category("_atom_site.")
    all_tags = list(table.tags)
    keep = [k for k, t in enumerate(all_tags) if not t.lower().startswith("_atom_site.auth_")]
    tags = [all_tags[k] for k in keep]
    # Without auth_seq_id a row's number is label_seq_id, which hetero groups and waters
    # lack ("."): such a file holds its polymers only.
    seq = [t.lower() for t in all_tags].index("_atom_site.label_seq_id")
    rows = [[row[k] for k in keep] for row in table if row[seq] != "."]
    loop = block.init_mmcif_loop("_atom_site.", [t[len("_atom_site."):] for t in tags])
    for row in rows:
        loop.add_row(row)
    doc.write_file(str(target))


COMPARED = ("length1", "length2", "common", "rmsd", "distance_rmsd", "translation", "rotation",
            "alignment", "differing_names", "numbering_hint")


def main():
    cafit, batch, schema, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]), \
        pathlib.Path(sys.argv[4])
    c = Checks(cafit, batch, schema, work)

    # Chains of multi-chain entries, against the same chains cut out by gemmi: the same
    # comparison, and the pairs named by their chains.
    entries = [("pdb3o21.pdb", "A", "B"), ("pdb3o21.pdb", "D", "C"), ("pdb3p3w.pdb", "B", "A"),
               ("pdb1r19_dssp.pdb", "B", "A"), ("pdb2nwl-opm.pdb", "B", "A"),
               ("mmcif_6zu5.cif", "SB0", "SC0")]
    for name, x, y in entries:
        source = PRODY / name
        suffix = ".cif" if name.endswith(".cif") else ".pdb"
        cut_x, cut_y = work / f"{name}_{x}{suffix}", work / f"{name}_{y}{suffix}"
        cut_chain(source, x, cut_x)
        cut_chain(source, y, cut_y)
        for pair in ("number", "sequence"):
            chosen = c.json([source, source, "--chain1", x, "--chain2", y, "--pair", pair,
                             "--scores"])
            cut = c.json([cut_x, cut_y, "--pair", pair, "--scores"])
            if chosen is None or cut is None:
                continue
            for k in COMPARED:
                if chosen.get(k) != cut.get(k):
                    c.fault(f"{name} {x} onto {y} ({pair}): {k} {chosen.get(k)!r}, cut out "
                            f"{cut.get(k)!r}")
            if chosen.get("scores") != cut.get("scores"):
                c.fault(f"{name} {x} onto {y} ({pair}): the scores differ from the cut chains'")
            if [i["chains"] for i in chosen["inputs"]] != [[x], [y]]:
                c.fault(f"{name}: chains read {[i['chains'] for i in chosen['inputs']]}")
            strip = [[{k: v for k, v in p.items()} for p in o["pairs"]] for o in (chosen, cut)]
            if strip[0] != strip[1]:
                c.fault(f"{name} {x} onto {y} ({pair}): the pairs differ from the cut chains'")
        # The batch: the chains chosen from the entry, rows as those of the cut chains.
        rows = []
        for args in ([source, "--reference-chain", y, "--chain", x, source],
                     [cut_y, cut_x]):
            r = subprocess.run([batch, "--scores"] + [str(a) for a in args], capture_output=True,
                               text=True)
            rows.append([line.split("\t")[1:] for line in r.stdout.splitlines()[1:]])
            if r.returncode != 0:
                c.fault(f"cafit-batch {args}: status {r.returncode}: {r.stderr}")
        if rows[0] != rows[1]:
            c.fault(f"cafit-batch on {name} {x} onto {y}: {rows[0]} for the cut chains' {rows[1]}")

    # mmCIF with and without auth_* columns: without them the chain is label_asym_id.
    st = gemmi.read_structure(str(PRODY / "pdb3o21.pdb"))
    st.setup_entities()
    st.assign_label_seq_id()
    with_auth = work / "3o21.cif"
    st.make_mmcif_document().write_file(str(with_auth))
    label_only = work / "3o21_label.cif"
    without_auth_columns(with_auth, label_only)
    by_auth = c.json([with_auth, PRODY / "pdb3o21.pdb", "--chain1", "B", "--chain2", "B"])
    label_b = gemmi.read_structure(str(with_auth))[0]["B"][0].subchain
    by_label = c.json([label_only, PRODY / "pdb3o21.pdb", "--chain1", label_b, "--chain2", "B"])
    if by_auth and by_label:
        if (by_auth["common"], by_auth["rmsd"]) != (0 + by_label["common"], by_label["rmsd"]) or \
                by_auth["rmsd"] > 1e-6:
            c.fault(f"3O21 chain B by label_asym_id {label_b}: {by_label['common']} "
                    f"{by_label['rmsd']}, by auth_asym_id {by_auth['common']} {by_auth['rmsd']}")
    missing = c.json([label_only, with_auth, "--chain1", "B"], status=2)
    if missing and "holds chains" not in missing["error"]["reason"]:
        c.fault(f"a chain not there: {missing}")

    # Models: 2K39 model 3 chosen, against gemmi's model 3 alone.
    ens = PRODY / "pdb2k39_truncated.pdb"
    st = gemmi.read_structure(str(ens))
    third = gemmi.Structure()
    third.add_model(st[2])
    third.write_pdb(str(work / "2k39_model3.pdb"))
    a = c.json([ens, EXAMPLES / "1ubi.pdb", "--model1", "3"])
    b = c.json([work / "2k39_model3.pdb", EXAMPLES / "1ubi.pdb"])
    if a and b and (a["rmsd"], a["inputs"][0]["model"]) != (b["rmsd"], 3):
        c.fault(f"2K39 model 3: {a['rmsd']} model {a['inputs'][0]['model']}, cut out {b['rmsd']}")

    # 3O21 chain A renumbered from 1: pairs by number of other residues, the hint; by
    # sequence the chain's own residues.
    renumbered = work / "3o21A_renumbered.pdb"
    out, last, n = [], None, 0
    for line in (PRODY / "pdb3o21.pdb").read_text().splitlines(True):
        if line.startswith("ATOM") and line[21] == "A":
            if line[22:27] != last:
                n, last = n + 1, line[22:27]
            out.append(line[:22] + "%4d " % n + line[27:])
        if line.startswith("TER") and line[21] == "A":
            break
    renumbered.write_text("".join(out) + "END\n")
    by_number = c.json([renumbered, PRODY / "pdb3o21.pdb"])
    by_sequence = c.json([renumbered, PRODY / "pdb3o21.pdb", "--pair", "sequence"])
    if by_number and (by_number["common"] != 368 or by_number["numbering_hint"] is None
                      or by_number["differing_names"] != 348):
        c.fault(f"3O21 A renumbered: {by_number['common']} pairs, "
                f"{by_number['differing_names']} differing, hint {by_number['numbering_hint']!r}")
    if by_sequence and (by_sequence["common"] != 374 or by_sequence["numbering_hint"] is not None
                        or by_sequence["rmsd"] > 1e-5):
        c.fault(f"3O21 A renumbered by sequence: {by_sequence['common']} {by_sequence['rmsd']}")

    # The main cases besides, and stopped runs.
    for args, status in (([EXAMPLES / "1ubi.pdb", EXAMPLES / "2k39_model1.pdb"], 0),
                         ([EXAMPLES / "1ubi.pdb", EXAMPLES / "2k39_model1.pdb", "--scores"], 0),
                         ([EXAMPLES / "1ubi.pdb", EXAMPLES / "2k39_model1.pdb", "--pair",
                           "identical", "--scores"], 0),
                         ([PRODY / "pdb3hsy.pdb", PRODY / "pdb3o21.pdb", "--pair", "sequence"], 0),
                         ([PRODY / "pdb1ubi.pdb", PRODY / "pdb3mht.pdb"], 0),
                         ([EXAMPLES / "1ubi.pdb", "missing.pdb"], 2),
                         ([EXAMPLES / "1ubi.pdb", EXAMPLES / "1ubi.pdb", "--frobnicate"], 2)):
        c.json(args, status)

    # The superposed structure: every atom where the input's, moved by the fit the JSON gives
    # (the RMSD fit, or a score's superposition), read back by gemmi, Biopython and PyMOL; its
    # C-alpha RMSD against structure 2 as it stands, the report's.
    import pymol2
    pymol = pymol2.PyMOL()
    pymol.start()
    pymol.cmd.feedback("disable", "all", "everything")
    cases = [(PRODY / "pdb3o21.pdb", PRODY / "pdb3p3w.pdb", ["--chain1", "A", "--chain2", "A"],
              None, ".pdb"),
             (PRODY / "pdb3o21.pdb", PRODY / "pdb3p3w.pdb", ["--chain1", "C", "--chain2", "B"],
              "tm", ".pdb.gz"),
             (EXAMPLES / "1ubi.pdb", EXAMPLES / "2k39_model1.pdb", [], "gdt_ts", ".cif"),
             (PRODY / "pdb2k39_truncated.pdb", EXAMPLES / "2k39_model1.pdb", ["--model1", "3"],
              "maxsub", ".pdb"),
             (PRODY / "mmcif_6zu5.cif", PRODY / "mmcif_6zu5.cif", ["--chain1", "SA0",
                                                                   "--chain2", "SB0"],
              "gdt_ha", ".cif")]
    for source, target, options, by, suffix in cases:
        out = work / f"superposed_{source.stem}_{by}{suffix}"
        extra = ["--superposed", out] + (["--superposed-by", by, "--scores"] if by else [])
        obj = c.json([source, target] + options + extra)
        if obj is None or "error" in obj:
            continue
        fit = (obj["scores"][{"tm": "superposition", "maxsub": "maxsub_superposition",
                              "gdt_ha": "gdt_ha_superposition",
                              "gdt_ts": "gdt_ts_superposition"}[by]] if by else obj)
        fit = (fit["rotation"], fit["translation"])
        where = f"{source.name} -> {out.name}"
        sup.compare("gemmi", [(b[0], b[1]) for b in sup.gemmi_atoms(source)],
                    [(a[0], a[1]) for a in sup.gemmi_atoms(out)], fit, where, c.faults)
        plain = sup.plain_copy(out, work)
        same_format = (".cif" in suffix) == source.name.endswith(".cif")
        if same_format:
            states = len(gemmi.read_structure(str(source)))
            sup.compare("PyMOL", sup.pymol_atoms(pymol, source, states),
                        sup.pymol_atoms(pymol, plain, states), fit, where, c.faults)
            if not source.name.endswith(".cif"):
                sup.compare("Biopython", sup.biopython_atoms(source), sup.biopython_atoms(plain),
                            fit, where, c.faults)
                sup.pdb_columns_kept(source, out, where, c.faults)
        # The moved C-alpha atoms of the pairs, as they stand, against structure 2's.
        def model_of(path, number):
            st = gemmi.read_structure(str(path))
            return next((m for m in st if m.name == str(number)), st[0])

        moved = model_of(out, obj["inputs"][0]["model"])
        ref = model_of(target, obj["inputs"][1]["model"])

        def ca(model, r):
            res = model[r["chain"]][f"{r['number']}{r['icode']}"][0]
            return res["CA"][0].pos

        d2 = [ca(moved, p["residue1"]).dist(ca(ref, p["residue2"])) ** 2 for p in obj["pairs"]]
        rmsd = math.sqrt(sum(d2) / len(d2))
        if by is None and abs(rmsd - obj["rmsd"]) > 1e-3:
            c.fault(f"{where}: C-alpha RMSD {rmsd} as it stands, the report's {obj['rmsd']}")
        if by is not None:
            got = [math.sqrt(v) for v in d2]
            want = [p["distances"][by] for p in obj["pairs"]]
            if max(abs(g - w) for g, w in zip(got, want)) > 1e-3:
                c.fault(f"{where}: distances as it stands differ from those after {by}")
    pymol.stop()

    for f in c.faults:
        print(f)
    print(f"{c.objects} JSON objects checked, {len(c.faults)} faults")
    return 1 if c.faults else 0


if __name__ == "__main__":
    sys.exit(main())
