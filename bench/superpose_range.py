#!/usr/bin/env python3
# Measures where cafit.superpose is right: against an SVD solution over scales, offsets, point
# counts and weights.
"""Usage: superpose_range.py [--quick]

Run with the Python that has cafit installed (scripts/test-python.sh makes build-python/venv).
Each case is a point set x (a real C-alpha trace or a random cloud, scaled to an RMS distance
10^k from its centroid, k = -30..30, and moved away from the origin by r times that distance)
and y, the same set rotated and moved, with or without noise, with weights of 1 or random.
The reference is computed independently: centroids and centred coordinates in long double,
each set scaled to unit size before the correlation matrix and NumPy's SVD (so that no scale
can under- or overflow it), the residual summed in long double for the SVD's rotation.

A call that raises ValueError counts as refused; any other result is compared with the
reference. Prints Markdown: per point set, the cases taken and refused, the worst errors of
the results given, and how many results with status 0 broke the accuracy the package
documents (rotation within 1e-9 in every element, residual within 1e-6 of the summed spreads,
translation within 1e-9 of the centroids' size plus the spread). Run it with a package built
before the range check to see where the library's own answers go wrong.
"""
import argparse
import math
import pathlib

import numpy as np

import cafit

ROOT = pathlib.Path(__file__).resolve().parents[1]
ROTATION_BOUND = 1e-9
RESIDUAL_BOUND = 1e-6
TRANSLATION_BOUND = 1e-9


def random_rotation(rng):
    a, b, c, d = rng.normal(size=4) / 1.0
    n = math.sqrt(a * a + b * b + c * c + d * d)
    a, b, c, d = a / n, b / n, c / n, d / n
    return np.array([
        [a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)],
        [2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)],
        [2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d]])


def reference(x, y, w):
    """The best motion by SVD, and the two sets' weighted spreads, computed independently."""
    L = np.longdouble
    xl, yl, wl = x.astype(L), y.astype(L), w.astype(L)[:, None]
    wsum = wl.sum()
    xm, ym = (wl * xl).sum(0) / wsum, (wl * yl).sum(0) / wsum
    dx, dy = xl - xm, yl - ym
    sx, sy = (wl * dx * dx).sum(), (wl * dy * dy).sum()
    a = (dx / np.sqrt(sx / wsum)).astype(float)
    b = (dy / np.sqrt(sy / wsum)).astype(float)
    u, _, vt = np.linalg.svd((w[:, None] * b).T @ a)
    d = np.sign(np.linalg.det(u @ vt))
    rotation = u @ np.diag([1.0, 1.0, d]) @ vt
    translation = ym - rotation.astype(L) @ xm
    residual = (wl * (dx @ rotation.T.astype(L) - dy) ** 2).sum()
    size = float(np.abs(xm).max() + np.abs(ym).max() + np.sqrt((sx + sy) / wsum))
    return rotation, translation.astype(float), float(residual), float(sx), float(sy), size


def shapes(rng, quick):
    ubi = cafit.read_trace(ROOT / "examples" / "1ubi.pdb").coordinates.astype(float)
    yield "1UBI C-alpha", ubi
    counts = (3, 10, 1000) if quick else (3, 4, 10, 100, 1000, 100000)
    for n in counts:
        yield f"random, {n}", rng.normal(size=(n, 3))
    flat = rng.normal(size=(50, 3))
    flat[:, 2] = 0.0
    yield "planar, 50", flat


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer point sets and scales")
    args = parser.parse_args()
    rng = np.random.default_rng(2024)
    exponents = range(-30, 31, 3 if args.quick else 1)
    offsets = (0.0, 1e4, 1e8, 1e9, 1e10, 1e12)
    print("| point set | cases | refused | worst rotation error | worst residual error "
          "| worst translation error | status 0 beyond the bounds | RMS spreads given right |")
    print("|---|---:|---:|---:|---:|---:|---:|---|")
    # Per offset, at spreads well inside the range: results given, worst rotation error.
    by_offset = {r: [0, 0.0] for r in offsets}
    for name, shape in shapes(rng, args.quick):
        shape = shape - shape.mean(0)
        shape /= math.sqrt((shape ** 2).sum(1).mean())
        n = len(shape)
        cases = refused = beyond = 0
        worst = [0.0, 0.0, 0.0]
        taken = []
        for noise in (0.0, 0.3):
            moved = shape @ random_rotation(rng).T + noise * rng.normal(size=shape.shape)
            direction = rng.normal(size=3)
            direction /= np.linalg.norm(direction)
            for weights in (np.ones(n), rng.uniform(0.01, 1.0, n)):
                for k in exponents:
                    scale = 10.0 ** k
                    for r in offsets:
                        x = shape * scale + r * scale * direction
                        y = moved * scale - r * scale * direction[::-1]
                        cases += 1
                        try:
                            fit = cafit.superpose(x, y, weights)
                        except ValueError:
                            refused += 1
                            continue
                        rotation, translation, residual, sx, sy, size = reference(x, y, weights)
                        errors = (float(np.abs(fit.rotation - rotation).max()),
                                  abs(fit.residual - residual) / (sx + sy),
                                  float(np.abs(fit.translation - translation).max()) / size)
                        if not all(math.isfinite(e) for e in errors):
                            errors = (math.inf,) * 3
                        worst = [max(a, b) for a, b in zip(worst, errors)]
                        if abs(k) <= 6:
                            by_offset[r][0] += 1
                            by_offset[r][1] = max(by_offset[r][1], errors[0])
                        right = (errors[0] <= ROTATION_BOUND and errors[1] <= RESIDUAL_BOUND
                                 and errors[2] <= TRANSLATION_BOUND)
                        if fit.status == 0 and not right:
                            beyond += 1
                        if right and r == 0.0 and noise == 0.0 and weights[0] == 1.0:
                            taken.append(k)
        span = f"1e{min(taken)} to 1e{max(taken)}" if taken else "none"
        print(f"| {name} | {cases} | {refused} | {worst[0]:.1e} | {worst[1]:.1e} | {worst[2]:.1e} "
              f"| {beyond} | {span} |")
    print()
    print("| offset / spread (RMS spreads 1e-6 to 1e6) | results given | worst rotation error "
          "among them |")
    print("|---:|---:|---:|")
    for r, (given, e) in by_offset.items():
        print(f"| {r:g} | {given} | {f'{e:.1e}' if given else '-'} |")


if __name__ == "__main__":
    main()
