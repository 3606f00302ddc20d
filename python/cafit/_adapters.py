"""Structures of other packages taken in by their public attributes: gemmi, MDAnalysis, Biotite.

None of the packages is imported here: each adapter reads the attributes of the object it is
given, so that cafit needs none of them installed. Each gathers the atoms column by column, in
order, and hands them to Structure._from_columns, which groups them into models, chains and
residues as a file's records are grouped.
"""
from typing import Any, Dict, List

import numpy as np

from ._cafit import Structure

_Columns = Dict[str, Any]


def _blank_is_space(values: Any) -> List[str]:
    """One-character fields as a file holds them: '' (none) as ' '."""
    return [v if v else " " for v in (str(x) for x in values)]


def from_gemmi(structure: Any) -> Structure:
    """A Structure of a gemmi.Structure: every model, chain, residue and atom, in its order.

    Chains are gemmi's chains; residues gemmi's (het_flag 'H' hetero); coordinates the nearest
    float32 of gemmi's; elements in upper case, as a PDB file writes them. Read from a PDB
    file (input_format Pdb), the structure follows a PDB file's rules, else mmCIF's."""
    cols: Dict[str, list] = {k: [] for k in (
        "models", "chain_keys", "chain_names", "residue_keys", "residue_names",
        "residue_numbers", "insertion_codes", "hetero", "atom_names", "elements", "altlocs",
        "occupancies", "b_factors", "serials", "charges", "subchains", "entities")}
    xyz: List[Any] = []
    chain_key = residue_key = 0
    for model_index, model in enumerate(structure):
        # gemmi before 0.7 names a model by a str, later numbers it.
        number = getattr(model, "num", None)
        if number is None:
            name = str(model.name)
            number = int(name) if name.lstrip("-").isdigit() else model_index + 1
        for chain in model:
            chain_key += 1
            for residue in chain:
                residue_key += 1
                het = residue.het_flag == "H"
                subchain = getattr(residue, "subchain", "")
                entity = getattr(residue, "entity_id", "")
                icode = residue.seqid.icode
                for atom in residue:
                    cols["models"].append(number)
                    cols["chain_keys"].append(chain_key)
                    cols["chain_names"].append(chain.name)
                    cols["residue_keys"].append(residue_key)
                    cols["residue_names"].append(residue.name)
                    cols["residue_numbers"].append(residue.seqid.num)
                    cols["insertion_codes"].append(icode if icode.strip() else " ")
                    cols["hetero"].append(het)
                    cols["atom_names"].append(atom.name)
                    cols["elements"].append(atom.element.name.upper()
                                            if atom.element.name != "X" else "")
                    cols["altlocs"].append(atom.altloc if atom.altloc != "\0" else " ")
                    cols["occupancies"].append(atom.occ)
                    cols["b_factors"].append(atom.b_iso)
                    cols["serials"].append(atom.serial)
                    cols["charges"].append(atom.charge)
                    cols["subchains"].append(subchain)
                    cols["entities"].append(entity)
                    p = atom.pos
                    xyz.append((p.x, p.y, p.z))
    columns: _Columns = dict(cols)
    columns["coordinates"] = np.array(xyz, dtype=np.float64).reshape(-1, 3)
    columns["hetero"] = np.array(cols["hetero"], dtype=bool)
    pdb = "pdb" in str(getattr(structure, "input_format", "")).lower()
    return Structure._from_columns(str(structure.name), "pdb" if pdb else "mmcif", columns)


def _optional(group: Any, name: str) -> Any:
    """An attribute MDAnalysis may not have for this topology (NoDataError, an
    AttributeError), or None."""
    try:
        return getattr(group, name)
    except (AttributeError, ValueError):
        return None


