# Shared by the Python peers: pairing by residue number and the distance RMSD with numpy.
import numpy as np


def pair_by_number(trace1, trace2):
    """trace: list of (residue number, (x, y, z)). Each residue of trace 1, in order, pairs
    with the first residue of trace 2 that has its number. Returns two n x 3 arrays."""
    first = {}
    for number, xyz in trace2:
        first.setdefault(number, xyz)
    a, b = [], []
    for number, xyz in trace1:
        if number in first:
            a.append(xyz)
            b.append(first[number])
    return np.array(a, dtype=np.float64).reshape(-1, 3), np.array(b, dtype=np.float64).reshape(-1, 3)


def distance_rmsd(a, b, rows=256):
    """Root mean square over all point pairs i < j of |a_i - a_j| - |b_i - b_j|, in blocks
    of rows so that 3000 points need no 3000 x 3000 x 3 temporary."""
    n = len(a)
    if n < 2:
        return float("nan")
    total = 0.0
    for start in range(0, n, rows):
        stop = min(n, start + rows)
        da = np.sqrt(((a[start:stop, None, :] - a[None, :, :]) ** 2).sum(axis=2))
        db = np.sqrt(((b[start:stop, None, :] - b[None, :, :]) ** 2).sum(axis=2))
        d = da - db
        # Only j > i: the upper triangle of this block of rows.
        mask = np.arange(n)[None, :] > np.arange(start, stop)[:, None]
        total += float((d[mask] ** 2).sum())
    return float(np.sqrt(2.0 * total / (n * (n - 1))))


def report(n1, n2, n, rmsd, drmsd):
    print("lengths %d %d pairs %d rmsd %.3f distance-rmsd %.3f" % (n1, n2, n, rmsd, drmsd))
