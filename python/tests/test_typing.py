"""The type stubs: they match the compiled module, and the README's example checks strictly."""
import re
import subprocess
import sys

import pytest

from conftest import ROOT

pytest.importorskip("mypy", reason="mypy (Debian package python3-mypy) checks the stubs")
HERE = ROOT / "python" / "tests"


def test_stubs_match_the_module(tmp_path):
    run = subprocess.run([sys.executable, "-m", "mypy.stubtest", "cafit", "--allowlist",
                          HERE / "stubtest_allowlist.txt"], cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def test_readme_example_type_checks(tmp_path):
    readme = (ROOT / "README.md").read_text()
    code = re.search(r"\n## Python\n.*?```python\n(.*?)```", readme, re.S).group(1)
    # A misuse the stubs must catch, so that a check that lets everything pass fails here.
    (tmp_path / "example.py").write_text(code)
    (tmp_path / "misuse.py").write_text("import cafit\nn: str = cafit.read_trace('a.pdb').numbers\n")
    for name, ok in (("example.py", True), ("misuse.py", False)):
        run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", name],
                             cwd=tmp_path, capture_output=True, text=True)
        assert (run.returncode == 0) == ok, run.stdout + run.stderr
