"""Type stubs of the compiled part of cafit."""
import os
from typing import Any, Iterable, List, Literal, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from ._errors import Error

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Structure = Union[_Path, "Trace", "Model", "Structure"]
_Data = Union[bytes, bytearray, memoryview]
_Pairing = Literal["number", "sequence", "identical"]

max_residues: int
gdt_cutoffs: Tuple[float, float, float, float, float]

class Trace:
    """The C-alpha trace of one structure, as cafit reads it, or of arrays of your own. Can be
    pickled and copied."""
    def __init__(
        self,
        coordinates: npt.ArrayLike,
        numbers: Optional[npt.ArrayLike] = None,
        names: Optional[Sequence[str]] = None,
        insertion_codes: Optional[Sequence[str]] = None,
        *,
        name: str = "",
    ) -> None:
        """Residue k at coordinates[k] ((n, 3), kept as float32), numbered numbers[k] (default
        k + 1), named names[k] (1 to 3 characters, default 'UNK'), with insertion code
        insertion_codes[k] (default none). ValueError for what cafit refuses in a file."""
    @property
    def name(self) -> str: ...
    @property
    def numbers(self) -> npt.NDArray[np.int32]: ...
    @property
    def insertion_codes(self) -> List[str]: ...
    @property
    def names(self) -> List[str]: ...
    @property
    def coordinates(self) -> npt.NDArray[np.float32]: ...
    def __len__(self) -> int: ...

class Model:
    """One model of a structure file: its number and its C-alpha trace. Can be pickled and copied."""
    @property
    def number(self) -> int: ...
    @property
    def trace(self) -> Trace: ...

class ModelIterator:
    """The models of one file, read one at a time as the iteration asks for them."""
    def __iter__(self) -> ModelIterator: ...
    def __next__(self) -> Model: ...

class Atom:
    """One atom of a Structure as its record or row gives it (a copy)."""
    @property
    def name(self) -> str: ...
    @property
    def element(self) -> str: ...
    @property
    def altloc(self) -> str: ...
    @property
    def occupancy(self) -> float: ...
    @property
    def b_iso(self) -> float: ...
    @property
    def serial(self) -> int: ...
    @property
    def charge(self) -> int: ...
    @property
    def coordinates(self) -> Tuple[float, float, float]: ...

class ChainResidue:
    """A residue of a Chain: its identity and its atoms (a view of the Structure)."""
    @property
    def name(self) -> str: ...
    @property
    def number(self) -> int: ...
    @property
    def icode(self) -> str: ...
    @property
    def hetero(self) -> bool: ...
    @property
    def subchain(self) -> str: ...
    @property
    def entity(self) -> str: ...
    @property
    def atom_slice(self) -> slice: ...
    @property
    def atoms(self) -> Tuple[Atom, ...]: ...
    def __len__(self) -> int: ...

class Chain:
    """A chain of a StructureModel, its residues and its atoms' fields as read-only arrays
    (a view of the Structure)."""
    @property
    def name(self) -> str: ...
    @property
    def ended_by_ter(self) -> bool: ...
    @property
    def residues(self) -> Tuple[ChainResidue, ...]: ...
    @property
    def coordinates(self) -> npt.NDArray[np.float32]: ...
    @property
    def occupancies(self) -> npt.NDArray[np.float32]: ...
    @property
    def b_factors(self) -> npt.NDArray[np.float32]: ...
    @property
    def serials(self) -> npt.NDArray[np.int32]: ...
    @property
    def charges(self) -> npt.NDArray[np.int8]: ...
    @property
    def atom_names(self) -> List[str]: ...
    @property
    def elements(self) -> List[str]: ...
    @property
    def altlocs(self) -> List[str]: ...
    def __len__(self) -> int: ...

class StructureModel:
    """One model of a Structure (a view of it)."""
    @property
    def number(self) -> int: ...
    @property
    def chains(self) -> Tuple[Chain, ...]: ...
    def __len__(self) -> int: ...

