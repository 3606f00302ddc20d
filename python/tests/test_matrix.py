"""compare_all: every cell is compare() of its pair, the earlier structure onto the later, to
the bit, whatever the threads and however the work is cut."""
import itertools

import numpy as np
import pytest

import cafit
from conftest import EXAMPLES, built_program, prody_file, run_program


def bits(v):
    return np.float32(v).tobytes()


@pytest.fixture(scope="module")
def mixed(tmp_path_factory):
    """Structures that pair in every way: alike, not at all (NaN), on one residue (distance
    RMSD NaN), on two, with a residue written twice (by number it pairs twice one way and
    once the other); as paths, Traces and Models."""
    d = tmp_path_factory.mktemp("matrix")
    lines = (EXAMPLES / "1ubi.pdb").read_text().splitlines(True)
    ca = [line for line in lines if line.startswith("ATOM") and line[12:16] == " CA "]
    (d / "one.pdb").write_text(ca[0])
    (d / "twice.pdb").write_text("".join(ca[:5] + ca[4:]))
    models = cafit.read_models(prody_file("pdb2k39_ca.pdb"))
    return [str(EXAMPLES / "1ubi.pdb"), models[1], cafit.read_trace(prody_file("pdbRTER.pdb")),
            prody_file("pdb3hsy.pdb"), cafit.read_trace(prody_file("pdb3o21.pdb")),
            models[0].trace, prody_file("pdb1r19_dssp.pdb"), d / "one.pdb",
            prody_file("pdb2k39_truncated.pdb"), models[2], d / "twice.pdb"]


@pytest.mark.parametrize("pair", ["number", "sequence", "identical"])
def test_cells_are_compare_of_the_earlier_onto_the_later(mixed, pair):
    m = cafit.compare_all(mixed, pair=pair)
    n = len(mixed)
    assert len(m) == n
    for a in (m.rmsd, m.distance_rmsd, m.common):
        assert a.shape == (n, n) and not a.flags.writeable
    assert (m.rmsd.dtype, m.distance_rmsd.dtype, m.common.dtype) == (np.float32, np.float32, np.int32)
    reversed_differs = False
    for i, j in itertools.combinations_with_replacement(range(n), 2):
        c = cafit.compare(mixed[i], mixed[j], pair=pair)
        for cell in ((i, j), (j, i)):
            assert (bits(m.rmsd[cell]), bits(m.distance_rmsd[cell]), m.common[cell]) == \
                (bits(c.rmsd), bits(c.distance_rmsd), c.common), (i, j)
        reverse = cafit.compare(mixed[j], mixed[i], pair=pair)
        reversed_differs |= (bits(reverse.rmsd), reverse.common) != (bits(c.rmsd), c.common)
    # The order is seen in the cells: by number, twice.pdb pairs 77 residues with 1UBI one way
    # and 76 the other. (A fit gives the same float32 RMSD both ways.)
    assert reversed_differs or pair != "number"
    if pair == "number":
        assert np.isnan(m.rmsd).any() and (np.isnan(m.distance_rmsd) & ~np.isnan(m.rmsd)).any()
    for threads in (1, 3):
        again = cafit.compare_all(iter(mixed), threads=threads, pair=pair)
        for name in ("rmsd", "distance_rmsd", "common"):
            assert getattr(again, name).tobytes() == getattr(m, name).tobytes()


def test_a_large_matrix_has_the_cells_of_compare_many(nmr_models):
    # 580 models, 73 blocks of rows shared by two threads. Cell (i, j), i <= j, is
    # compare(model i % 116, model j % 116).
    models = cafit.read_models(prody_file("pdb2k39_ca.pdb"))
    m = cafit.compare_all(models * 5, threads=2)
    rmsd = np.empty((116, 116), dtype=np.float32)
    distance = np.empty((116, 116), dtype=np.float32)
    for b in range(116):  # column b: every model fitted onto model b
        for a, c in enumerate(cafit.compare_many(models, models[b], threads=2)):
            rmsd[a, b], distance[a, b] = c.rmsd, c.distance_rmsd
    k = np.arange(len(m)) % 116
    upper = np.triu(np.ones((len(m), len(m)), dtype=bool))
    for got, expected in ((m.rmsd, rmsd), (m.distance_rmsd, distance)):
        want = expected[k[:, None], k[None, :]]
        want = np.where(upper, want, want.T)  # (j, i) holds (i, j)
        assert got.tobytes() == want.tobytes()
    assert (m.common == 76).all()


def test_empty_one_and_failures(tmp_path):
    assert cafit.compare_all([]).rmsd.shape == (0, 0)
    one = cafit.compare_all([EXAMPLES / "1ubi.pdb"])
    c = cafit.compare(EXAMPLES / "1ubi.pdb", EXAMPLES / "1ubi.pdb")
    assert (one.rmsd.tolist(), one.common.tolist()) == ([[c.rmsd]], [[76]])
    ubi = EXAMPLES / "1ubi.pdb"
    (tmp_path / "none.pdb").write_text("")
    # The first structure that fails raises, in order.
    with pytest.raises(cafit.FileNotFound) as info:
        cafit.compare_all([ubi, tmp_path / "missing.pdb", tmp_path / "none.pdb"])
    assert info.value.filename == str(tmp_path / "missing.pdb")
    with pytest.raises(cafit.ContentError, match="no C-alpha atom in"):
        cafit.compare_all([ubi, tmp_path / "none.pdb", tmp_path / "missing.pdb"])
    for structures, error in ((str(ubi), TypeError), (ubi, TypeError), ([ubi, 3.5], TypeError),
                              ([ubi, "a\0b"], ValueError)):
        with pytest.raises(error):
            cafit.compare_all(structures)
    with pytest.raises(ValueError, match="threads must be at least 1"):
        cafit.compare_all([ubi], threads=0)


def test_the_matrix_is_cafit_batchs(tmp_path):
    # cafit-batch --matrix --models writes the same float32 matrices for NumPy, but for the
    # diagonal: exactly 0 there, a structure's distance from itself, where compare_all keeps
    # compare()'s numbers for a structure against itself.
    path = prody_file("pdb2k39_ca.pdb")
    status, _, err = run_program([built_program("cafit-batch"), "--matrix", tmp_path / "m",
                                  "--models", path])
    assert (status, err) == (0, b"")
    m = cafit.compare_all(cafit.read_models(path))
    for name, got in (("rmsd", m.rmsd), ("drmsd", m.distance_rmsd)):
        expected = np.load(tmp_path / f"m.{name}.npy")
        got = got.copy()
        np.fill_diagonal(got, 0)
        assert (expected.dtype, expected.tobytes()) == (got.dtype, got.tobytes())
