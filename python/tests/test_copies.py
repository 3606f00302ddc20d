"""The module's objects copied, pickled and sent to other processes: the copies give the same
arrays and texts, to the last bit."""
import copy
import math
import multiprocessing
import os
import pickle
import shutil

import numpy as np
import pytest

import cafit
from conftest import EXAMPLES, prody_file

COPIES = [copy.copy, copy.deepcopy] + [
    lambda o, p=protocol: pickle.loads(pickle.dumps(o, protocol=p))
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1)]
COPY_IDS = ["copy", "deepcopy"] + [f"pickle {p}" for p in range(pickle.HIGHEST_PROTOCOL + 1)]


def same_bits(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def same_arrays(a, b, names):
    for name in names:
        x, y = getattr(a, name), getattr(b, name)
        assert (x.dtype, x.shape, x.tobytes()) == (y.dtype, y.shape, y.tobytes()), name


def alignment_fields(a):
    return None if a is None else \
        (a.sequence1, a.sequence2, a.score, a.aligned, a.identical, a.identity)


def assert_same(a, b, latest=True):
    """Every field of a and b the same to the bit; with latest=False but those that an
    earlier layout's copy (b) does not hold."""
    assert type(a) is type(b) and a is not b and repr(a) == repr(b)
    if isinstance(a, cafit.Trace):
        assert (a.name, len(a), a.names, a.insertion_codes) == \
            (b.name, len(b), b.names, b.insertion_codes)
        same_arrays(a, b, ("numbers", "coordinates"))
    elif isinstance(a, cafit.Model):
        assert a.number == b.number
        assert_same(a.trace, b.trace)
    elif isinstance(a, cafit.Fit):
        assert a.status == b.status and same_bits(a.residual, b.residual)
        same_arrays(a, b, ("rotation", "translation"))
    elif isinstance(a, cafit.SequenceAlignment):
        assert alignment_fields(a) == alignment_fields(b)
    elif isinstance(a, cafit.PairwiseMatrix):
        assert len(a) == len(b)
        same_arrays(a, b, ("rmsd", "distance_rmsd", "common"))
    elif isinstance(a, cafit.Scores):
        for name in ("normalise_length", "lddt_conserved", "lddt_checked"):
            assert getattr(a, name) == getattr(b, name)
        for name in ("d0", "tm_score", "maxsub", "gdt_ts", "gdt_ha", "lddt"):
            assert same_bits(getattr(a, name), getattr(b, name))
        same_arrays(a, b, ("gdt_p", "lddt_per_residue"))
        fits = lambda s: [s.superposition, s.maxsub_superposition, *s.gdt_superpositions] + (  # noqa: E731
            [s.gdt_ts_superposition, s.gdt_ha_superposition] if latest else [])
        for f, g in zip(fits(a), fits(b)):
            assert_same(f, g)
    else:
        assert (a.length1, a.length2, a.common) == (b.length1, b.length2, b.common)
        assert same_bits(a.rmsd, b.rmsd) and same_bits(a.distance_rmsd, b.distance_rmsd)
        same_arrays(a, b, ("rotation", "translation", "pairs", "displacements"))
        assert (a.report(), a.displacement_file()) == (b.report(), b.displacement_file())
        assert alignment_fields(a.alignment) == alignment_fields(b.alignment)
        if latest:
            assert (a.differing_names, a.numbering_hint) == (b.differing_names, b.numbering_hint)
        assert (a.scores is None) == (b.scores is None)
        if a.scores is not None:
            assert_same(a.scores, b.scores, latest)


@pytest.fixture(scope="module")
def originals(tmp_path_factory):
    """Objects of every kind, among them empty ones, NaN values and a name that is not UTF-8."""
    d = tmp_path_factory.mktemp("copies")
    odd_name = os.path.join(os.fsencode(d), b"ubiquitin\xe9.pdb")
    shutil.copy(EXAMPLES / "1ubi.pdb", odd_name)
    first_ca = next(line for line in (EXAMPLES / "1ubi.pdb").read_text().splitlines(True)
                    if line.startswith("ATOM") and line[12:16] == " CA ")
    (d / "one.pdb").write_text(first_ca)
    (d / "none.pdb").write_text("")
    # 1UBI's residues 1-10 numbered 52, 52A-52I (the codes of an antibody's numbering).
    coded = [line[:22] + "  52" + " ABCDEFGHI"[int(line[22:26]) - 1] + line[27:]
             if line.startswith("ATOM") and int(line[22:26]) <= 10 else line
             for line in (EXAMPLES / "1ubi.pdb").read_text().splitlines(True)]
    (d / "coded.pdb").write_text("".join(coded))
    ubi, model1 = EXAMPLES / "1ubi.pdb", EXAMPLES / "2k39_model1.pdb"
    models = cafit.read_models(prody_file("pdb2k39_ca.pdb"))
    hsy, o21 = prody_file("pdb3hsy.pdb"), prody_file("pdb3o21.pdb")
    return {
        "trace": cafit.read_trace(ubi),
        "trace, odd name": cafit.read_trace(odd_name),
        "trace, empty": cafit.read_trace(d / "none.pdb"),
        "trace, insertion codes": cafit.read_trace(d / "coded.pdb"),
        "comparison, insertion codes": cafit.compare(d / "coded.pdb", d / "coded.pdb", scores=True),
        "comparison": cafit.compare(odd_name, model1),
        "comparison, one pair": cafit.compare(d / "one.pdb", model1),  # NaN distance RMSD
        "comparison, nothing pairs": cafit.compare(prody_file("pdb1r19_dssp.pdb"), ubi),
        "fit": cafit.superpose([[0, 0, 0], [2, 0, 0], [0, 3, 0]], [[1, 2, 3], [1, 4, 3], [-2, 2, 3]]),
        "fit, bad weights": cafit.superpose(np.eye(3), np.eye(3), [0, 0, 0]),
        "model": models[41],
        "model, empty": cafit.read_models(d / "none.pdb")[0],
        "comparison, by sequence": cafit.compare(hsy, o21, pair="sequence"),
        "comparison, identical, nothing pairs": cafit.compare(d / "one.pdb", o21, pair="identical"),
        "alignment": cafit.compare(hsy, o21, pair="identical").alignment,
        "matrix": cafit.compare_all(models[:5] + [prody_file("pdb1r19_dssp.pdb")]),  # NaN cells
        "matrix, empty": cafit.compare_all([]),
        # Per-residue lDDT with NaN (residues of 3HSY without a partner), options given.
        "comparison, scores": cafit.compare(hsy, o21, pair="sequence", scores=True, d0=2.5),
        "scores": cafit.compare(ubi, model1, scores=True, normalise_length=100).scores,
    }


@pytest.mark.parametrize("make_copy", COPIES, ids=COPY_IDS)
def test_copies_give_the_same_bits(originals, make_copy):
    for name, original in originals.items():
        assert_same(make_copy(original), original)


def compare_in_worker(a, b):
    return cafit.compare(a, b)


def test_across_processes(originals):
    # A process started afresh (spawn) gets Traces and paths, and sends Comparisons and Traces
    # back: everything crosses as pickles.
    t1, t2 = originals["trace"], cafit.read_trace(EXAMPLES / "2k39_model1.pdb")
    jobs = [(t1, t2), (str(EXAMPLES / "2k39_model2.pdb"), t2), (t2, t1)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.starmap(compare_in_worker, jobs)
        traces = pool.map(copy.copy, [t1, originals["trace, odd name"]])
    for (a, b), got in zip(jobs, results):
        assert_same(got, cafit.compare(a, b))
    assert_same(traces[0], t1)
    assert_same(traces[1], originals["trace, odd name"])


def test_pickles_of_the_earlier_form_still_load(originals):
    # Before __reduce__, protocols 2 to 5 stored copyreg.__newobj__ of the type and then its
    # state for __setstate__; such pickles, written here opcode by opcode, still load.
    for name, original in originals.items():
        cls = type(original)
        made = (b"\x80\x02c" + f"{cls.__module__}\n{cls.__qualname__}\n".encode() + b")\x81"
                + pickle.dumps(original.__getstate__(), protocol=2)[2:-1] + b"b.")
        assert_same(pickle.loads(made), original), name


def test_a_comparison_of_an_earlier_layout_still_loads(originals):
    # Layout 4, before the count of differing names: the fields of layout 5 without the last
    # (an int32; this comparison has no scores, whose GDT superpositions layout 5 also adds);
    # layout 3, before insertion codes, also without a count and a code a residue; layout 2,
    # before scores, also without the scores' flag; layout 1, before alignments, also
    # without the alignment's. Those of layout 4 and before have no numbering hint.
    c = originals["comparison"]
    version, data = c.__getstate__()
    assert version == 5 and c.scores is None
    data = data[:-4]
    codes = 8 + c.length1
    for old_version, old_data in ((4, data), (3, data[:-codes]), (2, data[:-codes - 4]),
                                  (1, data[:-codes - 8])):
        old = cafit.Comparison.__new__(cafit.Comparison)
        old.__setstate__((old_version, old_data))
        assert_same(c, old, latest=False)
        assert (old.differing_names, old.numbering_hint) == (0, None)


def test_a_trace_of_an_earlier_layout_still_loads(originals):
    # Layout 1, before insertion codes: without the last fields (a count and a code a residue);
    # its residues have none.
    for name in ("trace", "trace, insertion codes"):
        t = originals[name]
        version, data = t.__getstate__()
        assert version == 2
        old = cafit.Trace.__new__(cafit.Trace)
        old.__setstate__((1, data[:-8 - len(t)]))
        assert old.insertion_codes == [" "] * len(t)
        assert old.numbers.tobytes() == t.numbers.tobytes() and old.names == t.names


def test_scores_that_cannot_be_the_comparisons_are_refused(originals):
    # Scores put in the state of the 1UBI comparison (76 residues): those of 1UBI load, those
    # of 3HSY (a per-residue lDDT for each of its residues) are refused.
    # In layout 3 the scores are last (layout 4 adds the insertion codes after them, layout 5
    # the count of differing names and, in the scores, the two GDT superpositions of 108
    # bytes each, as the scores' own layout 2 does).
    ubi, hsy = originals["comparison"], originals["comparison, scores"]
    _, data = ubi.__getstate__()
    _, other = hsy.__getstate__()
    _, scores_3hsy = hsy.scores.__getstate__()
    _, scores_1ubi = originals["scores"].__getstate__()
    assert other[:-4 - 8 - hsy.length1].endswith(scores_3hsy)
    scores_3hsy, scores_1ubi = scores_3hsy[:-216], scores_1ubi[:-216]
    data = data[:-4 - 8 - ubi.length1]
    with_scores = lambda scores: (3, data[:-4] + (1).to_bytes(4, "little") + scores)  # noqa: E731
    c = cafit.Comparison.__new__(cafit.Comparison)
    c.__setstate__(with_scores(scores_1ubi))
    assert_same(originals["scores"], c.scores, latest=False)
    with pytest.raises(ValueError, match="not a pickled cafit.Comparison state"):
        cafit.Comparison.__new__(cafit.Comparison).__setstate__(with_scores(scores_3hsy))


@pytest.mark.parametrize("cls,state", [
    (cafit.Trace, (1, b"junk")),
    (cafit.Trace, (3, b"")),  # a layout this version does not know
    (cafit.Fit, (1, b"")),
    (cafit.Comparison, (1, pickle.dumps(None))),
    (cafit.Comparison, (6, b"")),  # a layout this version does not know
    (cafit.Scores, (1, b"")),
    (cafit.Scores, (3, b"")),  # a layout this version does not know
    (cafit.Model, (1, b"\0\0")),
    (cafit.SequenceAlignment, (0, b"")),
    (cafit.PairwiseMatrix, (1, b"\1" + b"\0" * 11 + b"\0" * 16)),  # 1 rmsd cell, no others
])
def test_a_state_that_is_no_pickle_of_the_type_is_a_value_error(cls, state):
    obj = cls.__new__(cls)
    with pytest.raises(ValueError, match=f"not a pickled cafit.{cls.__name__} state"):
        obj.__setstate__(state)


def test_a_state_with_bytes_added_or_cut_is_refused(originals):
    for original in originals.values():
        version, data = original.__getstate__()
        for damaged in (data + b"\0", data[:-1]):
            with pytest.raises(ValueError):
                type(original).__new__(type(original)).__setstate__((version, damaged))