class Structure:
    """A structure read whole, or taken in from gemmi, MDAnalysis or Biotite: every model,
    chain, residue and atom, never changed. Can be pickled and copied."""
    @property
    def name(self) -> str: ...
    @property
    def format(self) -> Literal["pdb", "mmcif"]: ...
    @property
    def models(self) -> Tuple[StructureModel, ...]: ...
    def __len__(self) -> int: ...
    def trace(self, chain: Optional[str] = None, model: Optional[int] = None) -> Trace:
        """read_trace(path, chain=chain, model=model) of the file it was read from."""
    def moved(self, fit: Union["Fit", "Comparison"]) -> Structure:
        """A copy with every atom moved by the fit (a Comparison's own fit)."""
    def write(self, path: _Path) -> None:
        """Writes it as the name tells: .pdb, .ent, .cif, .mmcif, each optionally .gz."""
    @staticmethod
    def from_gemmi(structure: Any) -> Structure:
        """A Structure of a gemmi.Structure, every model."""
    @staticmethod
    def from_mdanalysis(atoms: Any) -> Structure:
        """A Structure of an MDAnalysis AtomGroup or Universe at its current frame."""
    @staticmethod
    def from_biotite(array: Any, name: str = "<Biotite>") -> Structure:
        """A Structure of a Biotite AtomArray or AtomArrayStack."""
    @staticmethod
    def _from_columns(name: str, format: str, columns: Any) -> Structure: ...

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

class SequenceAlignment:
    """The global alignment of two residue sequences that sequence pairing pairs by. Can be
    pickled and copied."""
    @property
    def sequence1(self) -> str: ...
    @property
    def sequence2(self) -> str: ...
    @property
    def score(self) -> int: ...
    @property
    def aligned(self) -> int: ...
    @property
    def identical(self) -> int: ...
    @property
    def identity(self) -> float: ...

class Scores:
    """The model-quality scores of a comparison (compare(..., scores=True)): structure 1 the
    model, structure 2 the reference. Can be pickled and copied."""
    @property
    def normalise_length(self) -> int: ...
    @property
    def d0(self) -> float: ...
    @property
    def tm_score(self) -> float: ...
    @property
    def superposition(self) -> Fit: ...
    @property
    def maxsub(self) -> float: ...
    @property
    def maxsub_superposition(self) -> Fit: ...
    @property
    def gdt_p(self) -> npt.NDArray[np.float64]: ...
    @property
    def gdt_superpositions(self) -> Tuple[Fit, Fit, Fit, Fit, Fit]: ...
    @property
    def gdt_ts(self) -> float: ...
    @property
    def gdt_ha(self) -> float: ...
    @property
    def lddt(self) -> float: ...
    @property
    def lddt_conserved(self) -> int: ...
    @property
    def lddt_checked(self) -> int: ...
    @property
    def lddt_per_residue(self) -> npt.NDArray[np.float64]: ...
    @property
    def gdt_ts_superposition(self) -> Fit: ...
    @property
    def gdt_ha_superposition(self) -> Fit: ...
    def superposition_by(self, score: Literal["tm", "maxsub", "gdt_ts", "gdt_ha"]) -> Fit:
        """The superposition of a score by name, as `cafit --superposed-by SCORE` takes it."""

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
    @property
    def alignment(self) -> Optional[SequenceAlignment]: ...
    @property
    def differing_names(self) -> int: ...
    @property
    def numbering_hint(self) -> Optional[str]:
        """One line where pairing by number pairs residues whose names differ in more than
        one pair in ten (10 pairs or more): the structures may be numbered differently."""
    @property
    def scores(self) -> Optional[Scores]: ...
    def report(self) -> str: ...
    def displacement_file(self) -> str: ...

class PairwiseMatrix:
    """Every pair of n structures compared: (n, n) read-only arrays, cell (i, j) and (j, i)
    both compare(s_i, s_j) for i <= j. Can be pickled and copied."""
    @property
    def rmsd(self) -> npt.NDArray[np.float32]: ...
    @property
    def distance_rmsd(self) -> npt.NDArray[np.float32]: ...
    @property
    def common(self) -> npt.NDArray[np.int32]: ...
    def __len__(self) -> int: ...

