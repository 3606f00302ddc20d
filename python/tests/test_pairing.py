"""Pairing by sequence: the program's --pair reports to the byte on renumbered structures, the
alignment as the report shows it, the gap costs, and the keywords' errors; pairing by number
and insertion code."""
import pickle

import numpy as np
import pytest

import cafit
from conftest import EXAMPLES, prody_file, run_program


def renumbered(source, target, shift, drop=()):
    """source's C-alpha records with every residue number shifted, the residues at the
    positions in drop left out."""
    out, position = [], 0
    for line in source.read_text().splitlines(True):
        if line.startswith("TER"):
            break
        if line.startswith("ATOM") and line[12:16] == " CA ":
            if position not in drop:
                out.append(line[:22] + f"{int(line[22:26]) + shift:4d}" + line[26:])
            position += 1
    target.write_text("".join(out) + "TER\n")
    return target


@pytest.fixture(scope="module")
def renumbered_pairs(tmp_path_factory):
    """(structure 1, structure 2) numbered differently: ubiquitin shifted by 100 and with a
    loop left out against an NMR model, and the GluA2 and GluA3 N-terminal domains."""
    d = tmp_path_factory.mktemp("renumbered")
    ubi = renumbered(EXAMPLES / "1ubi.pdb", d / "ubi_shifted.pdb", 100, drop=range(30, 36))
    return [(ubi, EXAMPLES / "2k39_model1.pdb"),
            (prody_file("pdb3hsy.pdb"), prody_file("pdb3o21.pdb"))]


@pytest.mark.parametrize("pair", ["sequence", "identical", "number"])
def test_reports_are_the_programs(renumbered_pairs, cafit_program, pair):
    for a, b in renumbered_pairs:
        status, out, err = run_program([cafit_program, a, b, "--pair", pair])
        assert (status, err) == (0, b"")
        c = cafit.compare(a, b, pair=pair)
        assert c.report().encode() == out
        if pair == "number":
            assert c.alignment is None
            continue
        # The alignment's numbers and codes are the report's last lines.
        a_line, *codes = out.decode().splitlines()[12:]
        al = c.alignment
        assert a_line == (f"Sequence alignment score={al.score:6d}  aligned={al.aligned:4d}  "
                          f"identical={al.identical:4d}  identity={al.identity:6.3f}")
        assert (codes[0], codes[2]) == (al.sequence1, al.sequence2)
        assert len(al.sequence1.replace("-", "")) == c.length1
        # Sequence pairing pairs the aligned columns, in order.
        columns = [(x != "-", y != "-") for x, y in zip(al.sequence1, al.sequence2)]
        i = np.cumsum([x for x, _ in columns]) - 1
        j = np.cumsum([y for _, y in columns]) - 1
        aligned = [(i[k], j[k]) for k, (x, y) in enumerate(columns) if x and y
                   and (pair == "sequence" or al.sequence1[k] == al.sequence2[k])]
        assert c.pairs.tolist() == [list(p) for p in aligned]


def test_renumbered_copy_pairs_as_the_original_by_number(renumbered_pairs):
    shifted = renumbered(EXAMPLES / "1ubi.pdb", renumbered_pairs[0][0].parent / "u.pdb", 100)
    model = EXAMPLES / "2k39_model1.pdb"
    by_number = cafit.compare(EXAMPLES / "1ubi.pdb", model)
    by_sequence = cafit.compare(shifted, model, pair="sequence")
    for name in ("pairs", "rotation", "translation", "displacements"):
        assert getattr(by_sequence, name).tobytes() == getattr(by_number, name).tobytes()
    assert (by_sequence.rmsd, by_sequence.distance_rmsd) == (by_number.rmsd, by_number.distance_rmsd)
    assert cafit.compare(shifted, model).common == 0  # by number nothing pairs


def test_gap_costs_reach_the_alignment(renumbered_pairs):
    gemmi = pytest.importorskip("gemmi", reason="Debian package python3-gemmi")
    blosum = pytest.importorskip("Bio.Align.substitution_matrices").load("BLOSUM62")
    for a, b in renumbered_pairs:
        ta, tb = cafit.read_trace(a), cafit.read_trace(b)
        scores = set()
        for gap_open, gap_extend in ((-10, -1), (-3, -2), (0, 0)):
            al = cafit.compare(ta, tb, pair="sequence", gap_open=gap_open,
                               gap_extend=gap_extend).alignment
            # The best score gemmi finds with the same costs...
            scoring = gemmi.prepare_blosum62_scoring()
            scoring.gapo, scoring.gape = gap_open, gap_extend
            assert al.score == gemmi.align_string_sequences(ta.names, tb.names, [], scoring).score
            # ...and the score of the alignment given, column by column.
            score = 0
            for k, (x, y) in enumerate(zip(al.sequence1, al.sequence2)):
                if "-" not in (x, y):
                    score += int(blosum[x][y])
                else:
                    gap = 0 if x == "-" else 1
                    first = k == 0 or (al.sequence1, al.sequence2)[gap][k - 1] != "-"
                    score += gap_extend + (gap_open if first else 0)
            assert score == al.score
            scores.add(al.score)
        assert len(scores) == 3


