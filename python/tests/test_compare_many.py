"""compare_many: the same results as compare, one by one, on any number of threads, without
holding the GIL."""
import sys
import threading

import numpy as np
import pytest

import cafit
from conftest import EXAMPLES


@pytest.fixture(scope="module")
def mixed_models(nmr_models, tmp_path_factory):
    """The 116 NMR models with failing ones among them, and a Trace, in a fixed order."""
    d = tmp_path_factory.mktemp("bad")
    bad_field = d / "bad_field.pdb"
    bad_field.write_text("ATOM      2  CA  MET A   x      26.381  25.361   2.894\n")
    models = [str(p) for p in nmr_models]
    models.insert(3, str(d / "missing.pdb"))
    models.insert(50, str(bad_field))
    models.insert(80, str(d))  # a directory
    models.append(cafit.read_trace(EXAMPLES / "1ubi.pdb"))
    models.append(str(EXAMPLES / "1ubi.pdb"))
    return models


def assert_same(result, expected):
    assert type(result) is type(expected)
    if isinstance(expected, cafit.Error):
        assert (result.place, result.message, result.filename) == \
            (expected.place, expected.message, expected.filename)
        return
    assert result.report() == expected.report()
    for name in ("rotation", "translation", "pairs", "displacements"):
        assert getattr(result, name).tobytes() == getattr(expected, name).tobytes()


def serial(models, reference):
    out = []
    for m in models:
        try:
            out.append(cafit.compare(m, reference))
        except cafit.Error as e:
            out.append(e)
    return out


@pytest.mark.parametrize("threads", [1, 2, 8, None])
def test_threads_give_the_serial_results_in_order(mixed_models, nmr_models, threads):
    reference = str(nmr_models[0])
    expected = serial(mixed_models, reference)
    assert sum(isinstance(e, cafit.Error) for e in expected) == 3
    for ref in (reference, cafit.read_trace(reference)):
        results = cafit.compare_many(mixed_models, ref, threads=threads)
        assert len(results) == len(expected)
        for r, e in zip(results, expected):
            assert_same(r, e)
    assert isinstance(results[3], cafit.FileNotFound) and isinstance(results[80], IsADirectoryError)
    assert isinstance(results[50], cafit.ContentError)


def test_arguments(nmr_models):
    assert cafit.compare_many([], nmr_models[0]) == []
    assert len(cafit.compare_many(iter(nmr_models[:3]), nmr_models[0], threads=2)) == 3
    with pytest.raises(ValueError, match="threads must be at least 1, not 0"):
        cafit.compare_many(nmr_models[:2], nmr_models[0], threads=0)
    with pytest.raises(TypeError, match="threads must be an int"):
        cafit.compare_many(nmr_models[:2], nmr_models[0], threads=1.5)
    # The reference is everyone's: when it cannot be read, the call raises.
    with pytest.raises(cafit.FileNotFound):
        cafit.compare_many(nmr_models[:2], "missing.pdb")
    # A model that is neither a path nor a Trace is the caller's mistake, not a failed model.
    with pytest.raises(TypeError):
        cafit.compare_many([nmr_models[0], 3.5], nmr_models[0])


def test_another_python_thread_runs_meanwhile(nmr_models):
    # The call runs in a worker thread that marks, through a profile hook, when it enters and
    # leaves compare_many. With a switch interval far longer than the test, the interpreter
    # never takes the GIL from a thread that holds it: the main thread can only count while
    # the worker is inside the call if the call itself let the GIL go.
    models = nmr_models * 40
    state = {"inside": False}
    finished = threading.Event()
    results = []

    def profile(frame, event, arg):
        if arg is cafit.compare_many:
            if event == "c_call":
                state["inside"] = True
            elif event in ("c_return", "c_exception"):
                state["inside"] = False

    def worker():
        sys.setprofile(profile)
        try:
            results.append(cafit.compare_many(models, nmr_models[0], threads=1))
        finally:
            sys.setprofile(None)
            finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        thread = threading.Thread(target=worker)
        thread.start()
        counted_inside = 0
        while not finished.is_set():
            if state["inside"]:
                counted_inside += 1
            finished.wait(0.0005)
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert counted_inside > 0
    assert len(results[0]) == len(models)


def test_callers_floating_point_mode_is_kept(nmr_models, capfd):
    # cafit computes with subnormals flushed to zero; the interpreter's thread must get its
    # own mode back from every call.
    tiny = np.float64(5e-324)
    calls = [
        lambda: cafit.read_trace(nmr_models[0]),
        lambda: cafit.compare(nmr_models[0], nmr_models[1]),
        lambda: cafit.compare_many(nmr_models[:4], nmr_models[0], threads=2),
        lambda: cafit.superpose(np.eye(3), np.eye(3)),
        lambda: cafit.distance_rmsd(np.eye(3), np.eye(3)),
    ]
    for call in calls:
        call()
        assert tiny + tiny == np.float64(1e-323)
