"""Pairing by structure: the alignment and its TM-scores in compare(), compare_many() and
compare_all() are those of cafit --pair structure --json and of cafit-batch --matrix, to the
bit."""
import json
import pathlib

import numpy as np
import pytest

import cafit
from conftest import EXAMPLES, built_program, prody_file, run_program

MUSTANG = pathlib.Path("/usr/share/doc/mustang-testdata/examples/pdbs")

# The options of the program and the keywords of the module that ask for the same scores.
ASKED = [
    ([], {}),
    (["--tm-average", "--tm-length", "40", "--tm-d0", "2.5"],
     {"tm_average": True, "tm_length": 40, "tm_d0": 2.5}),
]


def structures():
    zinc = sorted(MUSTANG.glob("*.pdb"))[:3]
    if len(zinc) < 3:
        pytest.skip(f"{MUSTANG} is missing (Debian package mustang-testdata)")
    return zinc + [EXAMPLES / "1ubi.pdb", prody_file("pdb3hsy.pdb")]


def fit_of(obj):
    return np.array(obj["rotation"]), np.array(obj["translation"])


def assert_fit(fit, obj, what):
    rotation, translation = fit_of(obj)
    assert fit.rotation.tobytes() == rotation.tobytes(), what
    assert fit.translation.tobytes() == translation.tobytes(), what


@pytest.mark.parametrize("options,keywords", ASKED)
def test_compare_gives_the_programs_alignment(cafit_program, options, keywords):
    s = structures()
    for model, reference in [(s[0], s[1]), (s[1], s[0]), (s[3], s[2]), (s[4], s[3])]:
        args = [cafit_program, model, reference, "--pair", "structure", *options]
        status, out, err = run_program(args + ["--json"])
        assert (status, err) == (0, b"")
        want = json.loads(out)["structure_alignment"]
        c = cafit.compare(model, reference, pair="structure", **keywords)
        a = c.structure_alignment
        what = f"{model.name} onto {reference.name}"
        assert c.alignment is None and a.aligned_length == want["aligned_length"] == c.common
        assert (a.rmsd, a.sequence_identity) == (want["rmsd"], want["sequence_identity"]), what
        assert (a.sequence1, a.markers, a.sequence2) == \
            (want["sequence1"], want["markers"], want["sequence2"]), what
        pairs = np.array(want["pairs"], dtype=np.int32).reshape(-1, 2)
        assert np.array_equal(np.stack([a.first, a.second], axis=1), pairs), what
        assert np.array_equal(c.pairs, pairs), what
        assert a.distances.tolist() == want["distances"], what
        assert_fit(a.superposition, want["superposition"], what)
        assert_fit(a.rmsd_fit, want["rmsd_superposition"], what)
        for name in ("by_structure2", "by_structure1", "by_average", "by_length", "by_d0"):
            score = getattr(a, name)
            if name not in want:
                assert score is None, (what, name)
                continue
            assert (score.tm_score, score.length, score.d0) == \
                (want[name]["tm_score"], want[name]["length"], want[name]["d0"]), (what, name)
            assert_fit(score.superposition, want[name]["superposition"], (what, name))
        # The report is the program's, byte for byte.
        status, out, _ = run_program(args)
        assert status == 0 and c.report().encode() == out, what


def test_the_other_pairings_have_no_structure_alignment():
    ubi = EXAMPLES / "1ubi.pdb"
    for pair in ("number", "sequence", "identical"):
        assert cafit.compare(ubi, ubi, pair=pair).structure_alignment is None
    assert cafit.compare_all([ubi, ubi]).tm_by_row is None


@pytest.mark.parametrize("options,keywords", ASKED)
def test_many_and_all_are_compare_one_by_one(tmp_path, options, keywords):
    s = structures()
    reference = s[3]
    one_by_one = [cafit.compare(m, reference, pair="structure", **keywords) for m in s]
    for threads in (1, 4):
        many = cafit.compare_many(s, reference, threads, pair="structure", **keywords)
        for got, want in zip(many, one_by_one):
            assert got.report() == want.report()
            assert got.structure_alignment.by_structure2.tm_score == \
                want.structure_alignment.by_structure2.tm_score
    matrix_keywords = {k: v for k, v in keywords.items() if k != "tm_d0"}
    matrices = [cafit.compare_all(s, threads, pair="structure", **matrix_keywords)
                for threads in (1, 3)]
    n = len(s)
    for m in matrices:
        for i in range(n):
            for j in range(n):
                a = cafit.compare(s[i], s[j], pair="structure", **matrix_keywords)
                a = a.structure_alignment
                assert m.tm_by_row[i, j] == a.by_structure1.tm_score, (i, j)
                assert m.tm_by_column[i, j] == a.by_structure2.tm_score, (i, j)
                if "tm_average" in keywords:
                    assert m.tm_by_average[i, j] == a.by_average.tm_score, (i, j)
                    assert m.tm_by_length[i, j] == a.by_length.tm_score, (i, j)
    # The batch's matrices hold the same doubles.
    status, _, err = run_program([built_program("cafit-batch"), "--matrix", tmp_path / "m",
                                  "--pair", "structure",
                                  *[o for o in options if o != "--tm-d0" and o != "2.5"], *s])
    assert (status, err) == (0, b"")
    for name, cells in (("tm_row", matrices[0].tm_by_row), ("tm_column", matrices[0].tm_by_column)):
        assert np.load(tmp_path / f"m.{name}.npy").tobytes() == cells.tobytes()


def test_matrix_keywords():
    ubi = EXAMPLES / "1ubi.pdb"
    with pytest.raises(TypeError):
        cafit.compare_all([ubi], pair="structure", tm_d0=2.5)  # type: ignore[call-arg]
    m = cafit.compare_all([ubi], pair="structure")
    assert (m.tm_by_average, m.tm_by_length) == (None, None)
