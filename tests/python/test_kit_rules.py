"""Rules every module source keeps, so the kit stays the one way to do these things.

Outside src/bridge/, no module tests truth with PyObject_IsTrue (an error of __bool__
would stay pending; use bridge::truthy) and none catches everything with `catch (...)`
(KeyboardInterrupt, SystemExit, cancellation and the thread-exit unwind must pass; see
bridge/errors.hpp). Nor does one read Python numbers by hand, build classes with type(),
keep Python objects of its own outside its ModuleState, or import the standard-library
modules that the typed import cache holds.
"""

import os
import re
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("CORVANE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FORBIDDEN = re.compile(r"PyObject_IsTrue|catch\s*\(\s*\.\.\.\s*\)")

def module_sources():
    """(path relative to the root, code without // comments) of every source outside the kit."""
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h", ".cc"}:
            continue
        rel = path.relative_to(ROOT).as_posix()
        if rel.startswith("src/bridge/"):
            continue
        # Comments may name the rule.
        yield rel, re.sub(r"//[^\n]*", "", path.read_text(encoding="utf-8", errors="replace"))


def offenders(pattern=FORBIDDEN):
    return {rel for rel, code in module_sources() if pattern.search(code)}


def test_no_module_source_tests_truth_or_catches_everything_by_hand():
    assert offenders() == set()

# Standard-library modules that bridge/cache.hpp holds (eagerly or on first use).
CACHED_MODULES = ("asyncio", "enum", "dataclasses", "collections.abc", "json", "builtins", "os", "os.path",
                  "sys", "time", "threading", "operator", "atexit", "subprocess", "concurrent.futures",
                  "platform", "pathlib", "tempfile", "uuid", "locale")
_NUMBER_TYPES = (r"double|float|int|long|long long|short|unsigned|unsigned int|unsigned long|"
                 r"unsigned long long|(?:std::)?u?int(?:8|16|32|64)_t|(?:std::)?size_t|Py_ssize_t|ssize_t")

RULES = {
    # float_of, real_of, number_or, index_of, index_within, index_clamped, index_object,
    # whole_as_real (bridge/numbers.hpp) read numbers with the interpreter's own errors;
    # a hand-written reader leaves an error pending or words it its own way.
    "numbers are read by the kit's readers": re.compile(
        r"\bPyFloat_AsDouble\b|\bPyFloat_AS_DOUBLE\b|\bPyLong_As\w+|\bPyNumber_(?:Float|Index|Long)\b"
        r"|\.cast<\s*(?:" + _NUMBER_TYPES + r")\s*>\s*\("),
    # Classes come from bridge::define_class and its kin (bridge/hostclass.hpp).
    "classes are not built with type() by hand": re.compile(
        r"py_cache\(\)\s*\.\s*type\s*\(|\.attr\(\s*\"type\"\s*\)\s*\("),
    # What a module keeps lives in its ModuleState (bridge/module_state.hpp): one holder,
    # made at load, never freed after the interpreter has gone.
    "Python objects are kept in the ModuleState": re.compile(
        r"\bstatic\b[^;(){}]*?(?:\bpy::(?!detail\b)\w+|\bPyObject\s*\*)[^;(]*?[=;{]"
        r"|\bnew\b[^;()]*?\bpy::(?!detail\b)\w+"
        r"|^(?:inline\s+|const\s+)*(?:py::\w+|PyObject\s*\*|std::optional<py::\w+>)\s+\w+\s*[;={]",
        re.M),
    # bridge::py_cache() holds them; attributes a test or the host may replace are read
    # from the cached module at each use.
    "cached standard-library modules are not imported again": re.compile(
        r"(?:py::module_::import|py::module::import|PyImport_ImportModule)\(\s*\"(?:"
        + "|".join(re.escape(m) for m in CACHED_MODULES) + r")\"\s*\)"),
}


@pytest.mark.parametrize("rule", RULES)
def test_module_sources_keep_the_kit_rule(rule):
    assert offenders(RULES[rule]) == set()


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