class ComplexChain:
    """One chain of a complex as compare_complexes takes it. Can be pickled and copied."""
    @property
    def name(self) -> str: ...
    @property
    def chain(self) -> int: ...
    @property
    def kind(self) -> Literal["protein", "nucleic_acid"]: ...
    @property
    def sequence(self) -> str: ...
    @property
    def residues(self) -> npt.NDArray[np.int32]: ...
    @property
    def trace_length(self) -> int: ...

class MappedChain:
    """One model chain mapped onto one reference chain, with its residue pairs. Can be pickled
    and copied."""
    @property
    def model(self) -> str: ...
    @property
    def reference(self) -> str: ...
    @property
    def model_chain(self) -> int: ...
    @property
    def reference_chain(self) -> int: ...
    @property
    def pairs(self) -> npt.NDArray[np.int32]: ...
    @property
    def aligned(self) -> npt.NDArray[np.int32]: ...

class InterfaceScores:
    """One interface of the reference (two chains in contact, both mapped) with its DockQ
    scores. Can be pickled and copied."""
    @property
    def reference_chains(self) -> Tuple[str, str]: ...
    @property
    def model_chains(self) -> Tuple[str, str]: ...
    @property
    def receptor(self) -> str: ...
    @property
    def reference_contacts(self) -> int: ...
    @property
    def model_contacts(self) -> int: ...
    @property
    def shared_contacts(self) -> int: ...
    @property
    def nonnative_contacts(self) -> int: ...
    @property
    def interface_residues(self) -> int: ...
    @property
    def fnat(self) -> float: ...
    @property
    def fnonnat(self) -> float: ...
    @property
    def f1(self) -> float: ...
    @property
    def irmsd(self) -> float: ...
    @property
    def lrmsd(self) -> float: ...
    @property
    def clashes(self) -> int: ...
    @property
    def dockq(self) -> float: ...
    @property
    def quality(self) -> Literal["incorrect", "acceptable", "medium", "high"]: ...

class AtomLddt:
    """An lDDT over all atoms: conserved / checked distances. Can be pickled and copied."""
    @property
    def score(self) -> float: ...
    @property
    def conserved(self) -> int: ...
    @property
    def checked(self) -> int: ...

class StereoChecks:
    """What the stereochemical checks found in a model chain. Can be pickled and copied."""
    @property
    def bonds_checked(self) -> int: ...
    @property
    def bonds_failed(self) -> int: ...
    @property
    def angles_checked(self) -> int: ...
    @property
    def angles_failed(self) -> int: ...
    @property
    def clashes(self) -> int: ...
    @property
    def side_chains_removed(self) -> int: ...
    @property
    def residues_removed(self) -> int: ...

class ChainScores:
    """One mapped chain scored in its own superposition. Can be pickled and copied."""
    @property
    def model(self) -> str: ...
    @property
    def reference(self) -> str: ...
    @property
    def pairs(self) -> int: ...
    @property
    def rmsd(self) -> float: ...
    @property
    def rmsd_fit(self) -> Fit: ...
    @property
    def scores(self) -> Scores: ...
    @property
    def atom_lddt(self) -> Optional[AtomLddt]: ...
    @property
    def checked_atom_lddt(self) -> Optional[AtomLddt]: ...
    @property
    def stereo(self) -> Optional[StereoChecks]: ...

class AssemblyScores:
    """All mapped chains superposed at once. Can be pickled and copied."""
    @property
    def pairs(self) -> int: ...
    @property
    def model_length(self) -> int: ...
    @property
    def reference_length(self) -> int: ...
    @property
    def rmsd(self) -> float: ...
    @property
    def rmsd_fit(self) -> Fit: ...
    @property
    def distance_rmsd(self) -> Optional[float]: ...
    @property
    def tm_score(self) -> float: ...
    @property
    def d0(self) -> float: ...
    @property
    def superposition(self) -> Fit: ...

class QsScores:
    """The QS-score of the mapped complex. Can be pickled and copied."""
    @property
    def global_score(self) -> float: ...
    @property
    def best_score(self) -> float: ...
    @property
    def shared_contacts(self) -> int: ...
    @property
    def model_contacts(self) -> int: ...
    @property
    def reference_contacts(self) -> int: ...

