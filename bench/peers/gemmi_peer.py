#!/usr/bin/python3
# Peer: the same comparison written with gemmi's Python module (reading and superposition).
import sys

import gemmi

from peer_common import distance_rmsd, pair_by_number, report


def ca_trace(path):
    """C-alpha atoms (no alternate location, or "A") of the first chain of the first model."""
    st = gemmi.read_structure(path)
    chain = st[0][0]
    trace = []
    for res in chain:
        if res.het_flag == "H":
            continue
        for atom in res:
            if atom.name == "CA" and atom.altloc in ("\0", "A"):
                p = atom.pos
                trace.append((res.seqid.num, (p.x, p.y, p.z)))
                break
    return trace


def main():
    t1, t2 = ca_trace(sys.argv[1]), ca_trace(sys.argv[2])
    a, b = pair_by_number(t1, t2)
    if len(a) == 0:
        print("no common residues")
        return
    pos1 = [gemmi.Position(*p) for p in a]
    pos2 = [gemmi.Position(*p) for p in b]
    sup = gemmi.superpose_positions(pos2, pos1)  # moves structure 1 onto structure 2
    report(len(t1), len(t2), len(a), sup.rmsd, distance_rmsd(a, b))


if __name__ == "__main__":
    main()
