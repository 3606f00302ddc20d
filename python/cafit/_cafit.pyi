"""Type stubs of the compiled part of cafit."""
import os
from typing import Iterable, List, Optional, Union

import numpy as np
import numpy.typing as npt

from ._errors import Error

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Structure = Union[_Path, "Trace"]

max_residues: int

class Trace:
    """The C-alpha trace of one structure file, as cafit reads it. Can be pickled and copied."""
    @property
    def name(self) -> str: ...
    @property
    def numbers(self) -> npt.NDArray[np.int32]: ...
    @property
    def names(self) -> List[str]: ...
    @property
    def coordinates(self) -> npt.NDArray[np.float32]: ...
    def __len__(self) -> int: ...

class Fit:
    """A rigid motion: a point p goes to rotation @ p + translation. Can be pickled and copied."""
    @property
    def rotation(self) -> npt.NDArray[np.float64]: ...
    @property
    def translation(self) -> npt.NDArray[np.float64]: ...
    @property
    def residual(self) -> float: ...
    @property
    def status(self) -> int: ...

class Comparison:
    """One comparison of two structures as cafit makes it. Can be pickled and copied: the copy
    gives the same arrays and texts to the last bit."""
    @property
    def length1(self) -> int: ...
    @property
    def length2(self) -> int: ...
    @property
    def common(self) -> int: ...
    @property
    def rmsd(self) -> float: ...
    @property
    def distance_rmsd(self) -> float: ...
    @property
    def rotation(self) -> npt.NDArray[np.float64]: ...
    @property
    def translation(self) -> npt.NDArray[np.float64]: ...
    @property
    def pairs(self) -> npt.NDArray[np.int32]: ...
    @property
    def displacements(self) -> npt.NDArray[np.float32]: ...
    def report(self) -> str: ...
    def displacement_file(self) -> str: ...

def read_trace(path: _Path) -> Trace:
    """The trace of a structure file (empty when it has no C-alpha atom). ValueError for a
    path with a NUL character."""
def compare(a: _Structure, b: _Structure) -> Comparison:
    """Compares a with b as `cafit a b` does. cafit.ContentError "no C-alpha atom in 'NAME'"
    for a structure without one."""
def compare_many(
    models: Iterable[_Structure], reference: _Structure, threads: Optional[int] = None
) -> List[Union[Comparison, Error]]:
    """compare(model, reference) for every model, in order, on threads; a model's error in its
    place. models must be a collection: one str, bytes or os.PathLike is a TypeError. Raises
    for the reference, for a bad element before any work (TypeError, ValueError), and
    KeyboardInterrupt on Ctrl-C within a fraction of a second."""
def superpose(x: npt.ArrayLike, y: npt.ArrayLike, weights: Optional[npt.ArrayLike] = None) -> Fit:
    """The best rigid motion of x onto y. ValueError outside the range where it is reliable,
    for x and y alike: S = sum(w * |p - centroid|^2) must be 0 or within [1e-20, 1e20], and
    no coordinate (of a point of positive weight) above 1e8 * sqrt(S / sum(w)). Inside it
    the rotation agrees with an SVD solution to 1e-9, the residual to 1e-6 of the two S
    summed; nearly collinear points lose accuracy whatever their scale."""
def distance_rmsd(x: npt.ArrayLike, y: npt.ArrayLike) -> float: ...
