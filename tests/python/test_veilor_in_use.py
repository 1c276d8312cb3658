"""A stuck page stops only itself, on Debian's Chromium: dialogs are answered at once
(alert, confirm and prompt dismissed, beforeunload accepted) and logged, a script
that runs past its time-out is stopped so the next call works, and while one agent's
browser is stuck the host's loop goes on: another agent's heartbeat and its own
browser on another profile keep their pace."""

import asyncio
import logging
import os
import time

import pytest

import aiskills.veilor as veilor
from real_parts import CHROMIUM, Site
from veilor_fakes import real_pool, run_skill
from host_calls import run

pytestmark = pytest.mark.skipif(not os.path.exists(CHROMIUM), reason="Debian's chromium is not installed")

LOGGER = "corvane.skills.veilor"

DIALOGS = """<!doctype html><html><head><title>Dialogs</title></head><body>
<script>
  alert('hello from the page');
  window.__answers = [confirm('sure?'), prompt('name?', 'x')];
  onbeforeunload = (e) => { e.preventDefault(); return 'leave?'; };
</script><button id="b">b</button></body></html>"""

PAGES = {"/dialogs": DIALOGS, "/next": "<html><head><title>Next</title></head><body>next</body></html>"}


@pytest.fixture(scope="module")
def site():
    with Site(PAGES) as server:
        yield server


@pytest.fixture
def pool(tmp_path, monkeypatch):
    yield from real_pool(veilor, tmp_path, monkeypatch)


def skill(command, agent, **kwargs):
    return run_skill(veilor, command, agent, **kwargs)


def test_dialogs_are_answered_at_once_and_logged(site, pool, caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)

    async def scenario():
        assert (await skill("stealth-browser-start", "agents/a", profile="dialogs", headless=True)).success
        opened = await skill("stealth-browser-navigate", "agents/a", url=site.url("/dialogs"), profile="dialogs")
        answers = await skill("stealth-browser-eval", "agents/a", script="return window.__answers",
                              profile="dialogs")
        # A person's click gives the page the right to ask before it is left.
        await skill("stealth-browser-click", "agents/a", selector="#b", profile="dialogs")
        left = await skill("stealth-browser-navigate", "agents/a", url=site.url("/next"), profile="dialogs")
        scripted = await skill("stealth-browser-navigate", "agents/a", url="javascript:alert(1)", profile="dialogs")
        after = await skill("stealth-browser-eval", "agents/a", script="return document.title", profile="dialogs")
        return opened, answers, left, scripted, after

    started = time.monotonic()
    opened, answers, left, _scripted, after = run(scenario())
    assert time.monotonic() - started < 30  # no wait for a person anywhere
    assert opened.success and opened.data["title"] == "Dialogs"
    assert answers.output == "[false, null]"
    assert left.success and left.data["title"] == "Next"
    # The browser reports such an address as no navigation of its own; its script ran.
    assert after.success and after.output == "Next"
    lines = [r.getMessage() for r in caplog.records if r.name == LOGGER]
    for line in ("[dialogs] JavaScript alert dialog dismissed: hello from the page",
                 "[dialogs] JavaScript confirm dialog dismissed: sure?",
                 "[dialogs] JavaScript prompt dialog dismissed: name?",
                 "[dialogs] JavaScript alert dialog dismissed: 1"):
        assert line in lines
    assert any(line.startswith("[dialogs] JavaScript beforeunload dialog accepted") for line in lines)


def test_an_endless_script_stops_only_its_own_browser(site, pool, monkeypatch):
    """While agent A's script loops for ever, agent B's heartbeat on the same loop and
    its evaluations on another profile keep their pace; A's script is stopped at its
    time-out and A's next call works."""
    stall = 3.0
    monkeypatch.setattr(veilor, "_SCRIPT_TIMEOUT", stall)

    async def scenario():
        for profile, agent in (("stuck", "agents/a"), ("other", "agents/b")):
            assert (await skill("stealth-browser-start", agent, profile=profile, headless=True)).success
        gaps, evaluations = [], []

        async def heartbeat(done):
            last = time.monotonic()
            while not done.is_set():
                await asyncio.sleep(0.01)
                now = time.monotonic()
                gaps.append(now - last)
                last = now
                if len(gaps) % 20 == 0:
                    r = await skill("stealth-browser-eval", "agents/b", script="return 6 * 7", profile="other")
                    evaluations.append(r.output)
                    last = time.monotonic()

        done = asyncio.Event()
        beating = asyncio.ensure_future(heartbeat(done))
        started = time.monotonic()
        stuck = await skill("stealth-browser-eval", "agents/a", script="while (true) {}", profile="stuck")
        took = time.monotonic() - started
        done.set()
        await beating
        again = await skill("stealth-browser-eval", "agents/a", script="return 1 + 1", profile="stuck")
        return stuck, took, again, gaps, evaluations

    stuck, took, again, gaps, evaluations = run(scenario())
    assert stuck.success is False and "timed out" in stuck.error
    assert stall <= took < stall + 10
    assert again.success and again.output == "2"
    assert evaluations and set(evaluations) == {"42"}
    # The loop was never held: its longest pause is a small part of the stall it
    # would otherwise have been (and under 0.1 s on an unloaded machine).
    print(f"longest pause of the loop: {max(gaps) * 1000:.1f} ms")
    assert max(gaps) < stall / 10, max(gaps)