class ComplexLddt:
    """The lDDT of the whole complex (oligomeric) and the weighted lDDT. Can be pickled and
    copied."""
    @property
    def oligomeric(self) -> float: ...
    @property
    def weighted(self) -> float: ...
    @property
    def conserved(self) -> int: ...
    @property
    def checked(self) -> int: ...
    @property
    def penalty(self) -> float: ...

class ComplexComparison:
    """A model complex compared with a reference complex as `cafit --complex` compares them.
    Can be pickled and copied: the copy gives the same values and texts to the last bit."""
    @property
    def model_chains(self) -> Tuple[ComplexChain, ...]: ...
    @property
    def reference_chains(self) -> Tuple[ComplexChain, ...]: ...
    @property
    def mapping(self) -> Tuple[MappedChain, ...]: ...
    @property
    def mapping_text(self) -> str: ...
    @property
    def method(self) -> Literal["given", "exhaustive", "heuristic"]: ...
    @property
    def mappings_examined(self) -> int: ...
    @property
    def unmapped_model_chains(self) -> Tuple[str, ...]: ...
    @property
    def unmapped_reference_chains(self) -> Tuple[str, ...]: ...
    @property
    def assembly(self) -> Optional[AssemblyScores]: ...
    @property
    def chains(self) -> Tuple[ChainScores, ...]: ...
    @property
    def interfaces(self) -> Tuple[InterfaceScores, ...]: ...
    @property
    def interfaces_not_mapped(self) -> int: ...
    @property
    def dockq(self) -> Optional[float]: ...
    @property
    def quality(self) -> Optional[Literal["incorrect", "acceptable", "medium", "high"]]: ...
    @property
    def mapping_total(self) -> float: ...
    @property
    def qs(self) -> Optional[QsScores]: ...
    @property
    def lddt(self) -> Optional[ComplexLddt]: ...
    def report(self) -> str:
        """The exact text `cafit --complex MODEL REFERENCE` prints."""
    def json(self) -> str:
        """The exact text `cafit --complex --json MODEL REFERENCE` prints."""

def read_trace(
    path: Optional[_Path] = None,
    *,
    data: Optional[_Data] = None,
    name: Optional[_Path] = None,
    chain: Optional[str] = None,
    model: Optional[int] = None,
) -> Trace:
    """The trace of a structure file, or of its content given as data= (empty when it has no
    C-alpha atom), of the chain and model chosen. ValueError for a path with a NUL
    character or a line end (content: give it as data=)."""
def read_structure(
    path: Optional[_Path] = None,
    *,
    data: Optional[_Data] = None,
    name: Optional[_Path] = None,
    chain: Optional[str] = None,
    model: Optional[int] = None,
) -> Structure:
    """Every model, chain, residue and atom of a structure file or of its content."""
def write_superposed(input: _Path, fit: Union[Fit, Comparison], output: _Path) -> None:
    """The file at input, whole, moved by the fit, written to output as its name tells."""
def iter_models(
    path: Optional[_Path] = None, *, data: Optional[_Data] = None, name: Optional[_Path] = None
) -> ModelIterator:
    """The models of a structure file, one at a time, read as the iteration goes."""
def read_models(
    path: Optional[_Path] = None, *, data: Optional[_Data] = None, name: Optional[_Path] = None
) -> List[Model]:
    """Every model of a structure file, in file order."""
@overload
def compare(
    model: _Structure,
    reference: _Structure,
    *,
    pair: _Pairing = "number",
    gap_open: int = -10,
    gap_extend: int = -1,
    scores: bool = False,
    d0: Optional[float] = None,
    normalise_length: Optional[int] = None,
    model_chain: Optional[str] = None,
    model_model: Optional[int] = None,
    reference_chain: Optional[str] = None,
    reference_model: Optional[int] = None,
) -> Comparison:
    """Compares the model with the reference as `cafit MODEL REFERENCE --pair PAIR` does, the
    model fitted onto the reference; scores=True adds its Scores (`--scores`), d0 and
    normalise_length as given. cafit.ContentError "no C-alpha atom in 'NAME'" for a structure
    without one, and with scores=True "no residue in common" when nothing pairs."""
