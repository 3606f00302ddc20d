"""Complexes: compare_complexes against `cafit --complex`, its texts byte for byte and every
value bit for bit, from paths, contents and Structures; what it refuses, as the program does."""
import gzip
import json
import pickle

import pytest

import cafit
from conftest import ROOT, run_program

DOCKQ = ROOT.parent / "shared" / "data" / "dockq" / "examples"

# (model, reference, the program's options, the same as keywords): DockQ's own cases.
CASES = [
    ("1A2K_r_l_b.model.pdb.gz", "1A2K_r_l_b.pdb.gz", [], {}),
    ("1A2K_r_l_b.model.pdb.gz", "1A2K_r_l_b.pdb.gz", ["--pair", "number"], {"pair": "number"}),
    ("model.pdb.gz", "native.pdb.gz", ["--allowed-mismatches", "1"], {"allowed_mismatches": 1}),
    ("1EXB_r_l_b.model.pdb.gz", "1EXB_r_l_b.pdb.gz", ["--mapping", "AB*:BA*"],
     {"mapping": "AB*:BA*"}),
    ("1EXB_r_l_b.model.pdb.gz", "1EXB.cif.gz", ["--mapping", "DH:AE"], {"mapping": "DH:AE"}),
    ("1EXB_r_l_b.model.pdb.gz", "1EXB_r_l_b.pdb.gz", ["--chains2", "A,B,C"],
     {"reference_chains": ["A", "B", "C"]}),
]
CASE_IDS = [f"{m.split('.')[0]}{''.join(o)}" for m, _, o, _ in CASES]


@pytest.fixture
def dockq_dir(monkeypatch):
    if not DOCKQ.is_dir():
        pytest.skip(f"{DOCKQ} is missing (the workplace's shared data)")
    monkeypatch.chdir(DOCKQ)
    return DOCKQ


def program_text(cafit_program, args):
    status, out, err = run_program([cafit_program, "--complex", *args])
    assert status == 0 and err == b"", err
    return out.decode()


def fit_values(fit):
    return {"rotation": fit.rotation.tolist(), "translation": fit.translation.tolist()}


def check_values(r, j):
    """Every value of the result equals the program's JSON member (shortest round-trip
    decimals, so == is to the bit)."""
    assert r.mapping_text == j["mapping_text"] and r.method == j["method"]
    assert r.mappings_examined == j["mappings_examined"]
    assert [(c.model, c.reference) for c in r.mapping] == [
        (c["model"], c["reference"]) for c in j["mapping"]]
    assert list(r.unmapped_model_chains) == j["unmapped_model_chains"]
    assert list(r.unmapped_reference_chains) == j["unmapped_reference_chains"]
    a, ja = r.assembly, j["assembly"]
    for key in ("pairs", "model_length", "reference_length", "rmsd", "distance_rmsd", "tm_score",
                "d0"):
        assert getattr(a, key) == ja[key], key
    assert fit_values(a.rmsd_fit) == ja["rmsd_fit"]
    assert fit_values(a.superposition) == ja["superposition"]
    assert len(r.chains) == len(j["chains"])
    for c, jc in zip(r.chains, j["chains"]):
        assert (c.model, c.reference, c.pairs, c.rmsd) == (
            jc["model"], jc["reference"], jc["pairs"], jc["rmsd"])
        assert fit_values(c.rmsd_fit) == jc["rmsd_fit"]
        for key in ("tm_score", "d0", "maxsub", "gdt_ts", "gdt_ha", "lddt", "lddt_conserved",
                    "lddt_checked", "normalise_length"):
            assert getattr(c.scores, key) == jc[key], key
        assert c.scores.gdt_p.tolist() == jc["gdt_p"]
        atom = c.atom_lddt
        assert (None if atom is None else
                {"score": atom.score, "conserved": atom.conserved, "checked": atom.checked}
                ) == jc["atom_lddt"]
    assert len(r.interfaces) == len(j["interfaces"])
    for f, jf in zip(r.interfaces, j["interfaces"]):
        assert list(f.reference_chains) == jf["reference"]
        assert list(f.model_chains) == jf["model"]
        for key in ("receptor", "reference_contacts", "model_contacts", "shared_contacts",
                    "nonnative_contacts", "interface_residues", "clashes", "fnat", "fnonnat",
                    "f1", "irmsd", "lrmsd", "dockq", "quality"):
            assert getattr(f, key) == jf[key], key
    assert r.interfaces_not_mapped == j["interfaces_not_mapped"]
    assert (r.dockq, r.quality, r.mapping_total) == (j["dockq"], j["quality"], j["mapping_total"])
    q = r.qs
    assert {"global": q.global_score, "best": q.best_score, "shared_contacts": q.shared_contacts,
            "model_contacts": q.model_contacts,
            "reference_contacts": q.reference_contacts} == j["qs"]
    lddt = r.lddt
    assert {"oligomeric": lddt.oligomeric, "weighted": lddt.weighted,
            "conserved": lddt.conserved, "checked": lddt.checked,
            "penalty": lddt.penalty} == j["lddt"]


