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


def svd_superpose(x, y, w):
    """The best rotation and its residual by NumPy's SVD, centred in long double and scaled to
    unit size first, so that neither rounding nor the scale of the points weighs on it; and
    the two sets' weighted spreads summed."""
    L = np.longdouble
    wl = np.asarray(w, dtype=L)[:, None]
    a = x - (wl * x).sum(0) / wl.sum()
    b = y - (wl * y).sum(0) / wl.sum()
    corr = (wl * b).T @ a
    u, _, vt = np.linalg.svd((corr / np.abs(corr).max()).astype(float))
    rotation = u @ np.diag([1.0, 1.0, np.sign(np.linalg.det(u @ vt))]) @ vt
    residual = (wl * (a @ rotation.T.astype(L) - b) ** 2).sum()
    return rotation, float(residual), float((wl * (a * a + b * b)).sum())


def point_set(n, spread, offset=0.0, seed=0):
    """n random points whose weighted sum of squared distances from their centroid (weights 1)
    is `spread`, moved `offset` times their RMS distance away from the origin; and the same
    turned and moved, with noise."""
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n, 3))
    x -= x.mean(0)
    x *= math.sqrt(spread / (x * x).sum())
    rms = math.sqrt(spread / n)
    turn = np.linalg.qr(rng.normal(size=(3, 3)))[0]
    turn *= np.sign(np.linalg.det(turn))
    y = x @ turn.T + 0.1 * rms * rng.normal(size=(n, 3))
    return x + offset * rms / math.sqrt(3), y - offset * rms / math.sqrt(3)


@pytest.mark.parametrize("n,spread,offset,random_weights", [
    (3, 2e-20, 0, False),
    (3, 0.5e20, 0, False),
    (76, 2e-20, 0.5e8, False),
    (76, 0.5e20, 0.5e8, True),
    (10000, 2e-20, 1e4, True),
    (10000, 0.5e20, 0, False),
    (100, 1.0, 0.5e8, False),
])
def test_inside_the_range_the_documented_accuracy_holds(n, spread, offset, random_weights):
    # The edges of the range: the rotation within 1e-9 of an SVD's in every element, the
    # residual within 1e-6 of the spreads summed, status 0.
    x, y = point_set(n, spread, offset)
    w = np.random.default_rng(1).uniform(0.5, 1.0, n) if random_weights else np.ones(n)
    fit = cafit.superpose(x, y, w if random_weights else None)
    rotation, residual, spreads = svd_superpose(x, y, w)
    assert fit.status == 0
    assert np.abs(fit.rotation - rotation).max() < 1e-9
    assert abs(fit.residual - residual) < 1e-6 * spreads


FAR_POINT = np.vstack([point_set(10, 30.0)[0], [1e200, 0, 0]])

# (x, y, weights, the message). Before the range was checked, the first six gave a wrong
# rotation or residual (rotations off by 0.5 to 1.9 with status 0 or -1, a residual of 0, a
# rotation off by 1e-5); the last three are just outside the bounds, which keep a margin.
OUT_OF_RANGE = [
    (*point_set(10, 1e-27), None, "^x is outside .* centroid is 1e-27, not within"),  # RMS 1e-14
    (*point_set(10, 1e27), None, r"^x is outside .* centroid is 1e\+27, not within"),  # 1e13
    (point_set(10, 1.0)[0], point_set(10, 1e-60)[1], None, r"^y is outside .* is [.0-9]+e-61, "),
    (*point_set(10, 1.0), np.full(10, 1e-30), r"\(scale the coordinates or the weights\)$"),
    (*point_set(100, 1.0, offset=1e13), None, "exceeds 1e\\+08 times the points' RMS distance"),
    (FAR_POINT, FAR_POINT[::-1], [1.0] * 10 + [0.0], "is nan"),  # its square overflows
    (*point_set(10, 0.9e-20), None, "not within \\[1e-20, 1e\\+20\\]"),
    (*point_set(10, 1.1e20), None, "not within \\[1e-20, 1e\\+20\\]"),
    (*point_set(10, 1.0, offset=2e8), None, "exceeds 1e\\+08 times"),
]


@pytest.mark.parametrize("x,y,weights,message", OUT_OF_RANGE)
def test_outside_the_range_is_a_value_error(x, y, weights, message):
    with pytest.raises(ValueError, match=message):
        cafit.superpose(x, y, weights)


def test_sets_the_library_flags_itself_are_not_refused():
    # All points at one place, or weights that sum to nothing: the status says so.
    at_one_place = cafit.superpose(np.full((4, 3), 1e-30), np.eye(4, 3))
    assert at_one_place.status == -1 and at_one_place.residual == 3.0 - 0.75
    assert cafit.superpose(np.eye(3) * 1e300, np.eye(3), weights=[0, 0, 0]).status == -2


def sets_without_a_unique_rotation(count, seed):
    """Small sets whose best rotation is not unique: two points, three to six points on a
    line, or at two places; the other set anywhere."""
    rng = np.random.default_rng(seed)
    for trial in range(count):
        kind = trial % 3
        n = 2 if kind == 0 else int(rng.integers(3, 7))
        x = rng.uniform(-30, 30, (n, 3))
        y = rng.uniform(-30, 30, (n, 3))
        if kind == 1:
            x = x[0] + np.outer(rng.uniform(-2, 2, n), rng.uniform(-8, 8, 3))
        elif kind == 2:
            x[2:] = x[np.arange(2, n) % 2]
        yield x, y


def test_fits_without_a_unique_rotation_give_the_least_residual():
    # Two pairs: the least residual is (d1 - d2)^2 / 2 whatever the directions (the closed
    # form gave 0.0 here); then 150 sets against the SVD.
    x = np.array([[-8.545, 18.654, 26.216], [23.477, -21.406, -13.817]])
    y = np.array([[-11.569, -3.384, 23.056], [23.356, 29.913, -19.731]])
    gap = np.linalg.norm(x[1] - x[0]) - np.linalg.norm(y[1] - y[0])
    assert cafit.superpose(x, y).residual == pytest.approx(gap * gap / 2, rel=1e-12)
    for x, y in sets_without_a_unique_rotation(150, 7):
        fit = cafit.superpose(x, y)
        _, residual, spreads = svd_superpose(x, y, np.ones(len(x)))
        assert abs(fit.residual - residual) <= 1e-12 * spreads, (x, y)
