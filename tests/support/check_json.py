#!/usr/bin/env python3
"""JSON that cafit printed, checked against the schema shipped with it. As a program: checks
one file, prints what is wrong and exits 1, or exits 0 silently. As a module (the suites'
scripts import it): schema_faults(text) for each text they read.

Usage: check_json.py SCHEMA FILE"""
import json
import pathlib
import sys

import jsonschema

SCHEMA = pathlib.Path(__file__).resolve().parents[2] / "doc" / "cafit.schema.json"
_validators = {}


def schema_faults(text, schema=SCHEMA):
    """What is wrong with `text` as cafit --json prints it (one object on one line, ended by a
    line feed), as a list of lines; empty when nothing is."""
    schema = pathlib.Path(schema)
    if schema not in _validators:
        _validators[schema] = jsonschema.Draft202012Validator(json.loads(schema.read_text()))
    if text.count("\n") != 1 or not text.endswith("\n"):
        return [f"not one line ended by a line feed: {text[:200]!r}"]
    try:
        obj = json.loads(text)
    except ValueError as e:
        return [f"not JSON ({e}): {text[:200]!r}"]
    return [f"{e.message[:300]} at {list(e.absolute_path)}"
            for e in _validators[schema].iter_errors(obj)][:10]


def main():
    schema_path, text_path = sys.argv[1:3]
    with open(text_path, encoding="utf-8") as f:
        faults = schema_faults(f.read(), schema_path)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
