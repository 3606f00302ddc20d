#!/usr/bin/python3
# Peer: the same comparison written with Biopython (PDB parser and SVD superposition).
import sys

from Bio.PDB import PDBParser
from Bio.SVDSuperimposer import SVDSuperimposer

from peer_common import distance_rmsd, pair_by_number, report


def ca_trace(path):
    """C-alpha atoms of the standard residues of the first chain of the first model; for
    alternate locations the parser keeps the one it selects (normally "A")."""
    structure = PDBParser(QUIET=True).get_structure("s", path)
    chain = next(iter(structure[0]))
    trace = []
    for res in chain:
        if res.id[0] != " " or "CA" not in res:
            continue
        trace.append((res.id[1], tuple(float(v) for v in res["CA"].coord)))
    return trace


def main():
    t1, t2 = ca_trace(sys.argv[1]), ca_trace(sys.argv[2])
    a, b = pair_by_number(t1, t2)
    if len(a) == 0:
        print("no common residues")
        return
    sup = SVDSuperimposer()
    sup.set(b, a)  # moves structure 1 onto structure 2
    sup.run()
    report(len(t1), len(t2), len(a), sup.get_rms(), distance_rmsd(a, b))


if __name__ == "__main__":
    main()
