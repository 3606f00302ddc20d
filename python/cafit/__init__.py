"""cafit: C-alpha superposition of two protein structures, with the cafit program's exact numbers.

>>> import cafit
>>> c = cafit.compare("1ubi.pdb", "2k39_model1.pdb")
>>> c.common, c.rmsd
(76, 2.832120656967163)
>>> print(c.report(), end="")   # what `cafit 1ubi.pdb 2k39_model1.pdb` prints

read_trace() reads a structure's C-alpha trace, iter_models() and read_models() every model
of a file; compare() pairs two structures (by residue number, or by their sequences' alignment
with pair="sequence"), fits and measures them, and with scores=True gives the model-quality
scores (TM-score, MaxSub, GDT, C-alpha lDDT); compare_many() compares many models with one
reference and compare_all() every pair of a set, on threads; superpose() and distance_rmsd()
work on coordinate arrays of your own. Failures raise cafit.Error: a FileError (an OSError)
or a ContentError (a ValueError).
"""

from ._errors import (
    ContentError,
    Error,
    FileError,
    FileNotFound,
    IsADirectory,
    NotADirectory,
    PermissionDenied,
)
from ._cafit import (
    Comparison,
    Fit,
    Model,
    ModelIterator,
    PairwiseMatrix,
    Scores,
    SequenceAlignment,
    Trace,
    compare,
    compare_all,
    compare_many,
    distance_rmsd,
    gdt_cutoffs,
    iter_models,
    max_residues,
    read_models,
    read_trace,
    superpose,
)

__version__ = "1.2.0"

# Everything public is shown as cafit.NAME, where users find it.
for _cls in (Comparison, Fit, Model, ModelIterator, PairwiseMatrix, Scores, SequenceAlignment, Trace,
             Error, FileError, FileNotFound, PermissionDenied, IsADirectory, NotADirectory,
             ContentError):
    _cls.__module__ = "cafit"
del _cls

__all__ = [
    "Comparison",
    "ContentError",
    "Error",
    "FileError",
    "FileNotFound",
    "Fit",
    "IsADirectory",
    "Model",
    "ModelIterator",
    "NotADirectory",
    "PairwiseMatrix",
    "PermissionDenied",
    "Scores",
    "SequenceAlignment",
    "Trace",
    "compare",
    "compare_all",
    "compare_many",
    "distance_rmsd",
    "gdt_cutoffs",
    "iter_models",
    "max_residues",
    "read_models",
    "read_trace",
    "superpose",
]
