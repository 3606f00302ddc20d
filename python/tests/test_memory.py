"""Coordinates from memory: bytes, arrays and other packages' structures give every call the
numbers the same structure gives from its file."""
import gzip
import warnings

import numpy as np
import pytest

import cafit
from conftest import EXAMPLES, PRODY, prody_file
from test_structures import same_comparison

MODEL = EXAMPLES / "1ubi.pdb"
REFERENCE = EXAMPLES / "2k39_model1.pdb"


class BiotiteLike:
    """A stand-in for a Biotite AtomArray: the annotations Biotite's public API names, as
    NumPy arrays. Biotite is not packaged for Debian here, so its adapter is checked on this
    object only."""

    def __init__(self, structure, model=0):
        rows = [(c, r, a) for c in structure.models[model].chains for r in c.residues
                for a in r.atoms]
        self.coord = np.array([a.coordinates for _, _, a in rows], dtype=np.float32)
        self.chain_id = np.array([c.name for c, _, _ in rows])
        self.res_id = np.array([r.number for _, r, _ in rows])
        self.ins_code = np.array([r.icode.strip() for _, r, _ in rows])
        self.res_name = np.array([r.name for _, r, _ in rows])
        self.hetero = np.array([r.hetero for _, r, _ in rows])
        self.atom_name = np.array([a.name for _, _, a in rows])
        self.element = np.array([a.element for _, _, a in rows])
        self.b_factor = np.array([a.b_iso for _, _, a in rows], dtype=np.float32)
        self.occupancy = np.array([a.occupancy for _, _, a in rows], dtype=np.float32)


def from_mdanalysis(path):
    with warnings.catch_warnings():
        # MDAnalysis imports xdrlib, deprecated, with a filter of its own that shows that;
        # its reader notes what a PDB file lacks (masses, a box).
        warnings.simplefilter("ignore")
        try:
            import xdrlib  # noqa: F401
        except ImportError:
            pass
        mda = pytest.importorskip("MDAnalysis", reason="MDAnalysis (python3-mdanalysis)")
        return cafit.Structure.from_mdanalysis(mda.Universe(str(path)))


def from_gemmi(path):
    gemmi = pytest.importorskip("gemmi", reason="gemmi (python3-gemmi)")
    return cafit.Structure.from_gemmi(gemmi.read_structure(str(path)))


def as_arrays(path):
    t = cafit.read_trace(path)
    return cafit.Trace(t.coordinates.astype(np.float64), t.numbers, t.names, t.insertion_codes,
                       name=str(path))


# Each way a structure comes from memory; those named for the path give its reports too.
SOURCES = {
    "bytes": lambda p: cafit.read_trace(data=p.read_bytes(), name=str(p)),
    "gzip bytes": lambda p: cafit.read_trace(data=gzip.compress(p.read_bytes()), name=str(p)),
    "arrays": as_arrays,
    "Structure of bytes": lambda p: cafit.read_structure(data=bytearray(p.read_bytes()),
                                                         name=str(p)),
    "Structure": cafit.read_structure,
    "gemmi": from_gemmi,
    "MDAnalysis": from_mdanalysis,
    "Biotite": lambda p: cafit.Structure.from_biotite(BiotiteLike(cafit.read_structure(p))),
}
NAMED_AS_THE_FILE = {"bytes", "gzip bytes", "arrays", "Structure of bytes", "Structure"}


def same_scores(a, b):
    for field in ("tm_score", "maxsub", "gdt_ts", "gdt_ha", "lddt", "d0", "normalise_length"):
        assert getattr(a, field) == getattr(b, field), field
    assert np.array_equal(a.lddt_per_residue, b.lddt_per_residue, equal_nan=True)
    assert np.array_equal(a.superposition.rotation, b.superposition.rotation)


@pytest.mark.parametrize("kind", list(SOURCES))
def test_every_call_takes_structures_from_memory(kind):
    model, reference = SOURCES[kind](MODEL), SOURCES[kind](REFERENCE)
    for pair in ("number", "sequence"):
        by_file = cafit.compare(MODEL, REFERENCE, pair=pair, scores=True)
        for got in (cafit.compare(model, REFERENCE, pair=pair, scores=True),
                    cafit.compare(MODEL, reference, pair=pair, scores=True),
                    cafit.compare(model, reference, pair=pair, scores=True),
                    *cafit.compare_many([model, MODEL], reference, pair=pair, scores=True)):
            same_comparison(got, by_file)
            same_scores(got.scores, by_file.scores)
            if kind in NAMED_AS_THE_FILE:
                assert got.report() == by_file.report()
    files = [MODEL, REFERENCE, EXAMPLES / "2k39_model2.pdb"]
    by_file = cafit.compare_all(files)
    got = cafit.compare_all([model, reference, files[2]])
    for field in ("rmsd", "distance_rmsd", "common"):
        assert np.array_equal(getattr(got, field), getattr(by_file, field))


