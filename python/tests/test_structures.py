"""Whole structures: chosen chains and models against the program and against chains cut out by
gemmi, the Structure's fields against gemmi's, and the moved structure written and read back."""
import copy
import json
import pickle

import numpy as np
import pytest

import cafit
from conftest import EXAMPLES, prody_file, run_program

gemmi = pytest.importorskip("gemmi", reason="gemmi (Debian package python3-gemmi)")

# Multi-chain entries: four chains each; 3O21 lists its ligands and waters after the
# polymers under the same ids, 2NWL has a blank chain of waters.
ENTRIES = ["pdb3o21.pdb", "pdb3p3w.pdb", "pdb1r19_dssp.pdb", "pdb2nwl-opm.pdb"]


def polymer_chains(structure):
    names = []
    for chain in structure.models[0].chains:
        if any(not r.hetero for r in chain.residues) and chain.name not in names:
            names.append(chain.name)
    return names


def cut_chain(path, chain, out):
    """The chain alone, written by gemmi: what a user cuts out with another tool."""
    st = gemmi.read_structure(str(path))
    for model in st:
        for name in [c.name for c in model]:
            if name != chain:
                model.remove_chain(name)
    st.write_pdb(str(out))
    return out


def same_comparison(a, b):
    """Every number of two comparisons, to the bit (their names may differ)."""
    assert (a.length1, a.length2, a.common) == (b.length1, b.length2, b.common)
    assert np.array_equal(a.pairs, b.pairs)
    assert np.array_equal(a.rotation, b.rotation) and np.array_equal(a.translation, b.translation)
    assert np.array_equal(a.displacements, b.displacements)
    assert a.rmsd == b.rmsd or (np.isnan(a.rmsd) and np.isnan(b.rmsd))
    assert a.displacement_file() == b.displacement_file()


@pytest.mark.parametrize("entry", ENTRIES)
def test_each_chain_is_the_chain_cut_out_by_gemmi(entry, tmp_path):
    path = prody_file(entry)
    chains = polymer_chains(cafit.read_structure(path))
    assert len(chains) == 4
    cut = {c: cut_chain(path, c, tmp_path / f"{c}.pdb") for c in chains}
    first = chains[0]
    for chain in chains:
        by_option = cafit.read_trace(path, chain=chain)
        alone = cafit.read_trace(cut[chain])
        assert len(by_option) > 0
        assert by_option.numbers.tolist() == alone.numbers.tolist()
        assert by_option.names == alone.names
        assert np.array_equal(by_option.coordinates, alone.coordinates)
        for pair in ("number", "sequence"):
            same_comparison(
                cafit.compare(path, path, model_chain=chain, reference_chain=first, pair=pair),
                cafit.compare(cut[chain], cut[first], pair=pair))


@pytest.mark.parametrize("entry", ENTRIES)
def test_chains_and_models_as_the_program_chooses_them(entry, cafit_program, tmp_path):
    # Python's report of chain X onto chain Y of one entry is the program's, byte for byte,
    # and so is its displacement file; a Structure read once gives the same.
    path = prody_file(entry)
    structure = cafit.read_structure(path)
    chains = polymer_chains(structure)
    out_file = tmp_path / "d.out"
    for model_chain, reference_chain in zip(chains, chains[1:] + chains[:1]):
        for pair in ("number", "sequence"):
            out_file.unlink(missing_ok=True)
            status, out, err = run_program(
                [cafit_program, path, path, "--chain1", model_chain, "--chain2", reference_chain,
                 "--model1", "1", "--model2", "1", "--pair", pair, "-o", out_file])
            assert status == 0, err
            c = cafit.compare(path, path, model_chain=model_chain, reference_chain=reference_chain,
                              model_model=1, reference_model=1, pair=pair)
            assert c.report().encode() == out
            # Nothing in common (2NWL's peptide D by number): no file, and an empty text.
            written = out_file.read_bytes() if out_file.exists() else b""
            assert c.displacement_file().encode() == written
            same_comparison(c, cafit.compare(structure, structure, model_chain=model_chain,
                                             reference_chain=reference_chain, pair=pair))


