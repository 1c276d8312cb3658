"""Calls made the way the host makes them: a coroutine run to its end on a fresh event
loop, a skill's execute awaited with the keywords the host passes. The time bound only
guards a hang; no test relies on it."""

import asyncio
import inspect

from aiskills.base import SkillResult

# Long enough for a browser start under the sanitizers; a hang still ends the test.
BOUND = 300


def run(work, timeout=BOUND, loop_class=None):
    """Runs `work` (a coroutine, or a function that makes one) to its end within
    `timeout` seconds, on a fresh loop: asyncio's own, or one of `loop_class`."""
    async def bounded():
        return await asyncio.wait_for(work if inspect.isawaitable(work) else work(), timeout)

    if loop_class is None:
        return asyncio.run(bounded())
    loop = loop_class()
    try:
        return loop.run_until_complete(bounded())
    finally:
        loop.close()


def run_skill(skill, agent_path=None, **kwargs):
    """Awaits `skill.execute(**kwargs)` (a skill class is instantiated first), with
    `_agent_path` when one is given, and answers its SkillResult."""
    if isinstance(skill, type):
        skill = skill()
    if agent_path is not None:
        kwargs["_agent_path"] = agent_path
    result = run(skill.execute(**kwargs))
    assert type(result) is SkillResult, type(result)
    return result
