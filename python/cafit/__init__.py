"""cafit: C-alpha superposition of two protein structures, with the cafit program's exact numbers.

>>> import cafit
>>> c = cafit.compare("1ubi.pdb", "2k39_model1.pdb")
>>> c.common, c.rmsd
(76, 2.832120656967163)
>>> print(c.report(), end="")   # what `cafit 1ubi.pdb 2k39_model1.pdb` prints

read_trace() reads a structure's C-alpha trace (of a chosen chain and model, from a file or
from bytes in memory), iter_models() and read_models() every model of a file,
read_structure() every atom; a Trace can be made of your own arrays, and a Structure of a
gemmi, MDAnalysis or Biotite structure (Structure.from_gemmi() and the like); compare() pairs two structures (by residue number, or by their sequences' alignment
with pair="sequence"), fits and measures them, and with scores=True gives the model-quality
scores (TM-score, MaxSub, GDT, C-alpha lDDT); compare_many() compares many models with one
reference and compare_all() every pair of a set, on threads; compare_complexes() compares two complexes as
`cafit --complex` does (the chain mapping, DockQ of each interface, the QS-score and lDDTs); superpose() and distance_rmsd()
work on coordinate arrays of your own. Structure.moved(fit) moves a structure by a fit,
Structure.write() and write_superposed() write it. Failures raise cafit.Error: a FileError (an OSError)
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
    AssemblyScores,
    Atom,
    AtomLddt,
    Chain,
    ChainResidue,
    ChainScores,
    Comparison,
    ComplexChain,
    ComplexComparison,
    ComplexLddt,
    Fit,
    InterfaceScores,
    MappedChain,
    Model,
    ModelIterator,
    PairwiseMatrix,
    QsScores,
    Scores,
    SequenceAlignment,
    StereoChecks,
    Structure,
    StructureModel,
    Trace,
    compare,
    compare_all,
    compare_complexes,
    compare_many,
    distance_rmsd,
    gdt_cutoffs,
    iter_models,
    max_residues,
    read_models,
    read_structure,
    read_trace,
    superpose,
    write_superposed,
)
from . import _adapters

# The ways in from other packages, as static methods of Structure (the stubs declare them).
for _name in ("from_gemmi", "from_mdanalysis", "from_biotite"):
    setattr(Structure, _name, staticmethod(getattr(_adapters, _name)))
del _name

__version__ = "1.2.0"

# Everything public is shown as cafit.NAME, where users find it.
for _cls in (Atom, Chain, ChainResidue, Comparison, Fit, Model, ModelIterator, PairwiseMatrix,
             Scores, SequenceAlignment, Structure, StructureModel, Trace, AssemblyScores, AtomLddt,
             ChainScores, ComplexChain, ComplexComparison, ComplexLddt, InterfaceScores,
             MappedChain, QsScores, StereoChecks, Error, FileError, FileNotFound, PermissionDenied, IsADirectory, NotADirectory,
             ContentError):
    _cls.__module__ = "cafit"
del _cls

__all__ = [
    "AssemblyScores",
    "Atom",
    "AtomLddt",
    "Chain",
    "ChainResidue",
    "ChainScores",
    "Comparison",
    "ComplexChain",
    "ComplexComparison",
    "ComplexLddt",
    "ContentError",
    "Error",
    "FileError",
    "FileNotFound",
    "Fit",
    "InterfaceScores",
    "IsADirectory",
    "MappedChain",
    "Model",
    "ModelIterator",
    "NotADirectory",
    "PairwiseMatrix",
    "PermissionDenied",
    "QsScores",
    "Scores",
    "SequenceAlignment",
    "StereoChecks",
    "Structure",
    "StructureModel",
    "Trace",
    "compare",
    "compare_all",
    "compare_complexes",
    "compare_many",
    "distance_rmsd",
    "gdt_cutoffs",
    "iter_models",
    "max_residues",
    "read_models",
    "read_structure",
    "read_trace",
    "superpose",
    "write_superposed",
]
