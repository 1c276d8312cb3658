"""The page skills end to end on Debian's Chromium, headless, as the host calls them:
start a profile's browser, navigate to a page served on 127.0.0.1, fill, click, read
the content, take a screenshot, read and save the cookies, close, and find no Chromium
of the profile left running."""

import asyncio
import shutil

import pytest

import aiskills.veilor as veilor
from real_parts import Site, kill_browsers_under, processes_naming, wait_until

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
    folder = tmp_path / "profiles"
    monkeypatch.setenv("CORVANE_BROWSER_PROFILES_DIR", str(folder))
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    for table in (veilor._browsers, veilor._browser_last_used, veilor._browser_usage_locks):
        table.clear()
    yield folder
    veilor.close_stealth_browser("")  # whatever a failed run left behind
    kill_browsers_under(folder)


def test_page_skills_on_headless_chromium(site, profiles):
    profile = "e2e"

    async def run(command, **kwargs):
        (cls,) = [c for c in vars(veilor).values() if getattr(c, "name", None) == command]
        return await cls().execute(profile=profile, _agent_path=AGENT, **kwargs)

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

    r = asyncio.run(scenario())
    for step in ("start", "navigate", "fill", "click", "content", "screenshot", "cookies", "save", "close"):
        assert r[step].success, (step, r[step])

    assert r["start"].message == "Anti-detection browser started (Profile: e2e)"
    assert r["navigate"].message == "Navigated to: " + site
    assert r["navigate"].data["title"] == "Pool check"
    assert "Hello Ada" in r["content"].output

    (shot,) = r["screenshot"].files
    with open(shot, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"

    names = {c.get("name"): c.get("value") for c in r["cookies"].data["cookies"]}
    assert names.get("visited") == "yes"
    saved = profiles / "e2e" / "cookies.json"
    assert saved.is_file() and "visited" in saved.read_text(encoding="utf-8")

    assert r["running"], "no Chromium ran on the profile's folder"
    assert [(s["cache_key"], s["busy"], s["started"]) for s in r["status"]] == [("e2e", False, True)]
    assert r["close"].message == "BrowserClosed"
    assert veilor._browsers == {}
    assert wait_until(lambda: not processes_naming(profiles), 20, 0.2)
