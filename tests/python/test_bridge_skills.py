"""Skill classes and the logger as the bridge builds them over the host's own types."""

import asyncio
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


def test_execute_answers_the_host_skill_result(target):
    result = run(target.NoopSkill().execute(_agent_path="a/b"))
    assert type(result) is SkillResult
    assert (result.success, result.message) == (True, "ok")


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


def test_logger_by_dotted_name(caplog):
    with caplog.at_level(logging.DEBUG, logger="corvane.skills.probe"):
        for level in ("debug", "info", "warning", "error"):
            probe.log("corvane.skills.probe", level, f"[probe] {level} 中文")
    got = [(r.name, r.levelname, r.getMessage()) for r in caplog.records
           if r.name == "corvane.skills.probe"]
    assert got == [("corvane.skills.probe", lvl.upper(), f"[probe] {lvl} 中文")
                   for lvl in ("debug", "info", "warning", "error")]
