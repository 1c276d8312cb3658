"""StealthBrowser on Debian's real Chromium, headless and headed under Xvfb, driving a
small site served on 127.0.0.1 by the fixture: start, reuse and attach, navigation,
input, screenshots, script, content, waits, cookies through the profile store,
stealth, and the liveness check once Chromium is gone."""

import asyncio
import json
import math
import os
import re
import signal
import struct
import time
import urllib.request
from pathlib import Path

import pytest

import aiskills.veilor as veilor
from real_parts import CHROMIUM, Site, XDisplay, browser_profiles, end_group, start_chromium, wait_until
from host_calls import run

pytestmark = pytest.mark.skipif(not os.path.exists(CHROMIUM), reason="Debian's chromium is not installed")

FORM = """<!doctype html><html><head><title>Form page</title></head><body>
<h1>Sign in</h1>
<input id="name" name="name" placeholder="Your name">
<button id="go" onclick="document.getElementById('out').textContent = 'hello ' +
  document.getElementById('name').value">Go</button>
<div id="out"></div>
<div id="editor" contenteditable="true"></div>
<div id="inputs"></div>
<div id="keys"></div>
<script>
  document.getElementById('editor').addEventListener('input', (e) => {
    document.getElementById('inputs').textContent += e.inputType + ';';
  });
  document.addEventListener('keydown', (e) => {
    document.getElementById('keys').textContent += (e.ctrlKey ? 'Ctrl+' : '') + e.key + ';';
  });
</script></body></html>"""

LATE = """<!doctype html><html><head><title>Late</title></head><body><p>wait</p>
<script>setTimeout(() => { const d = document.createElement('div'); d.id = 'late';
  d.textContent = 'here now'; document.body.appendChild(d); }, 2000);</script></body></html>"""

REDIRECT = """<!doctype html><html><head><title>Moving</title></head><body>
<script>setTimeout(() => location.replace('/form?from=redirect'), 1000);</script></body></html>"""

LONG_WORD = "é" * 10001
LONG = f"<!doctype html><html><head><title></title></head><body><p>{LONG_WORD}</p>" \
       f"<!--{'x' * 60000}--></body></html>"


SPIN = """<!doctype html><html><head><title>Spin</title></head><body><p>busy</p>
<script>for (;;) {}</script></body></html>"""


PAGES = {
    "/form": FORM,
    "/spin": SPIN,
    "/late": LATE,
    "/redirect": REDIRECT,
    "/long": LONG,
    "/cookies": ("<html><head><title>Cookies</title></head><body>set</body></html>",
                 [("Set-Cookie", "session=abc123; Path=/"), ("Set-Cookie", "theme=dark; Path=/")]),
}


@pytest.fixture(scope="module")
def served():
    with Site(PAGES) as server:
        yield server


@pytest.fixture(scope="module")
def site(served):
    return served.base


@pytest.fixture(scope="module")
def profiles(tmp_path_factory):
    with browser_profiles(tmp_path_factory.mktemp("profiles")) as base:
        yield base


@pytest.fixture(scope="module")
def browser(profiles):
    b = veilor.StealthBrowser(profile_name="shared", headless=True)
    result = run(b.start())
    assert result.success, result.error
    yield b
    run(b.close())


def png_size(path):
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


# ---- start-up ------------------------------------------------------------------------

def test_fresh_start_then_already_running(browser):
    assert browser._started is True
    assert browser._debug_port > 0
    assert isinstance(browser._user_data_dir, str) and browser._user_data_dir.endswith("shared")
    again = run(browser.start())
    assert again.success
    assert again.message == "Anti-detection browser already running (Profile: shared)"
    assert again.data == {"profile": "shared", "headless": True, "reused": True}


