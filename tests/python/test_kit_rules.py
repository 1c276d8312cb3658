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

# Files still being moved onto the kit; each leaves this list when it is clean.
NOT_YET_MOVED = set()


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
    assert offenders() - NOT_YET_MOVED == set()


def test_files_moved_onto_the_kit_leave_the_list():
    assert NOT_YET_MOVED - offenders() == set()


# Modules (or files) that other branches are moving onto the kit right now. Each leaves
# a rule's list below when it keeps that rule.
BEING_MOVED = {
    "src/chimewell/python/restore_binding.cpp": "chimewell's restore is being changed on its own branch",
    "hornpost": "its chat binding is being moved onto the kit on its own branch",
    "hostprobe": "its system skills are being moved onto the kit on their own branch",
    "lookglass": "its screenshot skill is being moved onto the kit on its own branch",
    "mailrun": "its queue and manager bindings are being moved onto the kit on their own branch",
    "pagecast": "its read skill is being moved onto the kit on its own branch",
    "reelwright": "its draft binding is being moved onto the kit on its own branch",
    "slidecraft": "its module is being moved onto the kit on its own branch",
    "tickloom": "its scheduler and runs are being moved onto the kit on their own branch",
    "veilor": "its two seconds_of and the pool's readers are being moved onto the kit on its own branch",
}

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
    "numbers are read by the kit's readers": (
        re.compile(r"\bPyFloat_AsDouble\b|\bPyFloat_AS_DOUBLE\b|\bPyLong_As\w+|\bPyNumber_(?:Float|Index|Long)\b"
                   r"|\.cast<\s*(?:" + _NUMBER_TYPES + r")\s*>\s*\("),
        {"hornpost", "hostprobe", "lookglass", "mailrun", "pagecast", "reelwright", "slidecraft", "tickloom",
         "veilor", "src/chimewell/python/restore_binding.cpp"}),
    # Classes come from bridge::define_class and its kin (bridge/hostclass.hpp).
    "classes are not built with type() by hand": (
        re.compile(r"py_cache\(\)\s*\.\s*type\s*\(|\.attr\(\s*\"type\"\s*\)\s*\("),
        {"tickloom"}),
    # What a module keeps lives in its ModuleState (bridge/module_state.hpp): one holder,
    # made at load, never freed after the interpreter has gone.
    "Python objects are kept in the ModuleState": (
        re.compile(r"\bstatic\b[^;(){}]*?(?:\bpy::(?!detail\b)\w+|\bPyObject\s*\*)[^;(]*?[=;{]"
                   r"|\bnew\b[^;()]*?\bpy::(?!detail\b)\w+"
                   r"|^(?:inline\s+|const\s+)*(?:py::\w+|PyObject\s*\*|std::optional<py::\w+>)\s+\w+\s*[;={]",
                   re.M),
        {"hostprobe", "veilor"}),
    # bridge::py_cache() holds them; attributes a test or the host may replace are read
    # from the cached module at each use.
    "cached standard-library modules are not imported again": (
        re.compile(r"(?:py::module_::import|py::module::import|PyImport_ImportModule)\(\s*\"(?:"
                   + "|".join(re.escape(m) for m in CACHED_MODULES) + r")\"\s*\)"),
        {"hostprobe", "lookglass", "mailrun", "reelwright", "slidecraft", "tickloom", "veilor"}),
}


def listed_as(rel, being_moved):
    """The entry of `being_moved` that covers the file: its own path or its module's name."""
    for entry in (rel, rel.split("/")[1]):
        if entry in being_moved:
            return entry
    return None


@pytest.mark.parametrize("rule", RULES)
def test_module_sources_keep_the_kit_rule(rule):
    pattern, being_moved = RULES[rule]
    assert being_moved <= set(BEING_MOVED)
    assert {rel for rel in offenders(pattern) if listed_as(rel, being_moved) is None} == set()


@pytest.mark.parametrize("rule", RULES)
def test_modules_that_keep_a_rule_leave_its_list(rule):
    pattern, being_moved = RULES[rule]
    assert being_moved - {listed_as(rel, being_moved) for rel in offenders(pattern)} == set()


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
