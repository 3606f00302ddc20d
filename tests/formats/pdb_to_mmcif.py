#!/usr/bin/python3
"""Writes a PDB file's coordinate records as a PDBx/mmCIF _atom_site table in the wwPDB column
order, with group_PDB, a label_asym_id that changes at every TER (and starts again in every
model), and the coordinates copied as written. Usage: pdb_to_mmcif.py IN.pdb OUT.cif"""
import string
import sys

COLUMNS = ("group_PDB id type_symbol label_atom_id label_alt_id label_comp_id label_asym_id "
           "label_entity_id label_seq_id pdbx_PDB_ins_code Cartn_x Cartn_y Cartn_z occupancy "
           "B_iso_or_equiv pdbx_formal_charge auth_seq_id auth_comp_id auth_asym_id auth_atom_id "
           "pdbx_PDB_model_num").split()


def asym_name(k):
    letters = string.ascii_uppercase
    name = ""
    k += 1
    while k:
        k, r = divmod(k - 1, 26)
        name = letters[r] + name
    return name


def cif_value(text):
    text = text.strip()
    if not text:
        return "?"
    if " " in text or text[0] in "_#$'\";[]" or text in (".", "?"):
        return "'" + text + "'"
    return text


def convert(lines, name):
    out = ["data_" + name, "#", "loop_"] + ["_atom_site." + c for c in COLUMNS]
    model = 1
    chain = 0
    serial = 0
    for line in lines:
        record = line[:6]
        if record.startswith("MODEL"):
            model = int(line[10:14])
            chain = 0
        elif record.startswith("ENDMDL"):
            continue
        elif record.startswith("TER"):
            chain += 1
        elif record in ("ATOM  ", "HETATM"):
            serial += 1
            atom = line[12:16].strip()
            alt = line[16:17].strip() or "."
            resname = line[17:20].strip()
            resnum = line[22:26].strip()
            row = [record.strip(), str(serial), cif_value(line[76:78]) if len(line) > 76 else "?",
                   cif_value(atom), alt, cif_value(resname), asym_name(chain), "1",
                   resnum if record == "ATOM  " else ".", cif_value(line[26:27]) if len(line) > 26 else "?",
                   line[30:38].strip(), line[38:46].strip(), line[46:54].strip(),
                   cif_value(line[54:60]), cif_value(line[60:66]), "?", resnum, cif_value(resname),
                   cif_value(line[21:22]) if line[21:22].strip() else ".", cif_value(atom), str(model)]
            out.append(" ".join(row))
    out.append("#")
    return "\n".join(out) + "\n"


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, encoding="latin-1") as f:
        lines = f.read().splitlines()
    name = dst.rsplit("/", 1)[-1].split(".")[0] or "converted"
    with open(dst, "w", encoding="latin-1") as f:
        f.write(convert(lines, name))


if __name__ == "__main__":
    main()