@pytest.mark.parametrize("args,keywords", [
    (["--chain1", "Q"], {"model_chain": "Q"}),
    (["--chain2", "Q"], {"reference_chain": "Q"}),
    (["--model1", "2"], {"model_model": 2}),
    (["--model2", "7"], {"reference_model": 7}),
])
def test_a_chain_or_model_that_is_not_there(args, keywords, cafit_program):
    # The program's two lines, which list what the file holds; compare_many gives a model's
    # error in its place and raises for the reference's.
    path = prody_file("pdb3o21.pdb")
    status, _, err = run_program([cafit_program, path, path] + args)
    assert status == 2
    place, message = err.decode().splitlines()
    with pytest.raises(cafit.ContentError) as info:
        cafit.compare(path, path, **keywords)
    assert (info.value.place, info.value.message) == (place, message)
    assert "holds" in message and (("chains A, B, C and D" in message) == ("Q" in str(keywords)))
    if "model_chain" in keywords or "model_model" in keywords:
        [result] = cafit.compare_many([path], path, **keywords)
        assert isinstance(result, cafit.ContentError) and result.message == message
    else:
        with pytest.raises(cafit.ContentError, match="holds"):
            cafit.compare_many([path], path, **keywords)


def test_choices_of_what_holds_one_chain_already_and_bad_keywords():
    path = prody_file("pdb3o21.pdb")
    trace = cafit.read_trace(path)
    model = cafit.read_models(path)[0]
    for given in (trace, model):
        with pytest.raises(ValueError, match="holds one chain of one model already"):
            cafit.compare(given, path, model_chain="A")
        with pytest.raises(ValueError, match="holds one chain of one model already"):
            cafit.compare_all([path, given], chain="A")
    for bad, error in (({"chain": 1}, TypeError), ({"model": "1"}, TypeError),
                       ({"model": True}, TypeError), ({"model": 2**40}, ValueError)):
        with pytest.raises(error):
            cafit.read_trace(path, **bad)
        with pytest.raises(error):
            cafit.read_structure(path, **bad)


def atoms_by_serial(structure):
    """(serial, name, altloc, occupancy, B, x, y, z, residue, number, icode, hetero, chain,
    element) of every atom of the first model, by serial number."""
    rows = []
    for chain in structure.models[0].chains:
        for r in chain.residues:
            for a in r.atoms:
                rows.append((a.serial, a.name, a.altloc, a.occupancy, a.b_iso, *a.coordinates,
                             r.name, r.number, r.icode, r.hetero, chain.name, a.element))
    return sorted(rows)


# Hetero groups and waters (3O21), alternate locations and insertion codes (a 4-character
# residue name aside, 1UBI), mmCIF with its auth_* columns, and a blank chain (2NWL).
FIELD_FILES = ["pdb3o21.pdb", "pdb2nwl-opm.pdb", "pdb3mht.pdb", "1ubi.pdb", "6zu5.cif"]


def field_file(name):
    if name == "1ubi.pdb":
        return EXAMPLES / name
    if name == "6zu5.cif":
        return prody_file("mmcif_6zu5.cif")
    return prody_file(name)


