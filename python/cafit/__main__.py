"""``python3 -m cafit PDB1 PDB2 [-o FILE] [--pair PAIR] [--scores] [--json]``: the cafit program, its output and exit status."""
import os
import subprocess
import sys
from typing import List, Optional

# The program, built with the package from the same sources as the extension.
PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cafit")


def main(argv: Optional[List[str]] = None) -> int:
    """Runs cafit on argv (default sys.argv, the command name first); returns the exit status.

    The program writes to file descriptors 1 and 2 directly, so Python's own buffers are
    emptied first."""
    args = sys.argv if argv is None else argv
    for stream in (sys.stdout, sys.stderr):
        if stream is not None:
            stream.flush()
    status = subprocess.call([PROGRAM] + [os.fsencode(a) for a in args[1:]])
    # A program ended by a signal gives the status a shell would report.
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
