"""What the host relies on from every skill of every built module.

Each module gets this for free: its skill classes are well-formed, and `execute`
answers a SkillResult for hostile parameter maps instead of raising or crashing.
"""

import asyncio
import math
import re

import pytest

from aiskills.base import SkillParameter, SkillResult
from skill_catalog import module_names, skill_classes
from veilor_fakes import install_contract_double

SKILLS = skill_classes()
KNOWN_TYPES = {"string", "integer", "float", "boolean", "object"}
KEBAB = re.compile(r"^[a-z0-9]+(-[a-z0-9]+)*$")

# Modules whose skills catch nothing of their own: what their operations cannot answer
# reaches the host as an ordinary Python error, the way a Python function would fail on
# such arguments (TypeError, ValueError), never as an internal or C++ error. A call that
# lacks a required parameter must fail like a Python signature, with TypeError.
LETS_ERRORS_THROUGH = {"aiskills.veilor"}
ORDINARY_ERRORS = (TypeError, ValueError)


def expected_error(module, cls, kwargs):
    if module not in LETS_ERRORS_THROUGH:
        return None
    missing = [p.name for p in cls.parameters if p.required and p.name not in kwargs]
    return TypeError if missing else ORDINARY_ERRORS


def skill_id(entry):
    return entry[1].name


def test_every_built_module_imports():
    assert module_names(), "no built module found"
    assert SKILLS, "no skill found in the built modules"


def test_command_names_are_unique():
    names = [cls.name for _, cls in SKILLS]
    assert len(names) == len(set(names))


@pytest.mark.parametrize("entry", SKILLS, ids=skill_id)
def test_declaration_is_well_formed(entry):
    _, cls = entry
    assert isinstance(cls.name, str) and KEBAB.match(cls.name), cls.name
    assert isinstance(cls.description, str) and cls.description.strip()
    assert isinstance(cls.category, str) and cls.category
    assert isinstance(getattr(cls, "dangerous", False), bool)
    assert isinstance(cls.parameters, list)
    seen = set()
    for p in cls.parameters:
        assert isinstance(p, SkillParameter)
        assert isinstance(p.name, str) and p.name and p.name not in seen
        seen.add(p.name)
        assert p.type in KNOWN_TYPES, (p.name, p.type)
        assert isinstance(p.description, str)
        if p.required:
            assert p.default is None, f"required parameter {p.name} has a default"
        if p.enum is not None:
            assert isinstance(p.enum, list) and p.enum
    assert callable(cls.execute)


WRONG_TYPE = {
    "string": 12345,
    "integer": "not a number",
    "float": "not a number",
    "boolean": "maybe",
    "object": "not an object",
}


def hostile_maps(cls):
    params = [p.name for p in cls.parameters]

    def every(value):
        return {name: value for name in params}

    maps = {
        "empty": {},
        "none": every(None),
        "wrong-types": {p.name: WRONG_TYPE[p.type] for p in cls.parameters},
        "megabyte-text": every("x" * (1 << 20)),
        "nul-and-astral": every("a\x00b😀𝄞\u3000c"),
        "negative": every(-1),
        "huge": every(10 ** 30),
        "huge-negative": every(-(10 ** 30)),
        "infinite": every(math.inf),
        "nan": every(math.nan),
        "nested": every({"a": [1, {"b": None}]}),
        "unknown-keys": {"no_such_parameter": 1, "x-y": "z"},
    }
    cases = []
    for label, kwargs in maps.items():
        cases.append((label, kwargs))
    # The hidden agent path, plain and hostile.
    cases.append(("agent-path", {"_agent_path": "contract/agent"}))
    cases.append(("agent-path-hostile", {"_agent_path": "../../\x00etc"}))
    cases.append(("agent-path-none", {"_agent_path": None}))
    return cases


CALLS = [(entry, label, kwargs) for entry in SKILLS for label, kwargs in hostile_maps(entry[1])]


@pytest.fixture
def sandbox(tmp_path, monkeypatch):
    """Whatever a skill writes lands in a scratch folder."""
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    monkeypatch.setenv("CORVANE_BROWSER_PROFILES_DIR", str(tmp_path / "profiles"))
    # The browser skills run on browsers that never launch a Chrome or wait for a person.
    install_contract_double(monkeypatch)
    return tmp_path


@pytest.mark.parametrize("entry, label, kwargs", CALLS,
                         ids=[f"{e[1].name}-{label}" for e, label, _ in CALLS])
def test_execute_answers_a_result(sandbox, entry, label, kwargs):
    module, cls = entry
    skill = cls()
    expected = expected_error(module, cls, kwargs)

    if expected is TypeError:
        # Wrong arguments are refused by the call itself, as an `async def` refuses them.
        with pytest.raises(TypeError):
            asyncio.run(skill.execute(**kwargs))
        return
    pending = skill.execute(**kwargs)
    # execute answers a real coroutine, which the host may await, wrap in a task or close.
    assert asyncio.iscoroutine(pending), type(pending)

    async def call():
        return await asyncio.wait_for(pending, 300)

    if expected is not None:
        try:
            result = asyncio.run(call())
        except expected:
            return
    else:
        result = asyncio.run(call())
    assert isinstance(result, SkillResult), type(result)
    assert isinstance(result.success, bool)
    if not result.success:
        assert isinstance(result.error, str) and result.error
