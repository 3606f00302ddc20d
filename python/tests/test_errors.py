"""Failures: each raises the right exception, with the two lines the cafit program prints."""
import errno
import os
import pathlib
import shutil

import pytest

import cafit
from cafit import _errors
from conftest import EXAMPLES, PRODY, built_program, prody_file, run_program

CA_LINE = "ATOM      2  CA  MET A   1      26.381  25.361   2.894  1.00  9.58           C  \n"


def with_field(start, stop, text):
    """The C-alpha line above with columns start..stop (from 1) replaced by text."""
    return CA_LINE[:start - 1] + text.rjust(stop - start + 1) + CA_LINE[stop:]


# (structure 1's second line, the reason cafit gives); structure 2 is always 1ubi.pdb.
CONTENT_CASES = [
    (with_field(23, 26, "1x"), "Bad value during integer read"),
    (with_field(31, 38, "26.3a1"), "Bad value during floating point read"),
    (with_field(39, 46, "9.9e99"), "Range error during floating point read"),
]


def tool_lines(cafit_program, args, cwd):
    status, out, err = run_program([cafit_program, *args], cwd=cwd)
    assert status == 2
    place, message = err.decode().splitlines()
    return place, message


def check_against_tool(exc, place, message, filename):
    assert isinstance(exc, cafit.Error)
    assert (exc.place, exc.message) == (place, message)
    # The brief, as cafit-batch's rows and the page give it: both lines in one.
    assert str(exc) == f"{place.removeprefix('cafit: ')}: {message.removeprefix('cafit: error: ')}"
    assert exc.filename == filename


@pytest.mark.parametrize("content,reason", CONTENT_CASES, ids=[c[1] for c in CONTENT_CASES])
def test_bad_content_is_a_value_error(content, reason, cafit_program, tmp_path, monkeypatch):
    (tmp_path / "bad.pdb").write_text(CA_LINE + content)
    (tmp_path / "1ubi.pdb").write_bytes((EXAMPLES / "1ubi.pdb").read_bytes())
    monkeypatch.chdir(tmp_path)
    place, message = tool_lines(cafit_program, ["bad.pdb", "1ubi.pdb"], tmp_path)
    assert (place, message) == ("cafit: bad field in 'bad.pdb', line 2", "cafit: error: " + reason)
    for call in (lambda: cafit.compare("bad.pdb", "1ubi.pdb"), lambda: cafit.read_trace("bad.pdb"),
                 lambda: cafit.compare_many(["1ubi.pdb"], "bad.pdb")):
        with pytest.raises(cafit.ContentError) as info:
            call()
        assert isinstance(info.value, ValueError) and not isinstance(info.value, OSError)
        check_against_tool(info.value, place, message, "bad.pdb")


@pytest.mark.parametrize("content", [CA_LINE + with_field(31, 38, "26.3a1"), None],
                         ids=["bad coordinate", "missing"])
def test_one_broken_file_gives_one_brief_through_every_door(content, cafit_program, tmp_path,
                                                            monkeypatch):
    # The program's two lines; cafit-batch's row for the model, its --matrix message, and
    # Python's exception text, each those two lines in one without their prefixes.
    broken, ubi = "broken.pdb", tmp_path / "1ubi.pdb"
    ubi.write_bytes((EXAMPLES / "1ubi.pdb").read_bytes())
    if content is not None:
        (tmp_path / broken).write_text(content)
    place, message = tool_lines(cafit_program, [broken, ubi], tmp_path)
    brief = f"{place.removeprefix('cafit: ')}: {message.removeprefix('cafit: error: ')}"
    assert brief.startswith(f"bad field in '{broken}', line 2: " if content else
                            f"cannot open '{broken}': ")
    batch = built_program("cafit-batch")
    status, out, _ = run_program([batch, ubi, broken], cwd=tmp_path)
    header, row = (line.split("\t") for line in out.decode().splitlines()[:2])
    cells = dict(zip(header, row))
    assert status == 1 and (cells["status"], cells["message"]) == ("error", brief)
    status, _, err = run_program([batch, "--matrix", "m", ubi, broken], cwd=tmp_path)
    assert (status, err.decode()) == (1, f"cafit-batch: '{broken}' left out of the matrix: {brief}\n")
    monkeypatch.chdir(tmp_path)
    for call in (lambda: cafit.read_trace(broken), lambda: cafit.compare(broken, "1ubi.pdb"),
                 lambda: cafit.compare_many([broken], "1ubi.pdb")[0]):
        with pytest.raises(cafit.Error) as info:
            result = call()
            if isinstance(result, cafit.Error):
                raise result
        assert str(info.value) == brief


