#!/usr/bin/python3
# The amino acids' heavy atoms and bonds the complex scores hold, against the PDB's Chemical
# Component Dictionary.
"""Usage: check_residue_table.py SCORE_COMPLEX [COMPONENTS]

COMPONENTS is the dictionary (components.cif, plain or gzip; default the copy Debian's
OpenStructure installs, /usr/share/openstructure/components.cif.gz). For every residue the
scores take as an amino acid: the dictionary has it as a peptide-linking component, and its
heavy atoms (_chem_comp_atom rows whose type_symbol is not H) are the table's; for the 20
standard ones, the heavy-atom bonds (_chem_comp_bond rows between two such atoms) are the
topology's. Exit status: 0 all agree, 1 a difference, 2 the check could not run.
"""
import gzip
import os
import subprocess
import sys

DEFAULT = "/usr/share/openstructure/components.cif.gz"


def ours(tool):
    out = subprocess.run([tool, "residue-table"], capture_output=True, text=True, check=True)
    atoms, bonds = {}, {}
    for line in out.stdout.splitlines():
        f = line.split()
        if f[1] == "atoms":
            atoms[f[0]] = f[2:]
        else:
            bonds[f[0]] = [tuple(b.split("-")) for b in f[2:]]
    return atoms, bonds


def dictionary(path, names):
    """type, heavy atoms and heavy-atom bonds of each component named."""
    opener = gzip.open if path.endswith(".gz") else open
    found = {}
    current = None
    with opener(path, "rt") as f:
        for line in f:
            if line.startswith("data_"):
                current = line[5:].strip()
                if current in names:
                    found[current] = {"type": None, "atoms": {}, "bonds": []}
                continue
            if current not in found:
                continue
            entry = found[current]
            if line.startswith("_chem_comp.type "):
                entry["type"] = line.split(None, 1)[1].strip().strip('"')
                continue
            parts = line.split()
            if not parts or parts[0] != current:
                continue
            if len(parts) >= 17 and parts[-2] == current:  # an _chem_comp_atom row
                entry["atoms"][parts[1].strip('"')] = parts[3]
            elif len(parts) == 7:  # an _chem_comp_bond row
                entry["bonds"].append((parts[1].strip('"'), parts[2].strip('"')))
    return found


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    path = sys.argv[2] if len(sys.argv) == 3 else DEFAULT
    if not os.path.exists(path):
        print("no Chemical Component Dictionary at %s" % path)
        return 2
    atoms, bonds = ours(sys.argv[1])
    ccd = dictionary(path, set(atoms))
    faults = []
    for name, mine in atoms.items():
        entry = ccd.get(name)
        if entry is None:
            faults.append("%s: not in the dictionary" % name)
            continue
        if "PEPTIDE LINKING" not in (entry["type"] or "").upper():
            faults.append("%s: the dictionary's type is %s" % (name, entry["type"]))
        heavy = [a for a, element in entry["atoms"].items() if element != "H"]
        if sorted(mine) != sorted(heavy):
            faults.append("%s: atoms %s, the dictionary's %s" % (name, mine, heavy))
        if name in bonds:
            theirs = {frozenset(b) for b in entry["bonds"] if all(a in heavy for a in b)}
            held = {frozenset(b) for b in bonds[name]}
            if held != theirs:
                faults.append("%s: bonds %s more, %s fewer than the dictionary" % (
                    name, sorted(map(sorted, held - theirs)), sorted(map(sorted, theirs - held))))
    if len(bonds) != 20:
        faults.append("%d residues with bonds, not the 20" % len(bonds))
    for f in faults:
        print("FAIL:", f)
    print("%d residues, %d with bonds: %d differences" % (len(atoms), len(bonds), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
