"""Skill classes and the logger as the bridge builds them over the host's own types."""

import asyncio
import importlib
import inspect
import logging
import types

import pytest

import _bridge_probe as probe
from aiskills.base import Skill, SkillParameter, SkillResult
from host_calls import run


@pytest.fixture(scope="module")
def target():
    module = types.ModuleType("probe_skills")
    probe.define_skills(module)
    return module


def test_classes_derive_from_the_host_skill(target):
    echo = target.EchoSkill
    assert issubclass(echo, Skill) and echo.__module__ == "probe_skills"
    assert (echo.name, echo.description, echo.category, echo.dangerous) == (
        "probe-echo", "Echo.", "probe", True)
    assert echo.__doc__ == "Echoes its keywords"
    assert all(isinstance(p, SkillParameter) for p in echo.parameters)
    assert [(p.name, p.type, p.required, p.default) for p in echo.parameters] == [
        ("text", "string", True, None), ("count", "integer", False, 1)]
    # Unset attributes fall back to the base class, as in a Python subclass.
    assert target.NoopSkill.dangerous == Skill.dangerous


@pytest.mark.parametrize("class_name", ["NoopSkill", "NoopTextSkill"])
def test_execute_answers_the_host_skill_result(target, class_name):
    result = run(getattr(target, class_name)().execute(_agent_path="a/b"))
    assert type(result) is SkillResult
    assert (result.success, result.message) == (True, "ok") and type(result.message) is str


def test_execute_takes_keywords_as_a_def_with_kwargs_does(target):
    skill = target.EchoSkill()
    result = run(skill.execute(text="hi", count=3, _agent_path="x"))
    assert result.data == {"text": "hi", "count": 3, "_agent_path": "x"}
    assert run(skill.execute(text="t")).data == {"text": "t"}
    with pytest.raises(TypeError) as raised:
        skill.execute("a")
    assert str(raised.value) == "EchoSkill.execute() takes 1 positional argument but 2 were given"
    with pytest.raises(TypeError, match="positional"):
        skill.execute(1, 2, 3)


def test_execute_is_a_bound_method_per_instance(target):
    a, b = target.EchoSkill(), target.EchoSkill()
    assert a.execute.__self__ is a and b.execute.__self__ is b
    # Calls are independent coroutines; gathering many at once is fine.
    async def many():
        return await asyncio.gather(*(a.execute(text=str(i)) for i in range(50)))
    assert [r.data["text"] for r in run(many())] == [str(i) for i in range(50)]


def test_a_declaration_gives_the_parameters_and_execute_s_signature(target):
    declared = target.DeclaredSkill
    assert [(p.name, p.type, p.required, p.default, p.enum) for p in declared.parameters] == [
        ("path", "string", True, None, None), ("mode", "string", False, "fast", ["fast", "slow"]),
        ("limit", "integer", False, 20, None), ("ratio", "float", False, 0.5, None),
        ("deep", "boolean", False, False, None), ("extra", "object", False, None, None),
        ("name", "string", True, None, None), ("note", "string", False, "", None)]
    assert declared.dangerous == Skill.dangerous

    missing = object()

    async def execute(self, path, mode="fast", limit=20, ratio=0.5, deep=False, extra=missing,
                      name="", _agent_path="", **kwargs):
        pass

    native = inspect.signature(declared.execute)
    # `extra` may be left out: its default is the kit's own marker, as `missing` is here.
    expected = inspect.signature(execute).replace(parameters=[
        p.replace(default=native.parameters["extra"].default) if p.name == "extra" else p
        for p in inspect.signature(execute).parameters.values()])
    assert native == expected
    assert str(inspect.signature(declared().execute)).startswith("(path, mode='fast', limit=20,")

    skill = declared()
    assert run(skill.execute(path="p")).data == {
        "path": "p", "mode": "fast", "limit": 20, "ratio": 0.5, "deep": False, "name": "",
        "_agent_path": ""}
    assert run(skill.execute("p", extra=[1], note="n", _agent_path="a")).data == {
        "path": "p", "mode": "fast", "limit": 20, "ratio": 0.5, "deep": False, "extra": [1],
        "name": "", "_agent_path": "a", "note": "n"}
    with pytest.raises(TypeError) as raised:
        skill.execute(mode="slow")
    assert str(raised.value) == "DeclaredSkill.execute() missing 1 required positional argument: 'path'"


# Execute as inspect sees it, for the probe's skills and for modules declared with the kit.
EXECUTE_SIGNATURES = [
    (None, "NoopSkill", "(self, **kwargs)"),
    (None, "EchoSkill", "(self, **kwargs)"),
    ("aiskills.hostprobe", "SystemInfoSkill", "(self, **kwargs)"),
    ("aiskills.hostprobe", "ProcessListSkill", "(self, filter='', limit=20, **kwargs)"),
    ("aiskills.hostprobe", "EnvironmentGetSkill", "(self, key='', **kwargs)"),
    ("aiskills.hostprobe", "PathExpandSkill", "(self, path='', **kwargs)"),
    ("aiskills.veilor", "StealthBrowserNavigateSkill",
     "(self, url, profile='default', _agent_path='', **kwargs)"),
    ("aiskills.veilor", "StealthBrowserTypeSkill",
     "(self, text, selector='', clear=True, delay_ms=0, profile='default', _agent_path='', **kwargs)"),
    ("aiskills.veilor", "StealthBrowserCloseSkill", "(self, profile='', **kwargs)"),
    ("aiskills.veilor", "SiteManageInitSkill", "(self, **kwargs)"),
]


@pytest.mark.parametrize("module,class_name,text", EXECUTE_SIGNATURES)
def test_execute_shows_the_signature_of_its_def(target, module, class_name, text):
    cls = getattr(target if module is None else importlib.import_module(module), class_name)
    ns = {}
    exec(f"async def execute{text}: pass", ns)
    assert inspect.signature(cls.execute) == inspect.signature(ns["execute"])
    # Bound to a skill, `self` is gone, as from a bound def.
    assert inspect.signature(cls().execute) == inspect.signature(ns["execute"].__get__(object()))


def test_logger_by_dotted_name(caplog):
    with caplog.at_level(logging.DEBUG, logger="corvane.skills.probe"):
        for level in ("debug", "info", "warning", "error"):
            probe.log("corvane.skills.probe", level, f"[probe] {level} 中文")
    got = [(r.name, r.levelname, r.getMessage()) for r in caplog.records
           if r.name == "corvane.skills.probe"]
    assert got == [("corvane.skills.probe", lvl.upper(), f"[probe] {lvl} 中文")
                   for lvl in ("debug", "info", "warning", "error")]