@overload
def compare(
    *,
    a: _Structure,
    b: _Structure,
    pair: _Pairing = "number",
    gap_open: int = -10,
    gap_extend: int = -1,
    scores: bool = False,
    d0: Optional[float] = None,
    normalise_length: Optional[int] = None,
    model_chain: Optional[str] = None,
    model_model: Optional[int] = None,
    reference_chain: Optional[str] = None,
    reference_model: Optional[int] = None,
) -> Comparison:
    """The same under the names of earlier versions: a the model, b the reference."""
def compare_many(
    models: Iterable[_Structure],
    reference: _Structure,
    threads: Optional[int] = None,
    *,
    pair: _Pairing = "number",
    gap_open: int = -10,
    gap_extend: int = -1,
    scores: bool = False,
    d0: Optional[float] = None,
    normalise_length: Optional[int] = None,
    model_chain: Optional[str] = None,
    model_model: Optional[int] = None,
    reference_chain: Optional[str] = None,
    reference_model: Optional[int] = None,
) -> List[Union[Comparison, Error]]:
    """compare(model, reference, pair=..., scores=...) for every model, in order, on threads
    (the scores too); a model's error in its place. models must be a collection: one str, bytes or os.PathLike is a
    TypeError. Raises for the reference, for a bad element before any work (TypeError,
    ValueError), and KeyboardInterrupt on Ctrl-C within a fraction of a second."""
def compare_all(
    structures: Iterable[_Structure],
    threads: Optional[int] = None,
    *,
    pair: _Pairing = "number",
    gap_open: int = -10,
    gap_extend: int = -1,
    chain: Optional[str] = None,
    model: Optional[int] = None,
) -> PairwiseMatrix:
    """Every pair of the structures compared once, the earlier fitted onto the later, on
    threads. Raises cafit.Error for the first structure that cannot be read or has no C-alpha
    atom, and KeyboardInterrupt on Ctrl-C within a fraction of a second."""
def superpose(x: npt.ArrayLike, y: npt.ArrayLike, weights: Optional[npt.ArrayLike] = None) -> Fit:
    """The best rigid motion of x onto y. ValueError outside the range where it is reliable,
    for x and y alike: S = sum(w * |p - centroid|^2) must be 0 or within [1e-20, 1e20], and
    no coordinate (of a point of positive weight) above 1e8 * sqrt(S / sum(w)). Inside it
    the rotation agrees with an SVD solution to 1e-9, the residual to 1e-6 of the two S
    summed; nearly collinear points lose accuracy whatever their scale. Where the best
    rotation is not unique (two points; all of a set on a line or at one or two places),
    the residual is the returned motion's, summed over the moved points."""
def distance_rmsd(x: npt.ArrayLike, y: npt.ArrayLike) -> float: ...

def compare_complexes(
    model: Optional[Union[_Path, Structure]] = None,
    reference: Optional[Union[_Path, Structure]] = None,
    *,
    model_data: Optional[_Data] = None,
    reference_data: Optional[_Data] = None,
    model_name: Optional[_Path] = None,
    reference_name: Optional[_Path] = None,
    model_model: Optional[int] = None,
    reference_model: Optional[int] = None,
    model_chains: Optional[Union[str, Sequence[str]]] = None,
    reference_chains: Optional[Union[str, Sequence[str]]] = None,
    mapping: Optional[str] = None,
    allowed_mismatches: int = 0,
    pair: Literal["sequence", "identical", "number", "structure"] = "sequence",
    capri_peptide: bool = False,
    mapping_by: Literal["dockq", "rmsd"] = "dockq",
    stereo_parameters: Optional[_Path] = None,
) -> ComplexComparison:
    """Compares a model complex with a reference complex as `cafit --complex MODEL REFERENCE`
    does: the chain mapping, each chain's and interface's scores, the assembly's, the QS-score
    and the lDDTs."""
