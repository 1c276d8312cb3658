"""A do-nothing skill through the bridge against the same skill written in Python.

Both are awaited the way the host awaits a skill: `await skill.execute(**kwargs)`
inside a coroutine on a running loop. Binding a call to a `**kwargs`-only execute must
cost nothing beyond handing the keyword dict over, so the bridge's skill may take at
most 1.1x the Python one's time. Its body answers a constant text, as the def does;
the same skill making its text at each call (`host.ok("ok")`) is shown beside it.
Rounds alternate and each skill keeps its best round, timed in the thread's own CPU
time, so that load from elsewhere on the machine weighs on all alike and time spent
descheduled does not count.
"""

import asyncio
import os
import time
import types

import _bridge_probe
from _bench import sized
from aiskills.base import Skill, SkillResult

N = sized(200_000, 2_000)
ROUNDS = sized(7, 2)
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
    start = time.thread_time()
    for _ in range(n):
        await execute(_agent_path="bench")
    return (time.thread_time() - start) / n


async def main():
    target = types.ModuleType("bench_native")
    _bridge_probe.define_skills(target)
    skills = {"bridge skill": target.NoopSkill(), "bridge, text per call": target.NoopTextSkill(),
              "python skill": PyNoopSkill()}
    for skill in skills.values():
        assert (await skill.execute()).message == "ok"
        await per_call(skill, 10_000)  # warm up
    best = dict.fromkeys(skills, float("inf"))
    for _ in range(ROUNDS):
        for label, skill in skills.items():
            best[label] = min(best[label], await per_call(skill, N))
    print(f"load average : {os.getloadavg()[0]:.2f}")
    for label, seconds in best.items():
        print(f"{label:22}: {seconds * 1e9:6.0f} ns per call")
    ratio = best["bridge skill"] / best["python skill"]
    print(f"ratio bridge/python: {ratio:.3f} (target: at most {TARGET}x)"
          f"{'' if ratio <= TARGET else '  MISSED'}")
    print(f"with the text made per call: {best['bridge, text per call'] / best['python skill']:.3f}")


asyncio.run(main())