@pytest.mark.parametrize("name", FIELD_FILES)
def test_every_atom_as_gemmi_reads_it(name):
    # Both from the file and from gemmi's structure: the same atoms with the same fields
    # (coordinates as the nearest float32 of gemmi's doubles).
    path = field_file(name)
    read = cafit.read_structure(path)
    st = gemmi.read_structure(str(path))
    taken = cafit.Structure.from_gemmi(st)
    rows, gemmi_rows = atoms_by_serial(read), atoms_by_serial(taken)
    assert [r[:-1] for r in rows] == [r[:-1] for r in gemmi_rows]
    # gemmi guesses an element the file does not give (2NWL's dummy atoms) from the name.
    assert [r[-1] for r in rows] == [r[-1] if e else "" for r, e in
                                     zip(gemmi_rows, (r[-1] for r in rows))]
    assert len(read.models) == len(st)
    assert read.format == ("mmcif" if name.endswith(".cif") else "pdb") == taken.format
    # The trace cafit compares is the same, from either.
    assert np.array_equal(read.trace().coordinates, taken.trace().coordinates)
    assert read.trace().names == taken.trace().names


def test_views_arrays_and_copies():
    path = prody_file("pdb3o21.pdb")
    s = cafit.read_structure(path)
    chain = s.models[0].chains[1]
    coordinates = chain.coordinates
    residue = chain.residues[3]
    del s
    # The views keep the structure alive; the arrays are read-only and agree with the atoms.
    assert coordinates.dtype == np.float32 and coordinates.shape == (len(chain.atom_names), 3)
    with pytest.raises(ValueError):
        coordinates[0, 0] = 0
    assert [a.coordinates for a in residue.atoms] == [
        tuple(float(v) for v in row) for row in coordinates[residue.atom_slice]]
    assert [a.name for a in residue.atoms] == chain.atom_names[residue.atom_slice]
    assert chain.b_factors[residue.atom_slice].tolist() == [a.b_iso for a in residue.atoms]
    s = cafit.read_structure(path)
    blob = pickle.dumps(s)
    for copied in [pickle.loads(pickle.dumps(s, p)) for p in range(6)] + [copy.deepcopy(s)]:
        assert pickle.dumps(copied) == blob
        assert atoms_by_serial(copied) == atoms_by_serial(s)
    # A state cut short, of an unknown format or layout, or whose residue does not hold its
    # chain's atoms, is refused.
    small = cafit.read_structure(data=TWO_ATOMS.encode(), name="two.pdb")
    version, state = small.__getstate__()
    at_format = 8 + len("two.pdb")
    five = state[:at_format] + (5).to_bytes(4, "little") + state[at_format + 4:]
    # The residue's first atom (0) and atom count (2), then the chain's atom count (2): the
    # residue made to hold 1 of the 2 atoms.
    eight = lambda v: v.to_bytes(8, "little")  # noqa: E731
    at = state.index(eight(0) + eight(2) + eight(2)) + 8
    one = state[:at] + eight(1) + state[at + 8:]
    for bad in ((version, state[:-1]), (version, five), (version + 1, state), (version, one)):
        obj = cafit.Structure.__new__(cafit.Structure)
        with pytest.raises(ValueError, match="not a pickled cafit.Structure state"):
            obj.__setstate__(bad)


TWO_ATOMS = (
    "ATOM      1  N   GLY A   1      11.104   6.134  -6.504  1.00  0.00           N\n"
    "ATOM      2  CA  GLY A   1      11.639   6.071  -5.147  1.00  0.00           C\n")


def moved_by(fit, xyz):
    """Points moved by a fit in double precision. Against coordinates written to 3 decimals
    the bound is 5e-4 and what the float32 input and the moved floats add, 2e-5 at most at
    these sizes."""
    return np.asarray(xyz, dtype=np.float64) @ fit.rotation.T + fit.translation


def gemmi_atoms(path):
    """(chain, residue, number, icode, atom, altloc, occupancy, B) and the coordinates of
    every atom of every model of a file as gemmi reads it."""
    st = gemmi.read_structure(str(path))
    fields, xyz = [], []
    for model in st:
        for chain in model:
            for r in chain:
                for a in r:
                    fields.append((model.name, chain.name, r.name, r.seqid.num, r.seqid.icode,
                                   a.name, a.altloc, a.occ, a.b_iso, a.serial))
                    xyz.append((a.pos.x, a.pos.y, a.pos.z))
    return fields, np.array(xyz)