def test_too_many_residues_is_a_value_error(cafit_program, tmp_path):
    # The 116 models of an NMR ensemble run together, without MODEL and ENDMDL records and
    # without TER: one chain of 8816 C-alpha atoms.
    lines = prody_file("pdb2k39_ca.pdb").read_text().splitlines(True)
    ensemble = tmp_path / "joined.pdb"
    ensemble.write_text("".join(line for line in lines if line.startswith("ATOM")))
    place, message = tool_lines(cafit_program, [EXAMPLES / "1ubi.pdb", ensemble], tmp_path)
    with pytest.raises(cafit.ContentError) as info:
        cafit.compare(EXAMPLES / "1ubi.pdb", ensemble)
    check_against_tool(info.value, place, message, os.fspath(ensemble))
    assert "at most 3000 residues" in message and cafit.max_residues == 3000


@pytest.mark.parametrize("name,cls,builtin,number", [
    ("missing.pdb", cafit.FileNotFound, FileNotFoundError, errno.ENOENT),
    (".", cafit.IsADirectory, IsADirectoryError, errno.EISDIR),
    ("1ubi.pdb/x.pdb", cafit.NotADirectory, NotADirectoryError, errno.ENOTDIR),
])
def test_refused_file_is_an_os_error(name, cls, builtin, number, cafit_program, monkeypatch):
    monkeypatch.chdir(EXAMPLES)
    place, message = tool_lines(cafit_program, ["1ubi.pdb", name], EXAMPLES)
    with pytest.raises(builtin) as info:
        cafit.compare("1ubi.pdb", name)
    exc = info.value
    assert type(exc) is cls and isinstance(exc, cafit.FileError)
    assert (exc.errno, exc.strerror) == (number, os.strerror(number))
    check_against_tool(exc, place, message, name)


def test_path_like_and_bytes_names(monkeypatch):
    monkeypatch.chdir(EXAMPLES)
    by_str = cafit.compare("1ubi.pdb", "2k39_model1.pdb").report()
    assert cafit.compare(pathlib.Path("1ubi.pdb"), b"2k39_model1.pdb").report() == by_str
    with pytest.raises(cafit.FileNotFound) as info:
        cafit.read_trace(pathlib.Path("missing.pdb"))
    assert info.value.filename == "missing.pdb"
    with pytest.raises(TypeError):
        cafit.compare(1, "1ubi.pdb")


@pytest.mark.parametrize("number,cls,builtin", [
    (errno.EACCES, cafit.PermissionDenied, PermissionError),
    (errno.EPERM, cafit.PermissionDenied, PermissionError),
    (errno.EISDIR, cafit.IsADirectory, IsADirectoryError),
    (errno.ETIMEDOUT, None, TimeoutError),  # a class made when first needed
    (errno.EIO, cafit.FileError, OSError),
])
def test_every_errno_gets_its_os_error_subclass(number, cls, builtin):
    # Running as root, a test cannot make the system refuse a file for permissions; the
    # choice of class is checked directly.
    place, message = "cafit: cannot open 'a.pdb'", "cafit: error: " + os.strerror(number)
    brief = "cannot open 'a.pdb': " + os.strerror(number)
    exc = _errors._from_library(True, place, message, b"a.pdb", number, brief)
    assert isinstance(exc, builtin) and isinstance(exc, cafit.FileError)
    if cls is not None:
        assert type(exc) is cls
    assert (exc.errno, exc.strerror, exc.filename) == (number, os.strerror(number), "a.pdb")
    assert (exc.place, exc.message, str(exc)) == (place, message, brief)
    assert type(_errors._from_library(True, place, message, b"a.pdb", number, brief)) is type(exc)


NOT_UTF8 = b"bad\xe9.pdb"  # a Latin-1 name: the byte 0xE9 alone is not UTF-8


@pytest.mark.parametrize("content", [None, CA_LINE + with_field(23, 26, "1x"), "good"],
                         ids=["missing", "bad content", "good"])