def from_mdanalysis(atoms: Any) -> Structure:
    """A Structure of an MDAnalysis AtomGroup (or a Universe: its atoms) at its current frame,
    one model numbered frame + 1, with a PDB file's rules.

    A chain is a run of atoms of one chainID (segid where the topology has no chainIDs) and
    segment; a residue, a run of one resid, icode, resname and record type (HETATM
    hetero). Fields the topology lacks take a file's defaults (occupancy 1, B-factor 0,
    serial numbers from 1, no element, altloc or charge)."""
    group = getattr(atoms, "atoms", atoms)
    n = len(group)
    chains = _optional(group, "chainIDs")
    if chains is None:
        chains = _optional(group, "segids")
    chain_names = [str(c) for c in chains] if chains is not None else [""] * n
    columns: _Columns = {
        "coordinates": np.asarray(group.positions, dtype=np.float32).reshape(-1, 3),
        "chain_names": chain_names,
        "residue_names": [str(r) for r in group.resnames],
        "residue_numbers": np.asarray(group.resids, dtype=np.int64),
        "atom_names": [str(a) for a in group.names],
    }
    segments = _optional(group, "segindices")
    if segments is not None:
        columns["chain_keys"] = np.asarray(segments, dtype=np.int64)
    icodes = _optional(group, "icodes")
    if icodes is not None:
        columns["insertion_codes"] = _blank_is_space(icodes)
    kinds = _optional(group, "record_types")
    if kinds is not None:
        columns["hetero"] = np.array([k == "HETATM" for k in kinds], dtype=bool)
    elements = _optional(group, "elements")
    if elements is not None:
        columns["elements"] = [str(e).upper() for e in elements]
    altlocs = _optional(group, "altLocs")
    if altlocs is not None:
        columns["altlocs"] = _blank_is_space(altlocs)
    for key, name in (("occupancies", "occupancies"), ("b_factors", "tempfactors")):
        values = _optional(group, name)
        if values is not None:
            columns[key] = np.asarray(values, dtype=np.float64)
    ids = _optional(group, "ids")
    if ids is not None:
        columns["serials"] = np.asarray(ids, dtype=np.int64)
    charges = _optional(group, "formalcharges")
    if charges is not None:
        columns["charges"] = np.asarray(charges, dtype=np.int64)
    frame = _optional(getattr(group, "universe", None), "trajectory")
    number = frame.ts.frame + 1 if frame is not None else 1
    columns["models"] = np.full(n, number, dtype=np.int64)
    universe = getattr(group, "universe", None)
    name = str(getattr(universe, "filename", None) or "<MDAnalysis>")
    return Structure._from_columns(name, "pdb", columns)


def from_biotite(array: Any, name: str = "<Biotite>") -> Structure:
    """A Structure of a Biotite AtomArray (one model, numbered 1) or AtomArrayStack (a model
    a member, numbered from 1), by its annotations, with mmCIF's rules.

    A chain is a run of one chain_id; a residue, a run of one res_id, ins_code, res_name and
    hetero, as Biotite groups residues. The optional annotations b_factor, occupancy,
    charge and altloc_id are taken where the array has them."""
    coord = np.asarray(array.coord)
    stacked = coord.ndim == 3
    members = coord.shape[0] if stacked else 1
    per_atom = coord.shape[-2]

    def column(values: Any) -> Any:
        return np.tile(np.asarray(values), members) if stacked else np.asarray(values)

    def texts(values: Any) -> List[str]:
        return [str(v) for v in column(values)]

    columns: _Columns = {
        "coordinates": coord.reshape(-1, 3),
        "models": np.repeat(np.arange(1, members + 1), per_atom),
        "chain_names": texts(array.chain_id),
        "residue_names": texts(array.res_name),
        "residue_numbers": column(array.res_id).astype(np.int64),
        "insertion_codes": _blank_is_space(column(array.ins_code)),
        "hetero": column(array.hetero).astype(bool),
        "atom_names": texts(array.atom_name),
        "elements": [e.upper() for e in texts(array.element)],
    }
    for key, attr in (("b_factors", "b_factor"), ("occupancies", "occupancy")):
        values = getattr(array, attr, None)
        if values is not None:
            columns[key] = column(values).astype(np.float64)
    charge = getattr(array, "charge", None)
    if charge is not None:
        columns["charges"] = column(charge).astype(np.int64)
    altloc = getattr(array, "altloc_id", None)
    if altloc is not None:
        columns["altlocs"] = [v if v not in ("", ".", "?") else " " for v in texts(altloc)]
    return Structure._from_columns(name, "mmcif", columns)
