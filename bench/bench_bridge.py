"""A do-nothing skill through the bridge against the same skill written in Python.

Both are awaited the way the host awaits a skill: `await skill.execute(**kwargs)`
inside a coroutine on a running loop. Target: the bridge at most 1.5x the Python one.
"""

import asyncio
import time
import types

import _bridge_probe
from _bench import sized
from aiskills.base import Skill, SkillResult

N = sized(200_000, 2_000)


class PyNoopSkill(Skill):
    name = "py-noop"
    description = "Answers at once."
    category = "probe"
    parameters = []

    async def execute(self, **kwargs):
        return SkillResult(success=True, message="ok")


async def per_call(skill, n):
    execute = skill.execute
    start = time.perf_counter()
    for _ in range(n):
        await execute(_agent_path="bench")
    return (time.perf_counter() - start) / n


async def main():
    target = types.ModuleType("bench_native")
    _bridge_probe.define_skills(target)
    native = target.NoopSkill()
    python = PyNoopSkill()
    assert (await native.execute()).message == (await python.execute()).message
    await per_call(native, 10_000)  # warm up both
    await per_call(python, 10_000)
    best_native = min([await per_call(native, N) for _ in range(3)])
    best_python = min([await per_call(python, N) for _ in range(3)])
    print(f"bridge skill : {best_native * 1e9:8.0f} ns per call")
    print(f"python skill : {best_python * 1e9:8.0f} ns per call")
    print(f"ratio bridge/python: {best_native / best_python:.2f} (target <= 1.5)")


asyncio.run(main())