@pytest.mark.parametrize("suffix", [".pdb", ".cif", ".pdb.gz", ".cif.gz"])
def test_the_moved_structure_written_and_read_back(suffix, tmp_path):
    # Chain A of 3O21 onto its chain B: the whole entry moved (ligands and waters too), as
    # write_superposed writes it and as Structure.moved() and write() write it; gemmi reads
    # every atom where the fit puts it, to the 3 decimals of the columns, every other field
    # as it was; the moved chain A lies on chain B with the report's RMSD.
    path = prody_file("pdb3o21.pdb")
    c = cafit.compare(path, path, model_chain="A", reference_chain="B")
    fields, xyz = gemmi_atoms(path)
    whole = tmp_path / f"whole{suffix}"
    cafit.write_superposed(path, c, whole)
    moved = cafit.read_structure(path).moved(c)
    by_method = tmp_path / f"method{suffix}"
    moved.write(by_method)
    for out in (whole, by_method):
        got_fields, got_xyz = gemmi_atoms(out)
        assert got_fields == fields
        assert np.abs(got_xyz - moved_by(c, xyz)).max() <= 5e-4 + 2e-5
        on_b = cafit.compare(out, path, model_chain="A", reference_chain="B")
        assert on_b.common == c.common
        assert abs(on_b.rmsd - c.rmsd) < 1e-3
        assert np.abs(on_b.rotation - np.eye(3)).max() < 1e-4
    # Unrounded, the moved structure's trace is the model's moved to the nearest float.
    trace = moved.trace(chain="A")
    original = cafit.read_trace(path, chain="A").coordinates
    assert np.array_equal(trace.coordinates, moved_by(c, original).astype(np.float32))
    assert cafit.compare(moved, path, model_chain="A", reference_chain="B").rmsd == \
        pytest.approx(c.rmsd, abs=1e-5)


def test_a_moved_structure_other_readers_take(tmp_path):
    bio = pytest.importorskip("Bio.PDB", reason="Biopython (python3-biopython)")
    path = EXAMPLES / "1ubi.pdb"
    c = cafit.compare(path, EXAMPLES / "2k39_model1.pdb")
    for name, parser in (("m.pdb", bio.PDBParser(QUIET=True)), ("m.cif", bio.MMCIFParser(QUIET=True))):
        cafit.write_superposed(path, c, tmp_path / name)
        atoms = list(parser.get_structure("m", str(tmp_path / name)).get_atoms())
        ca = np.array([a.coord for a in atoms if a.get_id() == "CA"])
        assert np.abs(ca - moved_by(c, cafit.read_trace(path).coordinates)).max() <= 5e-4 + 2e-5
        assert len(atoms) == sum(len(ch.atom_names) for ch in cafit.read_structure(path).models[0].chains)


def test_coordinates_the_pdb_columns_cannot_hold(tmp_path):
    # Shifted by 20000 Å, a structure goes to mmCIF; PDB stops with a word on mmCIF, and
    # nothing is left.
    path = EXAMPLES / "1ubi.pdb"
    xyz = cafit.read_trace(path).coordinates
    far = cafit.superpose(xyz, xyz + 20000.0)
    moved = cafit.read_structure(path).moved(far)
    for write in (lambda out: moved.write(out), lambda out: cafit.write_superposed(path, far, out)):
        with pytest.raises(cafit.Error, match="mmCIF"):
            write(tmp_path / "far.pdb")
        assert not (tmp_path / "far.pdb").exists()
        write(tmp_path / "far.cif")
        _, got = gemmi_atoms(tmp_path / "far.cif")
        assert got[:, 0].min() > 19000
    with pytest.raises(cafit.Error):
        moved.write(tmp_path / "far.txt")
    with pytest.raises(TypeError):
        moved.moved("not a fit")


