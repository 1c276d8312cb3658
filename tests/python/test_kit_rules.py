"""Rules every module source keeps, so the kit stays the one way to do these things.

Outside src/bridge/, no module tests truth with PyObject_IsTrue (an error of __bool__
would stay pending; use bridge::truthy) and none catches everything with `catch (...)`
(KeyboardInterrupt, SystemExit, cancellation and the thread-exit unwind must pass; see
bridge/errors.hpp).
"""

import os
import re
from pathlib import Path

ROOT = Path(os.environ.get("CORVANE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FORBIDDEN = re.compile(r"PyObject_IsTrue|catch\s*\(\s*\.\.\.\s*\)")

# Files still being moved onto the kit; each leaves this list when it is clean.
NOT_YET_MOVED = set()


def offenders():
    found = set()
    for path in (ROOT / "src").rglob("*"):
        if path.suffix not in {".cpp", ".hpp", ".h", ".cc"}:
            continue
        rel = path.relative_to(ROOT).as_posix()
        if rel.startswith("src/bridge/"):
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        # Comments may name the rule.
        code = re.sub(r"//[^\n]*", "", text)
        if FORBIDDEN.search(code):
            found.add(rel)
    return found


def test_no_module_source_tests_truth_or_catches_everything_by_hand():
    assert offenders() - NOT_YET_MOVED == set()


def test_files_moved_onto_the_kit_leave_the_list():
    assert NOT_YET_MOVED - offenders() == set()


LINEAR_OBJECTS = re.compile(r"\bordered_json\b|\bnlohmann::ordered_map\b")


def test_json_values_are_the_one_indexed_type():
    # nlohmann's ordered_json finds each member by a linear search, so reading n members
    # costs n*n: every JSON value is json_text::Json, whose objects are indexed.
    found = set()
    for path in (ROOT / "src").rglob("*"):
        if path.suffix in {".cpp", ".hpp", ".h", ".cc"}:
            code = re.sub(r"//[^\n]*", "", path.read_text(encoding="utf-8", errors="replace"))
            if LINEAR_OBJECTS.search(code):
                found.add(path.relative_to(ROOT).as_posix())
    assert found == set()
