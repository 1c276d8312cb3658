"""What the browser pool and the skill layer add to one page operation: the
"stealth-browser-eval" skill awaited through the host's `execute` (pool lookup with its
liveness check, usage lock taken and given back for the agent, the operation, the
result handed back unchanged) against the bare `evaluate` call on the same browser, in
the same run and on the same loop. Target: at most 0.2 ms added per call.

Two browsers: a stand-in whose page answers at once (so the figure is the layer's own
cost), and, when Debian's Chromium is installed, a real headless one on a blank page
(its liveness check is one DevTools read of the page address, part of the skill's road).

    PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_veilor_pool.py [--no-real]
"""

import asyncio
import os
import shutil
import statistics
import sys
import tempfile
import time

import aiskills.veilor as veilor
from aiskills.base import SkillResult
from _bench import sized

ROUNDS = sized(5, 1)
AGENT = "agents/bench"
SCRIPT = "return 1 + 1"
TARGET_MS = 0.2


class InstantPage:
    url = "about:blank"


def stand_in_class():
    done = SkillResult(success=True, message="JS ExecuteComplete", data={"result": "2"}, output="2")

    class InstantBrowser(veilor.StealthBrowser):
        def _ensure_page(self):
            return self._started and self._page is not None and self._page.url is not None

        async def evaluate(self, script):
            return done

    return InstantBrowser


async def per_call_ms(fn, n):
    start = time.perf_counter()
    for _ in range(n):
        result = await fn()
    elapsed = time.perf_counter() - start
    assert result.success, result
    return elapsed * 1000 / n


async def measure(browser, profile, n):
    skill = veilor.StealthBrowserEvalSkill()

    def bare():
        return browser.evaluate(SCRIPT)

    def through_execute():
        return skill.execute(script=SCRIPT, profile=profile, _agent_path=AGENT)

    await per_call_ms(bare, max(1, n // 10))  # warm-up
    await per_call_ms(through_execute, max(1, n // 10))
    bare_ms, skill_ms = [], []
    for _ in range(ROUNDS):
        bare_ms.append(await per_call_ms(bare, n))
        skill_ms.append(await per_call_ms(through_execute, n))
    return statistics.median(bare_ms), statistics.median(skill_ms)


def report(label, bare, skill):
    added = skill - bare
    verdict = "ok" if added <= TARGET_MS else "OVER TARGET"
    print(f"{label}: bare evaluate {bare * 1000:.1f} us, through execute {skill * 1000:.1f} us, "
          f"added {added * 1000:.1f} us per call (target <= {TARGET_MS * 1000:.0f} us): {verdict}")


def bench_stand_in():
    original = veilor.StealthBrowser
    veilor.StealthBrowser = stand_in_class()
    try:
        browser = veilor.get_stealth_browser("bench")
        browser._started = True
        browser._page = InstantPage()
        bare, skill = asyncio.run(measure(browser, "bench", sized(20_000, 200)))
        report("stand-in page", bare, skill)
    finally:
        veilor.close_stealth_browser("bench")
        veilor.StealthBrowser = original


def bench_real():
    if shutil.which("chromium") is None:
        print("real Chromium: not installed, skipped")
        return
    with tempfile.TemporaryDirectory() as folder:
        os.environ["CORVANE_BROWSER_PROFILES_DIR"] = folder

        async def scenario():
            start = veilor.StealthBrowserStartSkill()
            started = await start.execute(profile="bench-real", headless=True, _agent_path=AGENT)
            assert started.success, started
            browser = veilor._browsers["bench-real"]
            return await measure(browser, "bench-real", sized(500, 20))

        try:
            bare, skill = asyncio.run(scenario())
            report("real headless Chromium", bare, skill)
        finally:
            veilor.close_stealth_browser("bench-real")


def main():
    bench_stand_in()
    if "--no-real" not in sys.argv:
        bench_real()


if __name__ == "__main__":
    main()
