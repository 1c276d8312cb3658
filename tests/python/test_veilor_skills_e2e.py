"""The page skills end to end on Debian's Chromium, headless, as the host calls them:
start a profile's browser, navigate to a page served on 127.0.0.1, fill, click, read
the content, take a screenshot, read and save the cookies, close, and find no Chromium
of the profile left running."""

import os
import shutil
import stat

import pytest

import aiskills.veilor as veilor
from real_parts import Site, processes_naming, wait_until
from veilor_fakes import real_pool, run_skill
import host_calls

PAGE = """<!doctype html>
<html><head><title>Pool check</title></head><body>
<input id="name" type="text">
<button id="go" onclick="document.getElementById('out').textContent =
  'Hello ' + document.getElementById('name').value">Go</button>
<p id="out">waiting</p>
</body></html>"""

AGENT = "agents/e2e"


@pytest.fixture
def site():
    with Site({"/form": (PAGE, [("Set-Cookie", "visited=yes; Path=/")])}) as server:
        yield server.url("/form")


@pytest.fixture
def profiles(tmp_path, monkeypatch):
    if shutil.which("chromium") is None:
        pytest.skip("Debian's chromium is not installed")
    yield from real_pool(veilor, tmp_path, monkeypatch)


def test_page_skills_on_headless_chromium(site, profiles):
    profile = "e2e"

    def run(command, **kwargs):
        return run_skill(veilor, command, AGENT, profile=profile, **kwargs)

    async def scenario():
        results = {"start": await run("stealth-browser-start", headless=True)}
        results["navigate"] = await run("stealth-browser-navigate", url=site)
        results["fill"] = await run("stealth-browser-fill", selector="#name", value="Ada")
        results["click"] = await run("stealth-browser-click", selector="#go")
        results["content"] = await run("stealth-browser-content")
        results["screenshot"] = await run("stealth-browser-screenshot")
        results["cookies"] = await run("stealth-browser-cookies", action="get")
        results["save"] = await run("stealth-browser-cookies", action="save")
        results["running"] = processes_naming(profiles)
        results["status"] = veilor.get_all_browser_lock_status()
        results["close"] = await run("stealth-browser-close")
        return results

    r = host_calls.run(scenario())
    for step in ("start", "navigate", "fill", "click", "content", "screenshot", "cookies", "save", "close"):
        assert r[step].success, (step, r[step])

    assert r["start"].message == "Anti-detection browser started (Profile: e2e)"
    assert r["navigate"].message == "Navigated to: " + site
    assert r["navigate"].data["title"] == "Pool check"
    assert "Hello Ada" in r["content"].output

    (shot,) = r["screenshot"].files
    with open(shot, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    # Cookies, logins and pictures are the owner's alone.
    mode = lambda path: stat.S_IMODE(os.stat(path).st_mode)
    assert [mode(p) for p in (profiles, profiles / "e2e", profiles / "screenshots")] == [0o700] * 3
    assert mode(shot) == 0o600

    names = {c.get("name"): c.get("value") for c in r["cookies"].data["cookies"]}
    assert names.get("visited") == "yes"
    saved = profiles / "e2e" / "cookies.json"
    assert saved.is_file() and "visited" in saved.read_text(encoding="utf-8")

    assert r["running"], "no Chromium ran on the profile's folder"
    assert [(s["cache_key"], s["busy"], s["started"]) for s in r["status"]] == [("e2e", False, True)]
    assert r["close"].message == "BrowserClosed"
    assert veilor._browsers == {}
    assert wait_until(lambda: not processes_naming(profiles), 20, 0.2)


def call_skill(command, **kwargs):
    return run_skill(veilor, command, AGENT, **kwargs)


def test_a_headed_browser_without_a_display_runs_on_our_own_xvfb(site, profiles, monkeypatch):
    """No DISPLAY and no display manager: the browser the navigate skill builds (headed,
    as after a crash) runs on an Xvfb of ours, which ends with the last headed browser."""
    monkeypatch.delenv("DISPLAY", raising=False)

    async def scenario():
        navigated = await call_skill("stealth-browser-navigate", url=site, profile="headed")
        display = os.environ.get("DISPLAY")
        browser = veilor._browsers["headed"]
        ua = await call_skill("stealth-browser-eval", script="return navigator.userAgent", profile="headed")
        closed = await call_skill("stealth-browser-close", profile="headed")
        return navigated, display, browser, ua, closed

    navigated, display, browser, ua, closed = host_calls.run(scenario())
    assert navigated.success, navigated.error
    assert navigated.data["title"] == "Pool check"
    assert browser._headless is False and browser._firefox_mode is False and browser._xvfb_started_by_us
    assert display and display.startswith(":")
    assert "HeadlessChrome" not in ua.output
    assert closed.success
    assert "DISPLAY" not in os.environ
    assert wait_until(lambda: not os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"), 10, 0.1)
