"""The page skills end to end on Debian's Chromium, headless, as the host calls them:
start a profile's browser, navigate to a page served on 127.0.0.1, fill, click, read
the content, take a screenshot, read and save the cookies, close, and find no Chromium
of the profile left running."""

import asyncio
import http.server
import shutil
import threading
import time

import psutil
import pytest

import aiskills.veilor as veilor

PAGE = b"""<!doctype html>
<html><head><title>Pool check</title></head><body>
<input id="name" type="text">
<button id="go" onclick="document.getElementById('out').textContent =
  'Hello ' + document.getElementById('name').value">Go</button>
<p id="out">waiting</p>
</body></html>"""

AGENT = "agents/e2e"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Set-Cookie", "visited=yes; Path=/")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


@pytest.fixture
def site():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}/form"
    server.shutdown()
    server.server_close()


def chromium_of(folder):
    found = []
    for p in psutil.process_iter(["cmdline"]):
        try:
            if any(folder in part for part in (p.info["cmdline"] or [])):
                found.append(p)
        except (psutil.NoSuchProcess, psutil.AccessDenied):
            pass
    return found


def wait_until_gone(folder, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        left = chromium_of(folder)
        if not left:
            return []
        time.sleep(0.2)
    return chromium_of(folder)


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
    for p in chromium_of(str(folder)):
        p.kill()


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
        results["running"] = chromium_of(str(profiles))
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
    assert wait_until_gone(str(profiles)) == []
