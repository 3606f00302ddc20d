#!/usr/bin/env python3
"""The house's layers hold: every project include of the library's sources points down or
sideways within a folder, never up, and the doors use the public headers alone.

    src/cli/      the program            may include everything below
    src/compare/  the comparison         may include input, geometry, text
    src/align/    the structural alignment may include geometry, text
    src/input/    the readers            may include text
    src/geometry/ the geometry           may include text
    src/text/     the ground floor       includes nothing above it

A public header include/cafit/X.hpp lives on the floor of the one source file that implements
it, src/FLOOR/X.cpp (a header without one, a plain value type, is on the ground floor), and
may include public headers of its own floor and below. batch/, python/ and web/ include no
header of src/. Usage: check_layers.py ROOT, or check_layers.py --self-test."""
import pathlib
import re
import sys
import tempfile

FLOORS = {"text": 0, "input": 1, "geometry": 1, "compare": 2, "align": 2, "cli": 3}
# Floors of the same height may not include each other (the readers and the geometry).
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
DOORS = ("batch", "python", "web")
UMBRELLA = "cafit.hpp"


def project_includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))


def public_floors(root):
    """The floor of every public header, and the faults in how they are implemented."""
    floors, faults = {}, []
    for header in sorted((root / "include" / "cafit").glob("*.hpp")):
        if header.name == UMBRELLA:
            continue
        stem = header.stem
        impls = sorted((root / "src").glob(f"*/{stem}.cpp"))
        if len(impls) > 1:
            faults.append(f"include/cafit/{header.name}: implemented in more than one file: "
                          + ", ".join(str(p.relative_to(root)) for p in impls))
        floors[header.name] = impls[0].parent.name if impls else "text"
    return floors, faults


def floor_of_include(name, floors):
    """(floor, public) of an included project header, or None for a system header."""
    if name.startswith("cafit/"):
        base = name[len("cafit/"):]
        if base == UMBRELLA:
            return "umbrella", True
        return floors.get(base, "text"), True
    top = name.split("/", 1)[0]
    if "/" in name and top in FLOORS:
        return top, False
    return None


def allowed(source_floor, target_floor):
    if target_floor == "umbrella":
        return False
    if source_floor == target_floor:
        return True
    return FLOORS[target_floor] < FLOORS[source_floor]


def check(root):
    root = pathlib.Path(root)
    floors, faults = public_floors(root)
    for path in sorted((root / "src").glob("*/*.[ch]pp")):
        floor = path.parent.name
        if floor not in FLOORS:
            faults.append(f"{path.relative_to(root)}: a folder the layers do not know")
            continue
        for name in project_includes(path):
            target = floor_of_include(name, floors)
            if target is not None and not allowed(floor, target[0]):
                faults.append(f"{path.relative_to(root)} ({floor}) includes {name} ({target[0]})")
    for header in sorted((root / "include" / "cafit").glob("*.hpp")):
        if header.name == UMBRELLA:
            continue
        floor = floors[header.name]
        for name in project_includes(header):
            target = floor_of_include(name, floors)
            if target is None:
                continue
            if not target[1]:
                faults.append(f"include/cafit/{header.name} includes the internal header {name}")
            elif not allowed(floor, target[0]):
                faults.append(f"include/cafit/{header.name} ({floor}) includes {name} ({target[0]})")
    for door in DOORS:
        for path in sorted((root / door).rglob("*.[ch]pp")):
            if "node_modules" in path.parts or "test" in path.parts or "tests" in path.parts:
                continue
            for name in project_includes(path):
                target = floor_of_include(name, floors)
                if target is not None and not target[1]:
                    faults.append(f"{path.relative_to(root)} includes the internal header {name}")
    return faults


def self_test():
    """The check finds each kind of fault in a small tree made for it."""
    cases = {
        "an include up the layers": {"src/text/a.cpp": '#include "compare/b.hpp"'},
        "an include between the readers and the geometry": {"src/input/a.cpp": '#include "geometry/u.hpp"'},
        "a door on an internal header": {"batch/a.cpp": '#include "text/files.hpp"'},
        "a public header on a floor above its own": {
            "include/cafit/fit.hpp": "#include <cafit/compare.hpp>",
            "include/cafit/compare.hpp": "", "src/geometry/fit.cpp": "",
            "src/compare/compare.cpp": ""},
        "a public header implemented twice": {
            "include/cafit/read.hpp": "", "src/input/read.cpp": "", "src/compare/read.cpp": ""},
    }
    good = {"src/cli/m.cpp": '#include "compare/c.hpp"\n#include <cafit/read.hpp>',
            "src/compare/c.cpp": '#include "input/r.hpp"\n#include "geometry/u.hpp"',
            "include/cafit/read.hpp": "#include <cafit/trace.hpp>", "src/input/read.cpp": "",
            "batch/main.cpp": "#include <cafit/cafit.hpp>\n#include <vector>"}
    failures = []
    for what, files in [("a sound tree", good)] + list(cases.items()):
        with tempfile.TemporaryDirectory() as tmp:
            for rel, text in files.items():
                p = pathlib.Path(tmp, rel)
                p.parent.mkdir(parents=True, exist_ok=True)
                p.write_text(text + "\n")
            pathlib.Path(tmp, "include/cafit").mkdir(parents=True, exist_ok=True)
            found = check(tmp)
            if (what == "a sound tree") == bool(found):
                failures.append(f"self-test, {what}: {found or 'no fault found'}")
    return failures


def main():
    faults = self_test() if sys.argv[1:] == ["--self-test"] else check(sys.argv[1])
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} faults in the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
