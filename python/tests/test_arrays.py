"""superpose and distance_rmsd on coordinate arrays of the caller's own."""
import math

import numpy as np
import pytest

import cafit
from conftest import EXAMPLES


@pytest.fixture(scope="module")
def paired():
    """The paired C-alpha coordinates of 1UBI and 2K39 model 1 (float64, C order), and the
    comparison cafit makes of the two files."""
    t1 = cafit.read_trace(EXAMPLES / "1ubi.pdb")
    t2 = cafit.read_trace(EXAMPLES / "2k39_model1.pdb")
    c = cafit.compare(t1, t2)
    x = np.ascontiguousarray(t1.coordinates[c.pairs[:, 0]], dtype=np.float64)
    y = np.ascontiguousarray(t2.coordinates[c.pairs[:, 1]], dtype=np.float64)
    return x, y, c


def results(x, y, weights=None):
    fit = cafit.superpose(x, y, weights)
    return (fit.rotation.tobytes(), fit.translation.tobytes(), fit.residual, fit.status,
            cafit.distance_rmsd(x, y))


def test_arrays_give_the_comparisons_numbers(paired):
    x, y, c = paired
    fit = cafit.superpose(x, y)
    assert fit.status == 0
    assert fit.rotation.tobytes() == c.rotation.tobytes()
    assert fit.translation.tobytes() == c.translation.tobytes()
    assert float(np.float32(math.sqrt(fit.residual / len(x)))) == c.rmsd
    assert float(np.float32(cafit.distance_rmsd(x, y))) == c.distance_rmsd


def strided(a):
    """The same values as every second row of a larger array."""
    big = np.zeros((2 * len(a), 5))
    big[::2, 1:4] = a
    return big[::2, 1:4]


@pytest.mark.parametrize("convert", [
    lambda a: a.tolist(),
    lambda a: a.astype(np.float32),  # the coordinates are single-precision values
    np.asfortranarray,
    strided,
    lambda a: np.ascontiguousarray(a.T).T,
], ids=["list", "float32", "fortran", "strided", "transposed"])
def test_any_array_like_gives_the_same_bits(paired, convert):
    x, y, _ = paired
    assert results(convert(x), convert(y)) == results(x, y)
    # Weights of 1.0 in the same form (a column of such an array: strided itself).
    w = convert(np.ones((len(x), 3)))
    weights = [row[0] for row in w] if isinstance(w, list) else w[:, 0]
    assert results(convert(x), convert(y), weights) == results(x, y)


def test_a_known_motion_is_found():
    # Three points, then the same after a quarter turn about z and a shift by (1, 2, 3).
    x = [[0, 0, 0], [2, 0, 0], [0, 3, 0]]
    y = [[1, 2, 3], [1, 4, 3], [-2, 2, 3]]
    fit = cafit.superpose(x, y)
    np.testing.assert_allclose(fit.rotation, [[0, -1, 0], [1, 0, 0], [0, 0, 1]], atol=1e-12)
    np.testing.assert_allclose(fit.translation, [1, 2, 3], atol=1e-12)
    assert fit.residual < 1e-12 and fit.status == 0
    assert cafit.distance_rmsd(x, y) == 0.0


def test_edge_counts_and_weights():
    none = cafit.superpose(np.empty((0, 3)), np.empty((0, 3)))
    assert none.status == -1 and none.rotation.tolist() == np.eye(3).tolist()
    assert math.isnan(cafit.distance_rmsd([[1, 2, 3]], [[4, 5, 6]]))
    zero = cafit.superpose([[0, 0, 0], [1, 0, 0]], [[0, 0, 0], [0, 1, 0]], weights=[0, 0])
    assert zero.status == -2


@pytest.mark.parametrize("x,y,weights,message", [
    (np.zeros((4, 2)), np.zeros((4, 2)), None, r"x must have shape \(n, 3\), not \(4, 2\)"),
    (np.zeros(3), np.zeros(3), None, r"not \(3,\)"),
    (np.zeros((4, 3, 1)), np.zeros((4, 3, 1)), None, r"not \(4, 3, 1\)"),
    (np.zeros((4, 3)), np.zeros((5, 3)), None, "as many points: 4 and 5"),
    ([[0, 0, math.nan]], [[0, 0, 0]], None, "x holds a value that is not finite"),
    ([[0, 0, 0]], [[0, math.inf, 0]], None, "y holds a value that is not finite"),
    ([["a", "b", "c"]], [[0, 0, 0]], None, "x must be an array of numbers"),
    (np.zeros((2, 3)), np.zeros((2, 3)), [1, -1], "weights must not be negative"),
    (np.zeros((2, 3)), np.zeros((2, 3)), [1, math.nan], "weights holds a value that is not finite"),
    (np.zeros((2, 3)), np.zeros((2, 3)), [1, 1, 1], r"weights must have shape \(2,\), not \(3,\)"),
])
def test_bad_input_is_a_value_error(x, y, weights, message):
    with pytest.raises(ValueError, match=message):
        cafit.superpose(x, y, weights)
    if weights is None:
        with pytest.raises(ValueError, match=message):
            cafit.distance_rmsd(x, y)
