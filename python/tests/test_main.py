"""`python3 -m cafit` against the cafit program: the same standard output and error bytes,
exit status and displacement file, run as a user runs them."""
import shutil
import sys

import pytest

from conftest import EXAMPLES, run_program

COMMAND_LINES = [
    [],  # the usage text
    ["-h"],
    ["?"],
    ["1ubi.pdb"],  # the count message
    ["2k39_model1.pdb", "2k39_model2.pdb"],
    ["1ubi.pdb", "2k39_model1.pdb", "-o", "out.pdb"],
    ["-o", "out.pdb", "1ubi.pdb", "2k39_model1.pdb"],  # -o anywhere
    ["1ubi.pdb", "2k39_model1.pdb", "-o"],  # -o without a name
    ["1ubi.pdb", "missing.pdb"],
    ["1ubi.pdb", "2k39_model1.pdb", "-o", "."],  # a directory to write to
    ["1ubi.pdb", "shifted.pdb"],  # no residue number in common
]


def run_in_copy(command, args, directory):
    directory.mkdir()
    for name in ("1ubi.pdb", "2k39_model1.pdb", "2k39_model2.pdb"):
        shutil.copy(EXAMPLES / name, directory / name)
    # 1UBI with every residue number moved up by 1000: nothing pairs with the others.
    with open(EXAMPLES / "1ubi.pdb") as f, open(directory / "shifted.pdb", "w") as out:
        for line in f:
            if line.startswith("ATOM"):
                line = line[:22] + "%4d" % (int(line[22:26]) + 1000) + line[26:]
            out.write(line)
    status, out, err = run_program(command + args, cwd=directory)
    written = (directory / "out.pdb").read_bytes() if (directory / "out.pdb").exists() else None
    return status, out, err, written


@pytest.mark.parametrize("args", COMMAND_LINES, ids=[" ".join(a) or "no arguments" for a in COMMAND_LINES])
def test_module_behaves_as_the_program(args, cafit_program, tmp_path):
    expected = run_in_copy([cafit_program], args, tmp_path / "program")
    got = run_in_copy([sys.executable, "-m", "cafit"], args, tmp_path / "module")
    assert got == expected
    assert expected[1] or expected[2]  # every case prints something