def test_compare_many_pairs_as_compare(renumbered_pairs, nmr_models):
    ubi, reference = renumbered_pairs[0]
    models = [ubi, nmr_models[5], EXAMPLES / "1ubi.pdb"]
    for pair in ("number", "sequence", "identical"):
        for m, got in zip(models, cafit.compare_many(models, reference, threads=2, pair=pair,
                                                     gap_open=-5)):
            expected = cafit.compare(m, reference, pair=pair, gap_open=-5)
            assert got.report() == expected.report()
            assert got.pairs.tobytes() == expected.pairs.tobytes()


def test_insertion_codes_name_and_pair_residues(tmp_path, cafit_program):
    # 1UBI with residues 1-10 written as 1, 1A-1I (as antibodies are numbered: 52, 52A, ...).
    lines = []
    for line in (EXAMPLES / "1ubi.pdb").read_text().splitlines(True):
        if line.startswith(("ATOM", "HETATM")) and 1 <= int(line[22:26]) <= 10:
            n = int(line[22:26])
            line = line[:22] + "   1" + (" " if n == 1 else chr(ord("A") + n - 2)) + line[27:]
        lines.append(line)
    coded = tmp_path / "coded.pdb"
    coded.write_text("".join(lines))
    t = cafit.read_trace(coded)
    assert t.numbers[:11].tolist() == [1] * 10 + [11]
    assert t.insertion_codes[:11] == [" "] + list("ABCDEFGHI") + [" "]
    assert cafit.read_trace(EXAMPLES / "1ubi.pdb").insertion_codes == [" "] * 76
    # Each residue pairs with its own: a copy with itself gives RMSD 0 and scores of 1.
    same = cafit.compare(t, coded, scores=True)
    assert same.common == 76 and "common residues=    0.000" in same.report()
    assert (same.scores.tm_score, same.scores.maxsub, same.scores.gdt_ts) == (1.0, 1.0, 1.0)
    # Against the file as numbered before: 1 with 1, and 11-76, the same atoms.
    other = cafit.compare(coded, EXAMPLES / "1ubi.pdb", scores=True)
    assert other.common == 67 and other.pairs[:2].tolist() == [[0, 0], [10, 10]]
    assert other.scores.tm_score == 67 / 76
    status, out, err = run_program([cafit_program, coded, EXAMPLES / "1ubi.pdb"])
    assert (status, err, out) == (0, b"", other.report().encode())
    # The codes survive a pickle, and pair the copy as the trace.
    copy = pickle.loads(pickle.dumps(t))
    assert copy.insertion_codes == t.insertion_codes
    assert cafit.compare(copy, t).pairs.tobytes() == same.pairs.tobytes()


@pytest.mark.parametrize("keywords,error,message", [
    ({"pair": "Sequence"}, ValueError, "pair must be 'number', 'sequence', 'identical' or 'structure', not 'Sequence'"),
    ({"pair": b"sequence"}, TypeError, "pair must be"),
    ({"gap_open": 1}, ValueError, "gap_open must be from -1000 to 0, not 1"),
    ({"gap_extend": -1001}, ValueError, "gap_extend must be from -1000 to 0, not -1001"),
    ({"gap_open": -2**70}, ValueError, "gap_open must be from -1000 to 0"),
    ({"gap_open": -1.0}, TypeError, "gap_open must be an int"),
    ({"gap_extend": True}, TypeError, "gap_extend must be an int"),
    ({"tm_average": True}, ValueError, "scores of pair='structure'"),
    ({"pair": "sequence", "tm_length": 30}, ValueError, "scores of pair='structure'"),
    ({"pair": "structure", "tm_length": 0}, ValueError, "tm_length must be a finite number above 0"),
    ({"pair": "structure", "tm_length": "30"}, TypeError, "tm_length must be a number or None"),
    ({"pair": "structure", "tm_average": 1}, TypeError, "tm_average must be True or False"),
])
def test_bad_keywords(keywords, error, message):
    ubi = EXAMPLES / "1ubi.pdb"
    for call in (lambda: cafit.compare(ubi, ubi, **keywords),
                 lambda: cafit.compare_many([ubi], ubi, **keywords),
                 lambda: cafit.compare_all([ubi], **keywords)):
        with pytest.raises(error, match=message):
            call()
    with pytest.raises(TypeError):  # keywords only
        cafit.compare(ubi, ubi, "sequence")  # type: ignore[misc]


def test_the_model_and_the_reference_by_their_names(monkeypatch):
    # compare(model, reference) fits the model onto the reference; a= and b=, the names of
    # earlier versions, still name them.
    monkeypatch.chdir(EXAMPLES)
    ubi, m1 = "1ubi.pdb", "2k39_model1.pdb"
    want = cafit.compare(ubi, m1, pair="sequence").report()
    assert want.splitlines()[1].startswith("Structure1: 1ubi.pdb")
    for names in ({"model": ubi, "reference": m1}, {"a": ubi, "b": m1}, {"reference": m1, "a": ubi}):
        assert cafit.compare(pair="sequence", **names).report() == want  # type: ignore[call-overload]
    for names, message in (({"model": ubi, "a": ubi, "reference": m1}, "takes model or a, not both"),
                           ({"model": ubi}, "missing required argument 'reference'"),
                           ({}, "missing required argument 'model'")):
        with pytest.raises(TypeError, match=message):
            cafit.compare(**names)  # type: ignore[call-overload]
