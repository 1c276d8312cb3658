"""What the host relies on from every skill of every built module.

Each module gets this for free: its skill classes are well-formed, and `execute`
answers a SkillResult for hostile parameter maps instead of raising or crashing.
"""

import asyncio
import math
import re
import sys
from pathlib import Path

import pytest

import aiskills.base
from aiskills.base import SkillParameter, SkillResult
from skill_catalog import module_names, skill_classes
from veilor_fakes import install_contract_double
from host_calls import run

SKILLS = skill_classes()
KNOWN_TYPES = {"string", "integer", "float", "boolean", "object"}
KEBAB = re.compile(r"^[a-z0-9]+(-[a-z0-9]+)*$")

# Modules whose skills catch nothing of their own: what reaches the host is what a
# Python function would let out on such arguments, never an error of the native core.
# The kinds that may pass:
#  - a call that lacks a required parameter, refused by the signature itself;
#  - a wrongly typed argument refused where the skill converts it (float() of a
#    time-out, a profile that cannot name a pool key), in the interpreter's own words;
#  - an error of the host's own modules (a store refusing a value), passed on as it is.
LETS_ERRORS_THROUGH = {"aiskills.veilor"}
EDGE_ERRORS = [
    (TypeError, r"^\w+\.execute\(\) missing \d+ required (positional|keyword-only) arguments?: '"),
    (TypeError, r"^float\(\) argument must be a string or a (real )?number, not '\w+'$"),
    (ValueError, r"^could not convert string to float: "),
    (TypeError, r"^unhashable type: '\w+'$"),
]
HOST_DIR = Path(aiskills.base.__file__).resolve().parent.parent


def raised_by_the_host(error):
    """Whether the innermost frame of the error's traceback is host code (a store of
    the stand-in host). An error of native code has no frame of its own there."""
    tb, last = error.__traceback__, None
    while tb is not None:
        last, tb = tb, tb.tb_next
    return last is not None and HOST_DIR in Path(last.tb_frame.f_code.co_filename).resolve().parents


def let_through(module, error):
    """Whether `error`, raised by a skill of `module`, is one the module may let reach
    the host."""
    if module not in LETS_ERRORS_THROUGH or not isinstance(error, Exception):
        return False
    if raised_by_the_host(error):
        return True
    return any(isinstance(error, kind) and re.search(text, str(error)) for kind, text in EDGE_ERRORS)


def missing_required(cls, kwargs):
    return [p.name for p in cls.parameters if p.required and p.name not in kwargs]


def run_like_the_host(module, cls, kwargs):
    """Awaits execute as the host does and answers its SkillResult, or None when it
    raised an error the module may let out; fails on anything else."""
    skill = cls()
    if module in LETS_ERRORS_THROUGH and missing_required(cls, kwargs):
        # Refused by the call itself, as an `async def` refuses it.
        with pytest.raises(TypeError) as refused:
            skill.execute(**kwargs)
        assert let_through(module, refused.value), refused.value
        return None
    pending = skill.execute(**kwargs)
    # execute answers a real coroutine, which the host may await, wrap in a task or close.
    assert asyncio.iscoroutine(pending), type(pending)

    try:
        result = run(pending, 300)
    except Exception as error:
        if let_through(module, error):
            return None
        raise AssertionError(f"{type(error).__name__} reached the host: {error}") from error
    assert isinstance(result, SkillResult), type(result)
    assert isinstance(result.success, bool)
    if not result.success:
        assert isinstance(result.error, str) and result.error
    return result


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
    run_like_the_host(module, cls, kwargs)


def veilor_skill(command):
    for module, cls in SKILLS:
        if module == "aiskills.veilor" and cls.name == command:
            return module, cls
    pytest.skip("aiskills.veilor is not built")


def test_an_error_from_inside_the_native_core_fails_the_contract(sandbox, monkeypatch):
    module, cls = veilor_skill("stealth-browser-click")
    # A registry the native pool cannot read: its lookup fails inside C++, with an
    # error no Python body of the skill would raise.
    monkeypatch.setattr(sys.modules[module], "_browsers", [])
    with pytest.raises(AssertionError, match="SystemError reached the host"):
        run_like_the_host(module, cls, {"selector": "#a"})


@pytest.mark.parametrize("error", [
    RuntimeError("Unable to cast Python instance of type <class 'str'> to C++ type 'int'"),
    TypeError("get(): incompatible function arguments. The following argument types are supported:"),
    ValueError("stoul"),
    RuntimeError("no Chrome/Chromium executable found"),
    TypeError("can only concatenate str (not \"int\") to str"),
    KeyboardInterrupt(),
], ids=lambda e: f"{type(e).__name__}-{str(e)[:20]}")
def test_only_the_edge_and_the_host_may_let_errors_out(error):
    assert not let_through("aiskills.veilor", error)
    for edge in (TypeError("StealthBrowserClickSkill.execute() missing 1 required positional argument: 'selector'"),
                 ValueError("could not convert string to float: 'soon'"),
                 TypeError("float() argument must be a string or a real number, not 'NoneType'"),
                 TypeError("unhashable type: 'dict'")):
        assert let_through("aiskills.veilor", edge)
        assert not let_through("aiskills.hostprobe", edge)
