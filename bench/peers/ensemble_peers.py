#!/usr/bin/env python3
"""The ensemble peers, timed as users run them: every model of one multi-model PDB file
against model 1, or the all-against-all RMSD matrix, with MDAnalysis or mdtraj (C-alpha
atoms). Prints the time of the computation alone (after loading) on standard error, so the
matrix can be set against cafit's in-process one.
Usage: ensemble_peers.py mdanalysis|mdtraj rmsd|matrix FILE.pdb"""
import sys
import time


def main():
    peer, what, path = sys.argv[1:4]
    if peer == "mdanalysis":
        import MDAnalysis
        from MDAnalysis.analysis import rms
        import warnings
        warnings.simplefilter("ignore")
        u = MDAnalysis.Universe(path)
        if what != "rmsd":
            raise SystemExit("mdanalysis: rmsd only")
        start = time.perf_counter()
        r = rms.RMSD(u, u, select="name CA", ref_frame=0).run()
        values = r.results.rmsd[:, 2]
    else:
        import mdtraj
        import numpy
        t = mdtraj.load(path)
        start = time.perf_counter()
        if what == "rmsd":
            values = mdtraj.rmsd(t, t, 0)
        else:
            t.center_coordinates()
            values = numpy.empty((t.n_frames, t.n_frames), dtype=numpy.float32)
            for i in range(t.n_frames):
                values[i] = mdtraj.rmsd(t, t, i, precentered=True)
    print(f"{peer} {what}: {time.perf_counter() - start:.4f} s computing, {len(values)} rows",
          file=sys.stderr)


if __name__ == "__main__":
    main()