@pytest.mark.parametrize("model,reference,args,keywords", CASES, ids=CASE_IDS)
def test_the_programs_texts_and_values(model, reference, args, keywords, dockq_dir,
                                       cafit_program):
    text = program_text(cafit_program, [*args, model, reference])
    json_text = program_text(cafit_program, [*args, "--json", model, reference])
    r = cafit.compare_complexes(model, reference, **keywords)
    assert r.report() == text
    assert r.json() == json_text
    check_values(r, json.loads(json_text))
    # The same from the contents, from Structures read whole, and through a pickle.
    data = cafit.compare_complexes(model_data=(dockq_dir / model).read_bytes(), model_name=model,
                                   reference_data=(dockq_dir / reference).read_bytes(),
                                   reference_name=reference, **keywords)
    structures = cafit.compare_complexes(cafit.read_structure(model),
                                         cafit.read_structure(reference), **keywords)
    copy = pickle.loads(pickle.dumps(r))
    for other in (data, structures, copy):
        assert other.report() == text and other.json() == json_text
    check_values(copy, json.loads(json_text))


def test_the_model_of_a_number(dockq_dir, cafit_program, tmp_path):
    # Two models of one file: the second chosen as --model1 2 chooses it.
    lines = gzip.decompress((dockq_dir / "1A2K_r_l_b.model.pdb.gz").read_bytes()).decode()
    atoms = "".join(l for l in lines.splitlines(keepends=True) if l.startswith(("ATOM", "TER")))
    native = gzip.decompress((dockq_dir / "1A2K_r_l_b.pdb.gz").read_bytes()).decode()
    native_atoms = "".join(l for l in native.splitlines(keepends=True)
                           if l.startswith(("ATOM", "TER")))
    two = tmp_path / "two.pdb"
    two.write_text(f"MODEL        1\n{atoms}ENDMDL\nMODEL        2\n{native_atoms}ENDMDL\nEND\n")
    text = program_text(cafit_program, ["--model1", "2", two, "1A2K_r_l_b.pdb.gz"])
    r = cafit.compare_complexes(str(two), "1A2K_r_l_b.pdb.gz", model_model=2)
    assert r.report() == text
    assert r.assembly.rmsd < 1e-6 and r.dockq == 1.0
    s = cafit.compare_complexes(cafit.read_structure(str(two)), "1A2K_r_l_b.pdb.gz", model_model=2)
    assert s.json() == r.json()
    with pytest.raises(cafit.ContentError):
        cafit.compare_complexes(cafit.read_structure(str(two)), "1A2K_r_l_b.pdb.gz",
                                model_model=3)