@pytest.mark.parametrize("kind", ["Structure of bytes", "gemmi", "MDAnalysis", "Biotite"])
def test_chains_of_structures_from_memory(kind):
    # Chain B of 3O21 against chain D, chosen in the structure in memory as in the file.
    path = prody_file("pdb3o21.pdb")
    s = SOURCES[kind](path)
    by_file = cafit.compare(path, path, model_chain="B", reference_chain="D", scores=True)
    for got in (cafit.compare(s, s, model_chain="B", reference_chain="D", scores=True),
                *cafit.compare_many([s], path, model_chain="B", reference_chain="D", scores=True)):
        same_comparison(got, by_file)
        same_scores(got.scores, by_file.scores)
    assert np.array_equal(cafit.compare_all([s, path], chain="C").rmsd,
                          cafit.compare_all([path, path], chain="C").rmsd)
    [missing] = cafit.compare_many([s], path, model_chain="Q")
    assert isinstance(missing, cafit.ContentError) and "holds chains A, B, C and D" in str(missing)


def test_a_biotite_like_stack_is_a_model_a_member():
    path = EXAMPLES / "2k39_model1.pdb"
    one = BiotiteLike(cafit.read_structure(path))
    shifted = np.concatenate([one.coord[None], one.coord[None] + np.float32(10)])
    one.coord = shifted
    s = cafit.Structure.from_biotite(one, name="stack")
    assert [m.number for m in s.models] == [1, 2] and s.name == "stack"
    first, second = s.trace(model=1), s.trace(model=2)
    assert np.array_equal(first.coordinates, cafit.read_trace(path).coordinates)
    assert np.array_equal(second.coordinates, first.coordinates + np.float32(10))
    assert cafit.compare(s, path, model_model=2).rmsd < 1e-3


def test_models_and_structures_from_bytes():
    ensemble = PRODY / "pdb2k39_ca.pdb"
    if not ensemble.is_file():
        pytest.skip("python3-prody-tests is missing")
    data = ensemble.read_bytes()
    by_file = cafit.read_models(ensemble)
    for models in (list(cafit.iter_models(data=data)), cafit.read_models(data=memoryview(data))):
        assert [m.number for m in models] == [m.number for m in by_file]
        for a, b in zip(models, by_file):
            assert np.array_equal(a.trace.coordinates, b.trace.coordinates)
            assert a.trace.name == "<data>"
    s = cafit.read_structure(data=data, model=7, name="ens.pdb")
    assert [m.number for m in s.models] == [7] and s.name == "ens.pdb"
    assert np.array_equal(s.trace().coordinates, by_file[6].trace.coordinates)


def test_content_given_where_a_path_goes():
    # A file's content is no path: a short ValueError that says data=, never the content
    # echoed back; data= takes bytes only.
    data = MODEL.read_bytes()
    for call in (lambda: cafit.read_trace(data), lambda: cafit.compare(data, REFERENCE),
                 lambda: cafit.compare_many([MODEL], data.decode()),
                 lambda: cafit.read_structure(data), lambda: cafit.iter_models(data)):
        with pytest.raises(ValueError, match="data=") as info:
            call()
        assert len(str(info.value)) < 200 and not isinstance(info.value, cafit.Error)
    for bad in ({"data": data.decode()}, {"data": 5}, {}, {"path": MODEL, "data": data},
                {"path": MODEL, "name": "x"}):
        with pytest.raises(TypeError):
            cafit.read_trace(**bad)
        with pytest.raises(TypeError):
            cafit.read_structure(**bad)
    with pytest.raises(cafit.ContentError, match="'mine.pdb'"):
        cafit.read_trace(name="mine.pdb", data=(
            b"ATOM      2  CA  MET A   1      2x.133  29.905   5.741  1.00 11.18           C\n"))


def test_a_trace_of_arrays():
    t = cafit.Trace([[0, 0, 0], [3.8, 0, 0], [3.8, 3.8, 0]], [5, 5, 6], ["ALA", "G", "MSE"],
                    ["", "A", " "], name="mine")
    assert (t.name, len(t), t.numbers.tolist()) == ("mine", 3, [5, 5, 6])
    assert (t.names, t.insertion_codes) == (["ALA", "  G", "MSE"], [" ", "A", " "])
    assert t.coordinates.dtype == np.float32 and t.coordinates[1, 0] == np.float32(3.8)
    plain = cafit.Trace(np.zeros((2, 3)))
    assert (plain.numbers.tolist(), plain.names, plain.name) == ([1, 2], ["UNK", "UNK"], "")
    assert len(cafit.Trace(np.zeros((0, 3)))) == 0
    for args, error in [
        (([[0, 0]],), ValueError),  # not (n, 3)
        (([[0, 0, np.nan]],), ValueError),
        (([[0, 0, 2e6]],), ValueError),  # beyond what cafit reads
        ((np.zeros((cafit.max_residues + 1, 3)),), ValueError),
        ((np.zeros((2, 3)), [1]), ValueError),  # columns of other lengths
        ((np.zeros((2, 3)), None, ["ALA"]), ValueError),
        ((np.zeros((1, 3)), None, ["ALAA"]), ValueError),
        ((np.zeros((1, 3)), None, [""]), ValueError),
        ((np.zeros((1, 3)), None, None, ["AB"]), ValueError),
        ((np.zeros((1, 3)), [2**31]), ValueError),
        ((np.zeros((1, 3)), [1.5]), TypeError),
        ((np.zeros((1, 3)), None, "A"), TypeError),
        ((np.zeros((1, 3)), None, [1]), TypeError),
    ]:
        with pytest.raises(error):
            cafit.Trace(*args)