def test_launch_flags_are_loopback_and_offline_safe(browser):
    cmdline = None
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                args = (entry / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            text = [a.decode() for a in args if a]
            if f"--user-data-dir={browser._user_data_dir}" in text and not any(a.startswith("--type=") for a in text):
                cmdline = text
    assert cmdline is not None
    for flag in ("--remote-debugging-address=127.0.0.1", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--headless=new"):
        assert flag in cmdline
    assert ("--no-sandbox" in cmdline) == (os.geteuid() == 0)


def command_lines():
    """(pid, process name, command line with NULs as spaces) of every process that has one."""
    for entry in Path("/proc").iterdir():
        try:
            text = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace")
            if text.strip():  # a zombie (or a kernel thread) has none
                yield int(entry.name), (entry / "comm").read_text().strip(), text
        except (OSError, ValueError):
            continue


def test_our_chromium_is_not_the_system_chrome(browser):
    """Chromium's helpers rewrite their command lines into one text; none of them counts
    as a Chrome on the system profile, so only a main Chrome without --user-data-dir does."""
    lines = list(command_lines())
    assert any("--type=" in text and browser._user_data_dir in text for _, _, text in lines)
    system = [pid for pid, name, text in lines
              if name in ("chromium", "chrome") and "--type=" not in text and "--user-data-dir" not in text]
    assert browser._is_system_chrome_running() is bool(system)


def test_attach_to_chrome_started_by_hand_on_the_profile(profiles, site):
    folder = profiles / "byhand"
    folder.mkdir()
    chrome, port = start_chromium(folder)
    try:
        b = veilor.StealthBrowser(profile_name="byhand", headless=True)
        result = run(b.start())
        assert result.success, result.error
        assert result.message == f"Anti-detection browser reused (Profile: byhand, Port: {port})"
        assert b._debug_port == port
        assert chrome.poll() is None  # attached, not replaced
        nav = run(b.navigate(site + "/form", wait=0))
        assert nav.success and nav.data["title"] == "Form page"
    finally:
        end_group(chrome)


def test_a_strangers_port_is_never_driven(profiles):
    """A Chrome of another folder on a port the profile's stale file names is not ours."""
    stranger, port = start_chromium(profiles / "stranger-data")
    b = veilor.StealthBrowser(profile_name="victim", headless=True)
    try:
        ours = profiles / "victim"
        ours.mkdir(exist_ok=True)
        (ours / "DevToolsActivePort").write_text(f"{port}\n/devtools/browser/not-the-strangers\n")
        assert b._try_connect_existing_browser() is False
        assert b._page is None and b._started is False
        result = run(b.start())
        assert result.message == "Anti-detection browser started (Profile: victim)"
        assert b._debug_port != port
    finally:
        run(b.close())
        end_group(stranger)


def renderers_of(folder):
    return [pid for pid, name, text in command_lines() if "--type=renderer" in text and str(folder) in text]


def end_the_browser(b):
    os.killpg(b._browser.pid, signal.SIGKILL)


def kill_the_renderers(b):
    pids = renderers_of(b._user_data_dir)
    assert pids
    for pid in pids:
        os.kill(pid, signal.SIGKILL)


def close_the_tab(b):
    base = f"http://127.0.0.1:{b._debug_port}"
    with urllib.request.urlopen(base + "/json/list", timeout=10) as answer:
        (page,) = [t for t in json.load(answer) if t["type"] == "page"]
    urllib.request.urlopen(base + "/json/close/" + page["id"], timeout=10).read()


@pytest.mark.parametrize("end", [end_the_browser, kill_the_renderers, close_the_tab])
def test_liveness_after_the_page_is_gone(profiles, served, end):
    """The page is alive while its session is attached, its socket open and no crash,
    close or detach has been heard of; the check itself asks the browser nothing."""
    b = veilor.StealthBrowser(profile_name="doomed-" + end.__name__, headless=True)
    assert b._ensure_page() is False  # never started
    assert run(b.start()).success
    assert run(b.navigate(served.url("/form"), wait=0)).success
    assert b._ensure_page() is True
    assert b._page.url == served.url("/form")  # known from the navigation
    end(b)
    assert wait_until(lambda: not b._ensure_page(), 15)
    assert b._started is True  # the check only reads
    for result in (run(b.navigate("http://127.0.0.1/")), run(b.evaluate("return 1")),
                   run(b.screenshot()), run(b.get_cookies()), run(b.get_content())):
        assert (result.success, result.error) == (False, "Browser not started")
    run(b.close())
    assert b._started is False and b._page is None


def test_headed_under_xvfb(profiles, site):
    with XDisplay(size="1920x1080x24", window_manager=False):
        b = veilor.StealthBrowser(profile_name="headed", headless=False)
        try:
            result = run(b.start())
            assert result.success, result.error
            assert result.data == {"profile": "headed", "headless": False}
            assert run(b.navigate(site + "/form", wait=0)).data["title"] == "Form page"
            ua = run(b.evaluate("return navigator.userAgent")).output
            assert "HeadlessChrome" not in ua
            shot = run(b.screenshot())
            assert shot.success
            assert png_size(shot.files[0])[0] > 0
        finally:
            run(b.close())


# ---- page operations -----------------------------------------------------------------

def test_navigate_click_fill_type_and_keys(browser, site):
    nav = run(browser.navigate(site + "/form", wait=0))
    assert nav.success
    assert nav.message == "Navigated to: " + site + "/form"
    assert nav.data == {"title": "Form page", "url": site + "/form"}

    filled = run(browser.fill("#name", "Ada", wait=0))
    assert filled.success and filled.message.startswith("Filled ")
    clicked = run(browser.click("#go", wait=0))
    assert clicked.message == "Clicked: #go"
    assert run(browser.evaluate("return document.getElementById('out').textContent")).output == "hello Ada"

    # The locator forms of the driver, and plain visible text.
    for selector in ("text:Go", "xpath://button[@id='go']", "@placeholder=Your name", "tag:button", "Sign in"):
        assert browser._find_element(selector, timeout=0), selector
    assert not browser._find_element("#absent", timeout=0)
    # Found only by the by-hand guess (its placeholder): at once, not after the whole wait.
    started = time.monotonic()
    assert browser._find_element("Your name", timeout=60)
    assert time.monotonic() - started < 30

    typed = run(browser.type_text("#editor", "héllo 中", delay_ms=5, wait=0))
    assert typed.success and typed.message.startswith("Input completed: ")
    assert run(browser.evaluate("return document.getElementById('editor').textContent")).output == "héllo 中"
    assert "insertText" in run(browser.evaluate("return document.getElementById('inputs').textContent")).output
    # Typing again with clear replaces the text; into the focused element without a selector.
    run(browser.type_text("", "x", clear=True, delay_ms=0, wait=0))
    assert run(browser.evaluate("return document.getElementById('editor').textContent")).output == "x"

    assert run(browser.press_key("Ctrl+A", "#name", wait=0)).message == "Key pressed: Ctrl+A"
    assert run(browser.press_key("Enter", wait=0)).success
    keys = run(browser.evaluate("return document.getElementById('keys').textContent")).output
    assert "Ctrl+a;" in keys.replace("Ctrl+Control", "") and "Enter;" in keys
    bad = run(browser.press_key("NoSuchKey", wait=0))
    assert bad.success is False and bad.error.startswith("Key press failed: ")
    missing = run(browser.click("#absent-button", wait=0))
    assert (missing.success, missing.error) == (False, "Element not found: #absent-button")


def test_navigation_failure(browser):
    closed = run(browser.navigate("http://127.0.0.1:9/", wait=0))
    assert closed.success is False and closed.error.startswith("Navigation failed: ")


def test_a_page_whose_script_never_ends_fails_within_the_navigation_time_out(browser, site,
                                                                            monkeypatch):
    # The load never ends and the renderer never answers: the load, the page's set-up
    # and the title read share the navigation's one 30 s deadline.
    monkeypatch.setattr(veilor, "_SCRIPT_TIMEOUT", 5.0)
    started = time.monotonic()
    stuck = run(browser.navigate(site + "/spin", wait=0))
    took = time.monotonic() - started
    assert stuck.success is False and stuck.error.startswith("Navigation failed: ")
    assert "timed out" in stuck.error
    assert 30 <= took < 40, took
    nav = run(browser.navigate(site + "/form", wait=0))
    assert nav.success, nav.error
    assert nav.data["title"] == "Form page"
    assert run(browser.evaluate("return 6 * 7")).output == "42"


EVAL_CASES = [
    ("  return document.title  ", "Form page"),
    ("\n return 1 \n", "1"),
    ("x = 1\nreturn x", "1"),
    ("x = 1\n  return x", "1"),
    ("const items = [1, 2, 3];\nconst total = items.length;", "3"),
    ("const x = 5; const y = 6;", "5"),
    ("let a, b = 2", None),
    ("document.title", None),
    ("return false", "False"),
    ("return true", "True"),
    ("return 0", "0"),
    ("return ''", None),
    ("return null", None),
    ("return 'undefined'", None),
    ("return {a: 'é'}", '{"a": "é"}'),
    ("return []", "[]"),
    ("return {b: [1, {c: null}], a: 2.5}", '{"b": [1, {"c": null}], "a": 2.5}'),
    ("return [1e21, 0.1, 2 ** 53]", "[1e+21, 0.1, 9007199254740992]"),
    ("return 1 / 0", "inf"),
    ("return 10n ** 20n", "100000000000000000000"),
    ("return '\\ud800x'", "\ufffdx"),  # a lone surrogate reads as the page shows it
]
EMPTY = "(ExecuteSuccessBut no return value. Please add at end of script: return Variablename;)"


@pytest.mark.parametrize("script,expected", EVAL_CASES)
def test_evaluate_shapes_and_values(browser, site, script, expected):
    if run(browser.evaluate("return location.pathname")).output != "/form":
        run(browser.navigate(site + "/form", wait=0))
    result = run(browser.evaluate(script))
    assert result.success, result.error
    assert result.message == "JS ExecuteComplete"
    assert result.output == (EMPTY if expected is None else expected)
    assert result.data == {"result": result.output}


def test_evaluate_page_error(browser):
    result = run(browser.evaluate("throw new Error('boom here')"))
    assert result.success is False
    assert result.error.startswith("JS Execution failed: ") and "boom here" in result.error


def test_screenshots_are_viewport_pngs_with_distinct_names(browser, site, profiles, tmp_path):
    run(browser.navigate(site + "/long", wait=0))
    first, second = run(browser.screenshot()), run(browser.screenshot())
    assert first.success and second.success
    assert first.files[0] != second.files[0]
    shots = profiles / "screenshots"
    for shot in (first, second):
        path = Path(shot.files[0])
        assert path.parent == shots
        assert re.fullmatch(r"shared_\d+(_\d+)?\.png", path.name)
        assert shot.message == "Screenshot saved: " + str(path)
    width, height = png_size(first.files[0])
    inner = json.loads(run(browser.evaluate("return [innerWidth, innerHeight]")).output)
    assert (width, height) == tuple(inner)  # the viewport, not the long page

    here = tmp_path / "a.png"
    given = run(browser.screenshot(str(here)))
    assert given.files == [str(here)] and png_size(here) == (width, height)
    nowhere = run(browser.screenshot(str(tmp_path / "missing" / "b.png")))
    assert nowhere.success is False and nowhere.error.startswith("Screenshot failed: ")
    cut = run(browser.screenshot(str(tmp_path / "cut.png") + "\0.png"))
    assert (cut.success, cut.error) == (False, "Screenshot failed: embedded null byte")
    assert not (tmp_path / "cut.png").exists()


def test_content_and_html_with_their_cuts(browser, site):
    run(browser.navigate(site + "/long", wait=0))
    content = run(browser.get_content())
    assert content.success
    assert content.message == "Pagecontent: "
    assert content.data["text_length"] == 10001 and content.data["truncated"] is True
    assert content.output == "é" * 10000 == content.data["text"]
    html = run(browser.get_html())
    assert html.data["html_length"] > 60000
    assert len(html.output) == 50000
    assert html.message == f"HTML FetchComplete ({html.data['html_length']} characters)"

    run(browser.navigate(site + "/form", wait=0))
    content = run(browser.get_content())
    assert content.data["title"] == "Form page" and content.data["truncated"] is False
    assert "Sign in" in content.output


def test_waits(browser, site):
    run(browser.navigate(site + "/late", wait=0))
    assert run(browser.wait_for("#late", timeout=0.2)).error == "Wait timeout: #late (0.2s)"
    appeared = run(browser.wait_for("#late", timeout=8))
    assert appeared.message == "Element appeared: #late"
    assert run(browser.wait_for("#late", timeout=0)).success

    run(browser.navigate(site + "/redirect", wait=0))
    moved = run(browser.wait_for_manual("login", timeout=15))
    assert moved.success, moved.error
    assert moved.data["new_url"] == site + "/form?from=redirect"
    assert moved.message == f"useusercompletedmanualOperation (login)，ConsumeHour {moved.data['elapsed']} seconds"
    assert run(browser.wait_for_manual(timeout=0)).error == "WaituseuserOperationTimeout (0 seconds): Validationcode"


@pytest.mark.parametrize("timeout", [math.inf, 1e300, math.nan, -1.0])
def test_the_page_object_takes_any_time_out(browser, site, timeout):
    """Infinity and huge numbers wait as long as allowed, NaN and negatives not at all:
    nothing is converted to an integer that cannot hold it."""
    page = browser._page
    assert page.get(site + "/form", timeout=math.inf if math.isnan(timeout) or timeout < 0 else timeout)
    assert page.ele("#name", timeout=timeout)  # present: found at once, whatever the wait
    started = time.monotonic()
    if math.isnan(timeout) or timeout < 0:
        assert page.ele("#missing", timeout=timeout) is None
        assert time.monotonic() - started < 5  # one try, no wait
    found = browser._find_element("#name", timeout=timeout)
    assert found and found.tag == "input"
    assert run(browser.wait_for("#name", timeout=timeout)).message == "Element appeared: #name"


def test_cookies_round_trip_through_the_profile_store(browser, site, profiles):
    from core.browser_profile import get_browser_profile_manager

    run(browser.navigate(site + "/cookies", wait=0))
    got = run(browser.get_cookies())
    assert got.message == "Fetchto 2 cookie(s)"
    assert got.data["count"] == 2
    assert {c["name"]: c["value"] for c in got.data["cookies"]} == {"session": "abc123", "theme": "dark"}
    assert all(list(c) == ["name", "value", "domain", "path"] for c in got.data["cookies"])

    assert run(browser.save_cookies()).message == "Saved 2 cookie(s) to profile: shared"
    stored = get_browser_profile_manager().get_profile("shared").load_cookies()
    assert {c["name"] for c in stored} == {"session", "theme"} and "httpOnly" in stored[0]

    browser._page.set.cookies.clear()
    assert run(browser.get_cookies()).data["count"] == 0
    assert run(browser.load_cookies()).message == "Loaded 2 cookie(s)"
    again = run(browser.get_cookies())
    assert {c["name"]: c["value"] for c in again.data["cookies"]} == {"session": "abc123", "theme": "dark"}
    assert run(browser.evaluate("return document.cookie")).output in ("session=abc123; theme=dark",
                                                                       "theme=dark; session=abc123")

    assert run(browser.clear_cookies()).message == "Cookie alreadyClear"
    assert run(browser.get_cookies()).data["count"] == 0
    assert get_browser_profile_manager().get_profile("shared").load_cookies() == []
    assert run(browser.load_cookies()).message == "Profile no saved cookies in"


def test_stealth_holds(browser, served):
    served.user_agents.clear()
    run(browser.navigate(served.url("/form"), wait=0))
    assert served.user_agents and all("HeadlessChrome" not in ua for ua in served.user_agents)
    facts = json.loads(run(browser.evaluate("""
        const gl = document.createElement('canvas').getContext('webgl');
        const dbg = gl && gl.getExtension('WEBGL_debug_renderer_info');
        return JSON.stringify({
          webdriver: navigator.webdriver,
          ua: navigator.userAgent,
          chrome: typeof window.chrome,
          plugins: navigator.plugins.length,
          languages: navigator.languages,
          vendor: dbg ? gl.getParameter(dbg.UNMASKED_VENDOR_WEBGL) : '',
          renderer: dbg ? gl.getParameter(dbg.UNMASKED_RENDERER_WEBGL) : '',
          brands: navigator.userAgentData ? navigator.userAgentData.brands.map(b => b.brand) : [],
          toString: Function.prototype.toString.call(navigator.permissions.query),
        });""")).output)
    assert facts["webdriver"] is False
    assert "HeadlessChrome" not in facts["ua"] and "Chrome/" in facts["ua"]
    assert facts["chrome"] == "object"
    assert facts["plugins"] > 0
    assert facts["languages"]
    assert not re.search("SwiftShader|llvmpipe", facts["vendor"] + facts["renderer"])
    assert "HeadlessChrome" not in facts["brands"]
    assert "[native code]" in facts["toString"]
    # The permission answer agrees with Notification.permission, as in a desktop Chrome.
    run(browser.evaluate("navigator.permissions.query({name: 'notifications'}).then(s => { window.__perm = s.state; })"))
    deadline = time.time() + 5
    perm = ""
    while time.time() < deadline and perm in ("", EMPTY):
        perm = run(browser.evaluate("return window.__perm ? [window.__perm, Notification.permission] : null")).output
    state, notification = json.loads(perm)
    assert state == ("prompt" if notification == "default" else notification)
    # The Runtime domain stays off: a console call never serializes the page's objects.
    leak = run(browser.evaluate("""
        let touched = false;
        const e = new Error();
        Object.defineProperty(e, 'stack', {get() { touched = true; return ''; }});
        console.debug(e);
        return touched;"""))
    assert leak.output == "False"


# ---- without a real browser ----------------------------------------------------------

class Recorder:
    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        def record(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            return ("firefox", name)
        return record


NOT_STARTED_OPS = [
    ("navigate", ("http://x/",)), ("click", ("#a",)), ("fill", ("#a", "v")), ("type_text", ("#a", "v")),
    ("press_key", ("Enter",)), ("screenshot", ()), ("evaluate", ("return 1",)), ("get_content", ()),
    ("get_html", ()), ("wait_for", ("#a",)), ("get_cookies", ()), ("save_cookies", ()),
    ("load_cookies", ()), ("clear_cookies", ()),
]


@pytest.mark.parametrize("firefox", [False, True])
@pytest.mark.parametrize("name,args", NOT_STARTED_OPS)
def test_not_started_browser_refuses_every_page_operation(name, args, firefox):
    b = veilor.StealthBrowser(profile_name="idle")
    b._firefox_mode = firefox
    result = run(getattr(b, name)(*args))
    assert (result.success, result.error) == (False, "Browser not started")


class Interrupting:
    """A page handle whose every use but the liveness read is interrupted by the person
    at the keyboard."""

    url = "http://127.0.0.1/"

    def __getattr__(self, name):
        raise KeyboardInterrupt(name)


@pytest.mark.parametrize("name,args", NOT_STARTED_OPS)
def test_an_interrupt_inside_a_page_operation_reaches_the_caller(profiles, name, args):
    """No page operation turns KeyboardInterrupt into a failed result."""
    from core.browser_profile import get_browser_profile_manager

    get_browser_profile_manager().get_profile("interrupted").save_cookies([{"name": "a", "value": "1"}])
    b = LiveFake(profile_name="interrupted")
    b._started = True
    b._page = Interrupting()
    with pytest.raises(KeyboardInterrupt):
        run(getattr(b, name)(*args))


def test_an_interrupt_passes_the_liveness_check_and_the_firefox_mode():
    class Gone:
        @property
        def url(self):
            raise KeyboardInterrupt("url")

    b = veilor.StealthBrowser(profile_name="interrupted")
    b._started, b._page = True, Gone()
    with pytest.raises(KeyboardInterrupt):
        b._ensure_page()

    class SnapCheck(veilor.StealthBrowser):
        @staticmethod
        def _is_snap_wrapper(path):
            raise KeyboardInterrupt("snap")

    with pytest.raises(KeyboardInterrupt):
        SnapCheck(profile_name="interrupted")._start_firefox_in_vnc()

    class Capture(LiveFake):
        def _firefox_screenshot(self, save_path=""):
            raise SystemExit(3)

    with pytest.raises(SystemExit):
        Capture(profile_name="interrupted")._firefox_get_content()


SIGNATURE_MISTAKES = [
    (lambda: veilor.StealthBrowser(profil_name="x"),
     "StealthBrowser.__init__() got an unexpected keyword argument 'profil_name'"),
    (lambda: veilor.StealthBrowser("a", False, None, False, "extra"),
     "StealthBrowser.__init__() takes from 1 to 5 positional arguments but 6 were given"),
    (lambda: veilor.StealthBrowser().navigate(),
     "StealthBrowser.navigate() missing 1 required positional argument: 'url'"),
    (lambda: veilor.StealthBrowser().fill("#a"),
     "StealthBrowser.fill() missing 1 required positional argument: 'value'"),
    (lambda: veilor.StealthBrowser().click("#a", selector="#b"),
     "StealthBrowser.click() got multiple values for argument 'selector'"),
    (lambda: veilor.StealthBrowser._is_port_in_use(),
     "StealthBrowser._is_port_in_use() missing 1 required positional argument: 'port'"),
    (lambda: veilor.StealthBrowser()._firefox_fill("#a"),
     "StealthBrowser._firefox_fill() missing 1 required positional argument: 'value'"),
    (lambda: veilor.get_stealth_browser(profile="x"),
     "get_stealth_browser() got an unexpected keyword argument 'profile'"),
    (lambda: veilor.release_browser(),
     "release_browser() missing 1 required positional argument: 'browser'"),
]


@pytest.mark.parametrize("call,message", SIGNATURE_MISTAKES, ids=range(len(SIGNATURE_MISTAKES)))
def test_wrong_calls_are_refused_as_the_interpreter_refuses_them(call, message):
    with pytest.raises(TypeError) as refused:
        call()
    assert str(refused.value) == message


def test_arguments_bind_by_position_and_keyword_with_their_defaults():
    b = veilor.StealthBrowser("p", True, "/tmp/udd", True)
    assert (b.profile_name, b._headless, b._custom_user_data_dir, b._use_system_profile) == ("p", True, "/tmp/udd", True)
    rec = Recorder()
    b._firefox_mode, b._started = True, False

    class Alive(veilor.StealthBrowser):
        def _ensure_page(self):
            return True

    a = Alive()
    a._firefox_mode = True
    a._firefox_press_key = rec._firefox_press_key
    a._firefox_click = rec._firefox_click
    run(a.press_key("Enter"))
    run(a.click(selector="#x"))
    assert rec.calls == [("_firefox_press_key", ("Enter", "", 0.5), {}), ("_firefox_click", ("#x", 1.0), {})]
    with pytest.raises(TypeError, match="'str' object cannot be interpreted as an integer"):
        veilor.StealthBrowser._is_port_in_use("80")


def test_firefox_mode_hands_over_unchanged():
    class Alive(veilor.StealthBrowser):
        def _ensure_page(self):
            return True

    b = Alive(profile_name="fx")
    b._firefox_mode = True
    rec = Recorder()
    for name in ("_firefox_navigate", "_firefox_click", "_firefox_fill", "_firefox_press_key",
                 "_firefox_screenshot", "_firefox_get_content", "_firefox_get_cookies",
                 "_firefox_clear_cookies"):
        setattr(b, name, getattr(rec, name))
    assert run(b.navigate("http://x/", 1.5)) == ("firefox", "_firefox_navigate")
    assert run(b.type_text("#a", "t", True, 50, 0.3)) == ("firefox", "_firefox_fill")
    assert rec.calls[-1] == ("_firefox_fill", ("#a", "t", True, 0.3), {})
    assert run(b.screenshot()) == ("firefox", "_firefox_screenshot")
    assert run(b.get_html()) == ("firefox", "_firefox_get_content")
    assert run(b.clear_cookies()) == ("firefox", "_firefox_clear_cookies")
    ev = run(b.evaluate("return 1"))
    assert ev.success is False and ev.error.startswith("Firefox+VNC ModeJS execution not supported.")
    assert run(b.save_cookies()).message == "Firefox+VNC Mode: Cookie by Firefox autoSaveto profile Directory"
    assert run(b.load_cookies()).message == "Firefox+VNC Mode: Cookie by Firefox autofrom profile DirectoryLoad"


def test_fields_lock_and_class_shape():
    b = veilor.StealthBrowser()
    assert (b.profile_name, b._headless, b._custom_user_data_dir, b._use_system_profile) == ("default", False, None, False)
    assert (b._page, b._browser, b._started, b._user_data_dir, b._debug_port) == (None, None, False, "", 0)
    assert (b._vnc_used, b._firefox_mode, b._firefox_process, b._firefox_profile_dir) == (False, False, None, "")
    assert (b._current_user, b._acquired_at) == (None, 0.0)
    names = [n for n in vars(veilor.StealthBrowser) if not n.startswith("__")]
    assert names[:9] == ["is_busy", "get_lock_info", "acquire", "release", "_get_user_data_dir",
                         "_get_system_chrome_user_data_dir", "_is_port_in_use",
                         "_is_system_chrome_running", "start"]
    assert names[-3:] == ["_kill_stale_chrome_by_profile", "_is_snap_wrapper", "_detect_browser"]

    async def lending():
        assert await b.acquire("agent/a") is True
        assert await b.acquire("agent/a", timeout=0.01) is True  # the holder, at once
        info = b.get_lock_info()
        assert list(info) == ["busy", "profile", "current_user", "acquired_at", "started"]
        assert info["busy"] is True and info["current_user"] == "agent/a" and info["acquired_at"] > 0
        assert await b.acquire("agent/b", timeout=0.05) is False
        assert b._current_user == "agent/a"
        await b.release("agent/b")  # whoever calls it frees the lock
        assert b.is_busy() is False and b._current_user is None and b._acquired_at == 0.0
        waiter = asyncio.ensure_future(b.acquire("agent/c", timeout=5))
        await asyncio.sleep(0)
        assert await waiter is True and b._current_user == "agent/c"
        await b.release()
        await b.release()  # free: nothing happens
    run(lending())


def test_chrome_helpers(tmp_path):
    script = tmp_path / "firefox"
    script.write_text("#!/bin/sh\nexec /snap/bin/firefox \"$@\"\n")
    plain = tmp_path / "plain"
    plain.write_text("#!/bin/sh\nexec /usr/lib/firefox/firefox \"$@\"\n")
    binary = tmp_path / "binary"
    binary.write_bytes(b"\x7fELF snap \xff\xfe")
    SB = veilor.StealthBrowser
    assert SB._is_snap_wrapper(str(script)) is True
    assert SB._is_snap_wrapper(str(plain)) is False
    assert SB._is_snap_wrapper(str(binary)) is False
    assert SB._is_snap_wrapper(str(tmp_path / "missing")) is False
    assert SB._is_snap_wrapper(str(tmp_path)) is False
    assert SB._detect_browser() is not None

    with Site({}) as listener:
        assert SB._is_port_in_use(listener.port) is True
    assert SB._is_port_in_use(listener.port, "127.0.0.1") is False
    assert SB()._find_existing_chrome_debug_port(str(tmp_path)) == 0


class FakePage:
    """A page handle whose root element cannot be read, so the text comes from HTML."""

    url = "http://fake/"
    title = "Fake"
    html = "<html><body><p>One</p><script>no()</script><p> two &amp; three </p></body></html>"

    def __init__(self):
        self.shots = []

    def ele(self, locator, timeout=None):
        raise RuntimeError("no root element")

    def get_screenshot(self, path=None, full_page=False):
        self.shots.append((path, full_page))
        Path(path).write_bytes(b"\x89PNG\r\n\x1a\n")


class LiveFake(veilor.StealthBrowser):
    def _ensure_page(self):
        return True


def test_content_falls_back_to_the_html_text(profiles):
    b = LiveFake(profile_name="fake")
    b._page = FakePage()
    content = run(b.get_content())
    assert content.success
    assert content.output == "One\ntwo & three"
    assert content.data == {"title": "Fake", "url": "http://fake/", "text": "One\ntwo & three",
                            "text_length": 15, "truncated": False}


def test_default_screenshot_name_stays_in_the_screenshots_folder(profiles):
    b = LiveFake(profile_name="../../outside/x")
    b._page = FakePage()
    shot = run(b.screenshot())
    assert shot.success, shot.error
    path = Path(shot.files[0])
    assert path.parent == profiles / "screenshots"
    assert path.name.startswith(".._.._outside_x_") and path.suffix == ".png"
    assert b._page.shots == [(str(path), False)]


class HandOver(veilor.StealthBrowser):
    def _start_firefox_in_vnc(self):
        from aiskills.base import SkillResult
        self.handed = True
        return SkillResult(success=True, message="firefox took over")


class FakeVistahold:
    def __init__(self, answer):
        self.answer = answer
        self.asked = 0

    def has_display(self):
        return False

    def ensure_display(self):
        self.asked += 1
        return self.answer


def fake_vistahold(monkeypatch, answer):
    import types
    manager = FakeVistahold(answer)
    module = types.ModuleType("core.vistahold")
    module.get_vistahold = lambda: manager
    monkeypatch.setitem(__import__("sys").modules, "core.vistahold", module)
    return manager


@pytest.mark.parametrize("answer,vnc", [({"display": ":5", "vnc": True, "xvfb_standalone": False}, True),
                                        (None, False)])
def test_headed_start_without_a_display_hands_over_to_firefox(monkeypatch, profiles, answer, vnc):
    manager = fake_vistahold(monkeypatch, answer)
    b = HandOver(profile_name="nodisplay", headless=False)
    result = run(b.start())
    assert result.message == "firefox took over"  # its result, unchanged
    assert b.handed and manager.asked == 1
    assert b._vnc_used is vnc and b._page is None


def test_start_reports_failures_as_results(monkeypatch, profiles):
    class NoChrome(veilor.StealthBrowser):
        @staticmethod
        def _detect_browser(skip_puppeteer=False):
            return None

    result = run(NoChrome(profile_name="nochrome", headless=True).start())
    assert result.success is False
    assert result.error.startswith("Failed to start anti-detection browser: ")