@pytest.mark.parametrize("keywords,error", [
    ({"mapping": 3}, TypeError),
    ({"allowed_mismatches": -1}, ValueError),
    ({"allowed_mismatches": True}, TypeError),
    ({"pair": "shape"}, ValueError),
    ({"mapping_by": "tm"}, ValueError),
    ({"capri_peptide": 1}, TypeError),
    ({"model_chains": b"A"}, TypeError),
    ({"reference_chains": ["A", 1]}, TypeError),
])
def test_bad_keywords(keywords, error, dockq_dir):
    with pytest.raises(error) as info:
        cafit.compare_complexes("model.pdb.gz", "native.pdb.gz", **keywords)
    assert not isinstance(info.value, cafit.Error)


def pdb_lines(path, chain_names=None):
    """The ATOM and TER lines of a gzipped PDB file, chains renamed by chain_names."""
    out = []
    for line in gzip.decompress(path.read_bytes()).decode().splitlines(keepends=True):
        if not line.startswith(("ATOM", "TER")):
            continue
        if chain_names and len(line) > 21 and line[21] in chain_names:
            line = line[:21] + chain_names[line[21]] + line[22:]
        out.append(line)
    return "".join(out)


WATER = "HETATM    1  O   HOH W   1      10.000  10.000  10.000  1.00  0.00           O  \n"


@pytest.mark.parametrize("model,reference,keywords,args,reason", [
    ("water.pdb", "native.pdb", {}, [],
     "the model has no chain of protein or nucleic acid"),
    ("native.pdb", "water.pdb", {}, [],
     "the reference has no chain of protein or nucleic acid"),
    ("model.pdb", "native.pdb", {"mapping": "A:Q"}, ["--mapping", "A:Q"],
     "the mapping names reference chain 'Q', which is not there"),
    ("model.pdb", "native.pdb", {"model_chains": "A,Q"}, ["--chains1", "A,Q"],
     "the model has no chain 'Q'"),
    ("samename.pdb", "native.pdb", {}, [], "chain 'A' of the model has residue number 4 twice"),
    ("aba.pdb", "native.pdb", {}, [], "the model has two chains named 'A'"),
    ("model.pdb", "twice.pdb", {}, [], "chains 'A' and 'D' of the reference overlap"),
], ids=["no protein model", "no protein reference", "mapping", "chains", "one name, no TER",
        "one name twice", "overlap"])
def test_refusals_are_the_programs(model, reference, keywords, args, reason, dockq_dir,
                                   cafit_program, tmp_path, monkeypatch):
    native = pdb_lines(dockq_dir / "1A2K_r_l_b.pdb.gz")
    first = "".join(l for l in native.splitlines(keepends=True) if l[21:22] == "A")
    files = {
        "model.pdb": pdb_lines(dockq_dir / "1A2K_r_l_b.model.pdb.gz"),
        "native.pdb": native,
        "water.pdb": WATER,
        "samename.pdb": pdb_lines(dockq_dir / "1A2K_r_l_b.model.pdb.gz", {"B": "A"}),
        "aba.pdb": pdb_lines(dockq_dir / "1A2K_r_l_b.model.pdb.gz", {"C": "A"}),
        "twice.pdb": native + "".join(l[:21] + "D" + l[22:] if l.startswith("ATOM") else l
                                      for l in first.splitlines(keepends=True)),
    }
    for name, text in files.items():
        (tmp_path / name).write_text(text + "END\n")
    monkeypatch.chdir(tmp_path)
    status, out, err = run_program([cafit_program, "--complex", *args, model, reference])
    assert (status, out) == (2, b"")
    place, message = err.decode().splitlines()
    assert place == f"cafit: cannot compare '{model}' with '{reference}' as complexes"
    assert message.startswith("cafit: error: " + reason), message
    with pytest.raises(cafit.ContentError) as info:
        cafit.compare_complexes(model, reference, **keywords)
    assert (info.value.place, info.value.message) == (place, message)
