"""The README's Python example prints what the README shows."""
import re
import shutil
import subprocess
import sys

from conftest import EXAMPLES, ROOT


def test_readme_example_prints_what_is_shown(tmp_path):
    readme = (ROOT / "README.md").read_text()
    section = readme.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    match = re.search(r"```python\n(.*?)```\n\nprints\n\n```\n(.*?)```", section, re.S)
    assert match, "README: no Python example followed by its output"
    code, shown = match.groups()
    for name in ("1ubi.pdb", "2k39_model1.pdb", "2k39_model2.pdb"):
        shutil.copy(EXAMPLES / name, tmp_path / name)
    run = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == shown
