"""A do-nothing skill through the bridge against the same skill written in Python.

Both are awaited the way the host awaits a skill: `await skill.execute(**kwargs)`
inside a coroutine on a running loop. Binding a call to a `**kwargs`-only execute must
cost nothing beyond handing the keyword dict over, so the bridge's skill may take at
most 1.1x the Python one's time. Rounds of the two alternate and each keeps its best
round, so that load from elsewhere on the machine weighs on both alike.
"""

import asyncio
import os
import time
import types

import _bridge_probe
from aiskills.base import Skill, SkillResult

N = 200_000
ROUNDS = 7
TARGET = 1.1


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
    best_native = best_python = float("inf")
    for _ in range(ROUNDS):
        best_native = min(best_native, await per_call(native, N))
        best_python = min(best_python, await per_call(python, N))
    ratio = best_native / best_python
    print(f"load average : {os.getloadavg()[0]:.2f}")
    print(f"bridge skill : {best_native * 1e9:8.0f} ns per call")
    print(f"python skill : {best_python * 1e9:8.0f} ns per call")
    print(f"ratio bridge/python: {ratio:.2f} (target: at most {TARGET}x)"
          f"{'' if ratio <= TARGET else '  MISSED'}")


asyncio.run(main())
