#!/usr/bin/python3
"""The C-alpha trace of an mmCIF file by gemmi's CIF parser, under cafit's rules for mmCIF:
the first data block's _atom_site rows of the model and chain of the first ATOM row (the first
row without group_PDB; chain by auth_asym_id, null being the blank chain, else label_asym_id),
HETATM rows before it passed over, up to the first row of another model or chain after it,
taken when group_PDB is ATOM (or absent), the
atom name (label_atom_id, else auth_atom_id) is CA and the alternate location (label_alt_id) is
'.', '?' or 'A' (or absent); residue number auth_seq_id (else label_seq_id), name auth_comp_id
(else label_comp_id) right-justified in 3 characters, coordinates to the nearest float.
Prints what cafit_dump_trace prints, for the same file. Usage: gemmi_trace.py FILE"""
import re
import sys

import gemmi
import numpy as np




def c_hex(value):
    """The float as C's printf %a writes it (Python pads the hex digits with zeros)."""
    mantissa, exponent = float(value).hex().split("p")
    return mantissa.rstrip("0").rstrip(".") + "p" + exponent


def main():
    doc = gemmi.cif.read(sys.argv[1])
    block = doc[0]
    tags = ["group_PDB", "label_atom_id", "auth_atom_id", "label_alt_id", "auth_seq_id",
            "label_seq_id", "auth_comp_id", "label_comp_id", "Cartn_x", "Cartn_y", "Cartn_z",
            "pdbx_PDB_model_num", "label_asym_id", "auth_asym_id"]
    table = block.find_mmcif_category("_atom_site.")
    if len(table.tags) == 0 or len(table) == 0:
        return
    position = {}
    for k, tag in enumerate(table.tags):
        position.setdefault(tag.lower()[len("_atom_site."):], k)
    idx = {t: position.get(t.lower()) for t in tags}

    def pick(*names):
        for n in names:
            if idx[n] is not None:
                return idx[n]
        return None

    atom = pick("label_atom_id", "auth_atom_id")
    seq = pick("auth_seq_id", "label_seq_id")
    comp = pick("auth_comp_id", "label_comp_id")
    chain = pick("auth_asym_id", "label_asym_id")
    model = pick("pdbx_PDB_model_num")
    group = pick("group_PDB")
    alt = pick("label_alt_id")

    def chain_of(raw):
        return "" if gemmi.cif.is_null(raw[chain]) else gemmi.cif.as_string(raw[chain])

    def model_of(raw):
        return raw[model] if gemmi.cif.is_null(raw[model]) else gemmi.cif.as_string(raw[model])

    started = False
    first_model = first_chain = None
    for row in table:
        raw = [row[i] for i in range(len(table.tags))]
        is_atom = group is None or gemmi.cif.as_string(raw[group]) == "ATOM"
        if not started:
            if not is_atom:
                continue
            started = True
            first_model = model_of(raw) if model is not None else None
            first_chain = chain_of(raw) if chain is not None else None
        elif (model is not None and model_of(raw) != first_model) or \
                (chain is not None and chain_of(raw) != first_chain):
            break
        if not is_atom:
            continue
        if atom is None or gemmi.cif.is_null(raw[atom]) or gemmi.cif.as_string(raw[atom]) != "CA":
            continue
        if alt is not None and not gemmi.cif.is_null(raw[alt]) and gemmi.cif.as_string(raw[alt]) != "A":
            continue
        number = int(gemmi.cif.as_string(raw[seq]))
        name = "   "
        if comp is not None and not gemmi.cif.is_null(raw[comp]):
            name = gemmi.cif.as_string(raw[comp])[:3].rjust(3)
        xyz = [np.float32(re.sub(r"\(\d+\)$", "", gemmi.cif.as_string(raw[idx[c]])))
               for c in ("Cartn_x", "Cartn_y", "Cartn_z")]
        print("%d '%s' %s %s %s" % (number, name, *(c_hex(v) for v in xyz)))


if __name__ == "__main__":
    main()