def renumbered_from_1(path, chain, out):
    """The structure with the residues of `chain` numbered from 1 in file order, as a
    prediction numbers them."""
    lines, numbers = [], {}
    for line in path.read_text().splitlines(True):
        if line.startswith(("ATOM", "HETATM")) and line[21] == chain:
            key = line[22:27]
            numbers.setdefault(key, len(numbers) + 1)
            line = f"{line[:22]}{numbers[key]:4d} {line[27:]}"
        lines.append(line)
    out.write_text("".join(lines))
    return out


def test_the_numbering_hint_is_the_programs(cafit_program, tmp_path):
    # 3O21 chain A numbered from 1 against itself: by number most pairs are of different
    # residues, and the hint says so as --json does; by sequence, or numbered alike, none.
    path = prody_file("pdb3o21.pdb")
    renumbered = renumbered_from_1(path, "A", tmp_path / "ren.pdb")
    status, out, _ = run_program([cafit_program, renumbered, path, "--chain1", "A",
                                  "--chain2", "A", "--json"])
    assert status == 0
    expected = json.loads(out)
    c = cafit.compare(renumbered, path, model_chain="A", reference_chain="A")
    assert (c.common, c.differing_names) == (expected["common"], expected["differing_names"])
    assert c.numbering_hint == expected["numbering_hint"] and "pair them by sequence" in c.numbering_hint
    assert c.differing_names > c.common // 10
    by_sequence = cafit.compare(renumbered, path, model_chain="A", reference_chain="A",
                                pair="sequence")
    alike = cafit.compare(path, path, model_chain="A", reference_chain="A")
    assert by_sequence.numbering_hint is None and alike.numbering_hint is None
    assert alike.differing_names == 0
    assert by_sequence.rmsd < 0.01 < c.rmsd


@pytest.mark.parametrize("score", ["tm", "maxsub", "gdt_ts", "gdt_ha"])
def test_the_superposition_of_a_score_is_the_programs(score, cafit_program, tmp_path):
    # The file cafit --superposed OUT --superposed-by SCORE writes is write_superposed's with
    # that score's superposition, byte for byte.
    model, reference = EXAMPLES / "1ubi.pdb", EXAMPLES / "2k39_model1.pdb"
    theirs, ours = tmp_path / "theirs.pdb", tmp_path / "ours.pdb"
    status, _, err = run_program([cafit_program, model, reference, "--superposed", theirs,
                                  "--superposed-by", score])
    assert status == 0, err
    scores = cafit.compare(model, reference, scores=True).scores
    fit = scores.superposition_by(score)
    cafit.write_superposed(model, fit, ours)
    assert ours.read_bytes() == theirs.read_bytes()
    expected = {"tm": scores.superposition, "maxsub": scores.maxsub_superposition,
                "gdt_ts": scores.gdt_ts_superposition, "gdt_ha": scores.gdt_ha_superposition}
    assert np.array_equal(fit.rotation, expected[score].rotation)
    with pytest.raises(ValueError, match="tm, maxsub, gdt_ha or gdt_ts"):
        scores.superposition_by(score.upper())


def test_the_whole_structure_moved_is_the_programs(cafit_program, tmp_path):
    # Chain B of 3O21 onto chain D, as PDB and as mmCIF: the program's --superposed file and
    # Python's, of the file and of the Structure moved, are the same bytes where both rewrite
    # the input, and the same atoms where the structure is written whole.
    path = prody_file("pdb3o21.pdb")
    c = cafit.compare(path, path, model_chain="B", reference_chain="D")
    for suffix in (".pdb", ".cif"):
        theirs, ours = tmp_path / f"theirs{suffix}", tmp_path / f"ours{suffix}"
        status, _, err = run_program([cafit_program, path, path, "--chain1", "B", "--chain2", "D",
                                      "--superposed", theirs])
        assert status == 0, err
        cafit.write_superposed(path, c, ours)
        assert ours.read_bytes() == theirs.read_bytes()