def test_a_name_that_is_not_utf8(content, cafit_program, tmp_path, monkeypatch):
    # Such a name comes to Python as os.fsdecode gives it, in errors and reports alike; the
    # other models of compare_many keep their results.
    monkeypatch.chdir(tmp_path)
    shutil.copy(EXAMPLES / "1ubi.pdb", "1ubi.pdb")
    name = os.fsdecode(NOT_UTF8)
    if content is not None:
        pathlib.Path(name).write_bytes((EXAMPLES / "2k39_model1.pdb").read_bytes()
                                       if content == "good" else content.encode())
    status, out, err = run_program([cafit_program, "1ubi.pdb", name], cwd=tmp_path)
    for path in (NOT_UTF8, name, pathlib.Path(name)):
        results = cafit.compare_many([path, "1ubi.pdb"], "1ubi.pdb")
        assert isinstance(results[1], cafit.Comparison)
        if content == "good":
            assert status == 0
            assert cafit.compare("1ubi.pdb", path).report().encode(errors="surrogateescape") == out
            assert cafit.read_trace(path).name == name and results[0].common == 76
            continue
        assert status == 2
        place, message = err.decode(errors="surrogateescape").splitlines()
        with pytest.raises(cafit.Error) as info:
            cafit.compare("1ubi.pdb", path)
        for exc in (info.value, results[0]):
            assert isinstance(exc, cafit.FileNotFound if content is None else cafit.ContentError)
            check_against_tool(exc, place, message, name)


@pytest.mark.parametrize("path", ["1ubi.pdb\0junk", b"1ubi.pdb\0junk"], ids=["str", "bytes"])
def test_a_nul_in_a_path_is_refused_as_open_refuses_it(path, monkeypatch):
    # The name before the NUL exists: reading it would be a silent wrong answer.
    monkeypatch.chdir(EXAMPLES)
    with pytest.raises(ValueError, match="embedded null byte"):
        open(path)
    for p in (path, pathlib.Path(os.fsdecode(path))):
        calls = [
            lambda: cafit.read_trace(p),
            lambda: cafit.compare(p, "1ubi.pdb"),
            lambda: cafit.compare("1ubi.pdb", p),
            lambda: cafit.compare_many(["1ubi.pdb", p], "1ubi.pdb"),  # for the call, up front
            lambda: cafit.compare_many(["1ubi.pdb"], p),
        ]
        for call in calls:
            with pytest.raises(ValueError, match="^embedded null byte$") as info:
                call()
            assert not isinstance(info.value, cafit.Error)


HETATM_ONLY = "HETATM    1  CA   CA A 101      10.000  10.000  10.000  1.00  9.58          CA  \n"


@pytest.mark.parametrize("source", [
    PRODY / "pdb3mht.pdb",  # a DNA strand is the first chain
    PRODY / "pdb1ejg_oneatom.pdb",  # one nitrogen
    HETATM_ONLY,  # a calcium ion, whose atom is named CA too
    "",
], ids=["DNA first", "one N atom", "calcium ion", "empty"])
def test_a_structure_with_no_c_alpha_atom(source, cafit_program, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    shutil.copy(EXAMPLES / "1ubi.pdb", "1ubi.pdb")
    name = "none.pdb"
    if isinstance(source, str):
        (tmp_path / name).write_text(source)
    else:
        shutil.copy(prody_file(source.name), name)
    # The program keeps its report; the package says what the file lacks.
    status, out, _ = run_program([cafit_program, name, "1ubi.pdb"], cwd=tmp_path)
    assert (status, out) == (0, b" There is no common residues in the input structures\n")
    empty = cafit.read_trace(name)
    assert len(empty) == 0 and empty.coordinates.shape == (0, 3)
    place, message = f"cafit: cannot compare '{name}'", f"cafit: error: no C-alpha atom in '{name}'"
    calls = [
        lambda: cafit.compare(name, "1ubi.pdb"),
        lambda: cafit.compare("1ubi.pdb", name),
        lambda: cafit.compare(empty, cafit.read_trace("1ubi.pdb")),
        lambda: cafit.compare_many(["1ubi.pdb"], name),  # the reference: the call raises
    ]
    for call in calls:
        with pytest.raises(cafit.ContentError) as info:
            call()
        check_against_tool(info.value, place, message, name)
    # A model: its error in its place.
    results = cafit.compare_many(["1ubi.pdb", name, empty], "1ubi.pdb")
    assert results[0].common == 76
    for exc in results[1:]:
        assert isinstance(exc, cafit.ContentError)
        check_against_tool(exc, place, message, name)
