"""aiskills.pressling as the host sees it: the keyboard skills on both routes.

The browser route runs on Debian's real headless Chromium, started through
aiskills.veilor's own skills, against a page served on 127.0.0.1; the xdotool route on a
private Xvfb with openbox and an xterm running `cat > file`, so the file shows what was
typed. Where the real xdotool cannot be made to misbehave (time-outs, chosen exit codes
and error texts), a recording stand-in takes its place on PATH; the browser-page lookup
is checked over stand-in registry entries, since it only reads three of their fields."""

import json
import os
import shutil
import stat
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import aiskills.pressling as pressling
import aiskills.veilor as veilor
import real_parts
import x_desktop
from host_calls import run

LOGGER = "corvane.skills.keyboard"
MISSING = "xdotool not installed，Cannot execute keyboard operation。Please install: sudo apt install xdotool"
NOT_TAKEN = "Browser text input failed"


def press(**kwargs):
    return run(pressling.KeyPressSkill().execute(**kwargs))


def type_text(**kwargs):
    return run(pressling.TypeTextSkill().execute(**kwargs))


# ---- declarations ------------------------------------------------------------------

def test_declarations_and_tables():
    k, t = pressling.KeyPressSkill, pressling.TypeTextSkill
    assert (k.name, k.category, t.name, t.category) == ("key-press", "gui", "type-text", "gui")
    assert [(p.name, p.type, p.required, p.default) for p in k.parameters] == [
        ("key", "string", True, None), ("window", "string", False, ""), ("wait", "float", False, 0.5)]
    assert [(p.name, p.type, p.required, p.default) for p in t.parameters] == [
        ("text", "string", True, None), ("clear", "boolean", False, True), ("delay", "integer", False, 50),
        ("window", "string", False, ""), ("wait", "float", False, 0.5)]
    assert t.__doc__.splitlines()[2] == "When browser page exists, execute via JS injection; otherwise via xdotool."
    assert not k.dangerous and not t.dangerous
    assert pressling.XDOTOOL_KEY_MAP["meta"] == "super" and pressling.XDOTOOL_KEY_MAP["f12"] == "F12"
    assert pressling.JS_SPECIAL_KEYS["space"] == " " and pressling.JS_SPECIAL_KEYS["backspace"] == "Backspace"
    assert pressling.JS_MODIFIER_MAP == {"ctrl": "Control", "shift": "Shift", "alt": "Alt",
                                         "meta": "Meta", "cmd": "Meta", "command": "Meta"}
    assert pressling.logger.name == LOGGER


@pytest.mark.parametrize("skill, kwargs, error", [
    (pressling.KeyPressSkill, {}, "key parameter cannot be empty"),
    (pressling.KeyPressSkill, {"key": None}, "key parameter cannot be empty"),
    (pressling.KeyPressSkill, {"key": 12345}, "key parameter must be a string"),
    (pressling.KeyPressSkill, {"key": "a", "window": 3}, "window parameter must be a string"),
    (pressling.KeyPressSkill, {"key": "a", "wait": "soon"}, "wait parameter must be a number"),
    (pressling.TypeTextSkill, {"text": ""}, "text parameter cannot be empty"),
    (pressling.TypeTextSkill, {"text": ["x"]}, "text parameter must be a string"),
    (pressling.TypeTextSkill, {"text": "x", "delay": 1.5}, "delay parameter must be an integer"),
    (pressling.TypeTextSkill, {"text": "x", "wait": None}, "wait parameter must be a number"),
])
def test_parameters_are_checked_before_any_route(skill, kwargs, error, registry, fake_xdotool):
    page = FakePage()
    registry["b"] = FakeBrowser(page)
    result = run(skill().execute(**kwargs))
    assert (result.success, result.error) == (False, error)
    assert page.scripts == [] and fake_xdotool.calls() == []


# ---- the browser-page lookup, over stand-in registry entries ------------------------

class FakePage:
    def __init__(self, answer=True, fail=False):
        self.scripts = []
        self.answer = answer
        self.fail = fail

    def run_js(self, script):
        self.scripts.append(script)
        if self.fail:
            raise RuntimeError("page has gone away")
        return self.answer


class FakeBrowser:
    def __init__(self, page, started=True, alive=True):
        self._page = page
        self._started = started
        self.alive = alive
        self.checks = 0

    def _ensure_page(self):
        self.checks += 1
        if isinstance(self.alive, Exception):
            raise self.alive
        return self.alive


@pytest.fixture
def registry(monkeypatch):
    browsers = {}
    monkeypatch.setattr(veilor, "_browsers", browsers)
    return browsers


def lookup():
    return pressling.KeyPressSkill()._get_browser_page("agents/a")


def test_lookup_takes_the_earliest_live_browser(registry):
    assert lookup() is None
    registry["idle"] = FakeBrowser(FakePage(), started=False)
    registry["dead"] = FakeBrowser(FakePage(), alive=False)
    firefox = registry["firefox"] = FakeBrowser(None)
    live = registry["live"] = FakeBrowser(FakePage())
    registry["later"] = FakeBrowser(FakePage())
    assert lookup() is live._page
    assert registry["idle"].checks == 0 and firefox.checks == 1  # a Firefox browser has no page
    # The caller's agent path does not choose the browser; both classes look up alike.
    assert pressling.TypeTextSkill()._get_browser_page("agents/other") is live._page
    assert pressling.KeyPressSkill()._get_browser_page() is live._page


def test_lookup_errors_give_no_page_silently(registry, monkeypatch, log):
    registry["bad"] = FakeBrowser(FakePage(), alive=RuntimeError("probe failed"))
    registry["live"] = FakeBrowser(FakePage())
    assert lookup() is None  # the walk ends at the first error

    monkeypatch.setattr(veilor, "_browsers", [FakeBrowser(FakePage())])  # no map
    assert lookup() is None
    assert not veilor._browser_lock.locked()

    monkeypatch.setitem(sys.modules, "aiskills.veilor", None)  # cannot be loaded
    assert lookup() is None
    assert log() == []


def test_lookup_waits_for_the_pool_lock(registry):
    registry["live"] = FakeBrowser(FakePage())
    found = []
    with veilor._browser_lock:
        worker = threading.Thread(target=lambda: found.append(lookup()))
        worker.start()
        worker.join(0.3)
        assert worker.is_alive() and found == []
    worker.join(10)
    assert found == [registry["live"]._page]


# ---- the browser route over a recording page ----------------------------------------

def test_type_in_a_page_per_character_or_at_once(registry, fake_xdotool):
    page = FakePage()
    registry["b"] = FakeBrowser(page)
    r = type_text(text="ab😀", delay=1, wait=0, window="xterm")
    assert (r.success, r.message) == (True, "Input completed text (browser): ab😀")
    clear, *inserts = page.scripts
    assert "el.value = '';" in clear
    assert [s.splitlines()[-2] for s in inserts] == [
        "var taken = document.execCommand('insertText', false, \"a\");",
        "var taken = document.execCommand('insertText', false, \"b\");",
        "var taken = document.execCommand('insertText', false, \"\\ud83d\\ude00\");"]

    page.scripts.clear()
    assert type_text(text="x" * 51, delay=0, clear=False, wait=0).message == \
        "Input completed text (browser): " + "x" * 50 + "..."
    assert len(page.scripts) == 1
    assert fake_xdotool.calls() == []  # a page takes the text; `window` has no effect


def test_nothing_taking_the_text_is_a_failure(registry):
    page = FakePage(answer=False)
    registry["b"] = FakeBrowser(page)
    r = type_text(text="abc", wait=0)
    assert (r.success, r.error) == (False, NOT_TAKEN)
    assert len(page.scripts) == 2  # the clear script and the first character only


@pytest.mark.parametrize("skill, kwargs, message, warning", [
    (pressling.KeyPressSkill, {"key": " Enter "}, "Key pressed:  Enter ",
     "Browser key press failed，Fallback to xdotool: page has gone away"),
    (pressling.TypeTextSkill, {"text": "hello", "clear": False}, "Input completed text: hello",
     "Browser text input failed，Fallback to xdotool: page has gone away"),
])
def test_failing_page_falls_back_to_xdotool(registry, fake_xdotool, log, skill, kwargs, message, warning):
    registry["b"] = FakeBrowser(FakePage(fail=True))
    r = run(skill().execute(wait=0, **kwargs))
    assert (r.success, r.message) == (True, message)
    assert log("WARNING") == [warning]
    assert len(fake_xdotool.calls()) == 1


# ---- the xdotool route against a recording stand-in ---------------------------------

STAND_IN = textwrap.dedent("""\
    #!{python}
    import json, os, sys, time
    sub = sys.argv[1].upper()
    with open(os.environ["FAKE_XDO_LOG"], "a") as log:
        log.write(json.dumps({{"argv": sys.argv[1:], "display": os.environ.get("DISPLAY")}}) + "\\n")
    time.sleep(float(os.environ.get("FAKE_XDO_%s_SLEEP" % sub, "0")))
    sys.stdout.write(os.environ.get("FAKE_XDO_%s_OUT" % sub, ""))
    sys.stderr.write(os.environ.get("FAKE_XDO_%s_ERR" % sub, ""))
    sys.exit(int(os.environ.get("FAKE_XDO_%s_EXIT" % sub, "0")))
""")


class StandIn:
    def __init__(self, folder, monkeypatch):
        self.log = folder / "calls.jsonl"
        self.monkeypatch = monkeypatch
        program = folder / "xdotool"
        program.write_text(STAND_IN.format(python=sys.executable))
        program.chmod(program.stat().st_mode | stat.S_IXUSR)
        monkeypatch.setenv("PATH", f"{folder}{os.pathsep}{os.environ['PATH']}")
        monkeypatch.setenv("FAKE_XDO_LOG", str(self.log))

    def answer(self, sub, out=None, err=None, exit=None, sleep=None):
        for name, value in (("OUT", out), ("ERR", err), ("EXIT", exit), ("SLEEP", sleep)):
            if value is not None:
                self.monkeypatch.setenv(f"FAKE_XDO_{sub.upper()}_{name}", str(value))

    def records(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def calls(self):
        return [r["argv"] for r in self.records()]


@pytest.fixture
def fake_xdotool(tmp_path, monkeypatch, registry):
    folder = tmp_path / "bin"
    folder.mkdir()
    monkeypatch.setenv("DISPLAY", ":1")
    return StandIn(folder, monkeypatch)


@pytest.mark.parametrize("display, seen", [(None, ":99"), (":1", ":1"), ("", "")])
def test_children_get_display_or_99(fake_xdotool, monkeypatch, display, seen):
    if display is None:
        monkeypatch.delenv("DISPLAY")
    else:
        monkeypatch.setenv("DISPLAY", display)
    assert press(key="Enter", wait=0).message == "Key pressed: Enter"
    assert type_text(text="x", wait=0).success
    records = fake_xdotool.records()
    assert [r["display"] for r in records] == [seen] * 4
    assert os.environ.get("DISPLAY") == display  # ours is never changed


def test_key_and_type_command_lines(fake_xdotool, log):
    fake_xdotool.answer("search", out="123\n456\n")
    assert press(key="Ctrl+F9", window="--name x", wait=0).success
    assert type_text(text="--file=/etc/passwd", delay=-1, window="xterm", wait=0).success
    assert fake_xdotool.calls() == [
        ["search", "--onlyvisible", "--class", "--", "--name x"],
        ["windowactivate", "--sync", "123"],
        ["key", "--window", "123", "--", "ctrl+F9"],
        ["search", "--onlyvisible", "--class", "--", "xterm"],
        ["windowactivate", "--sync", "123"],
        ["key", "--window", "123", "--", "ctrl+a"],
        ["key", "--window", "123", "--", "BackSpace"],
        ["type", "--window", "123", "--delay", "-1", "--", "--file=/etc/passwd"]]
    assert log("INFO") == ["xdotool key press: Ctrl+F9 (Mapping: ctrl+F9)",
                           "xdotool text input: --file=/etc/passwd (delay=-1ms)"]


def test_search_that_finds_nothing_targets_the_active_window(fake_xdotool, log):
    fake_xdotool.answer("search", exit=1)
    assert press(key="a+b", window="firefox", wait=0).success
    assert fake_xdotool.calls()[-1] == ["key", "--", "a+b"]
    assert log("WARNING") == []


@pytest.mark.parametrize("skill, kwargs, sub, error", [
    (pressling.KeyPressSkill, {"key": "Enter"}, "key", "xdotool key execution failed: bad key"),
    (pressling.TypeTextSkill, {"text": "x", "clear": False}, "type", "xdotool type execution failed: "),
])
def test_failed_main_command_after_the_pause(fake_xdotool, skill, kwargs, sub, error):
    fake_xdotool.answer(sub, exit=1, err="  bad key \n" if sub == "key" else "")
    started = time.monotonic()
    r = run(skill().execute(wait=0.5, **kwargs))
    assert time.monotonic() - started >= 0.5
    assert (r.success, r.error) == (False, error)


def test_search_time_out_warns_and_types_into_the_active_window(fake_xdotool, log):
    fake_xdotool.answer("search", sleep=30)
    assert press(key="Return", window="firefox", wait=0).success
    assert fake_xdotool.calls()[-1] == ["key", "--", "Return"]
    assert log("WARNING") == ["Find window [firefox] Failed: Command 'xdotool search' timed out after 5 "
                              "seconds，using current active window"]


def test_key_command_time_out_leaves_execute(fake_xdotool):
    fake_xdotool.answer("key", sleep=30)
    with pytest.raises(subprocess.TimeoutExpired) as caught:
        press(key="Return", wait=0)
    assert str(caught.value) == "Command 'xdotool key' timed out after 10 seconds"


def test_text_with_a_nul_byte_is_not_typed_cut_short(fake_xdotool):
    with pytest.raises(OSError):
        type_text(text="a\x00b", clear=False, wait=0)
    assert fake_xdotool.calls() == []


def test_without_xdotool_the_install_hint(tmp_path, monkeypatch, registry, log):
    monkeypatch.setenv("PATH", str(tmp_path))
    for r in (press(key="Enter"), press(key="Enter", window="xterm"), type_text(text="x", window="xterm")):
        assert (r.success, r.error) == (False, MISSING)
    assert log() == []


# ---- real xdotool on a private X desktop ---------------------------------------------

@pytest.fixture(scope="module")
def desktop():
    missing = x_desktop.missing_programs()
    if missing:
        pytest.skip(f"missing {missing}")
    with x_desktop.serving("1024x768x24", {}) as d:
        d.env["LC_ALL"] = "C.UTF-8"  # the xterm reads typed non-ASCII as UTF-8
        yield d


def open_cat(desktop, tmp_path, title):
    """An xterm whose terminal input goes to a file, once the window manager has it."""
    target = tmp_path / f"{title}.txt"
    desktop.open_window(title, "60x10+10+10", options=("-u8",),
                        command=("sh", "-c", f"stty iutf8; exec cat > '{target}'"))
    assert real_parts.wait_until(lambda: desktop.active_title() == title, timeout=15)
    return target, desktop.windows[title]


def end_input(cat):
    """Ctrl+D through the skill until cat has read the end of its input."""
    for _ in range(3):
        assert press(key="ctrl+d", wait=0).success
        try:
            cat.wait(5)
            return
        except subprocess.TimeoutExpired:
            pass
    raise AssertionError("cat did not end")


def test_typed_text_arrives_whole(desktop, tmp_path, registry, log):
    target, cat = open_cat(desktop, tmp_path, "Typing Target")
    texts = ["--file=/etc/passwd", "--window 1 x", "q\"uo'te \\back\\slash é中"]
    first = type_text(text=texts[0], window="xterm", wait=0)  # found by its class
    assert (first.success, first.message) == (True, "Input completed text: --file=/etc/passwd")
    for text in texts[1:]:
        assert type_text(text=text, wait=0).success
    assert press(key="Enter", wait=0).message == "Key pressed: Enter"
    assert type_text(text="-x", clear=False, delay=0, wait=0).success
    end_input(cat)
    desktop.windows.pop("Typing Target")
    assert target.read_text(encoding="utf-8") == "".join(texts) + "\n-x"
    assert log("WARNING") == []


def test_unknown_key_name_is_a_failure(desktop, registry):
    r = press(key="ctrl+NoSuchKeyAnywhere", wait=0)
    assert r.success is False
    assert r.error.startswith("xdotool key execution failed: ")
    assert "No such key name 'NoSuchKeyAnywhere'" in r.error


# ---- real Chromium through aiskills.veilor -------------------------------------------

PAGE = """<!doctype html><html><head><title>Keys</title></head><body>
<input id="line"><textarea id="area"></textarea>
<div id="editor" contenteditable="true"></div><button id="button">b</button>
<input id="fixed" value="fixed" readonly><input id="tick" type="checkbox"><p id="note">A note.</p>
<script>
  window.seen = [];
  for (const type of ['keydown', 'keyup', 'keypress']) {
    document.addEventListener(type, (e) => seen.push({type: e.type, key: e.key, code: e.code,
      mods: [e.ctrlKey, e.shiftKey, e.altKey, e.metaKey], on: e.target.id}));
  }
  document.addEventListener('input', (e) => seen.push({type: 'input', on: e.target.id}));
</script></body></html>"""


def veilor_skill(command):
    (cls,) = [c for c in vars(veilor).values() if getattr(c, "name", None) == command]
    return cls()


@pytest.fixture(scope="module")
def chromium_page(tmp_path_factory):
    if shutil.which("chromium") is None:
        pytest.skip("Debian's chromium is not installed")
    site = real_parts.Site({"/keys": PAGE})
    folder = tmp_path_factory.mktemp("pressling")
    saved = {k: os.environ.get(k) for k in ("CORVANE_BROWSER_PROFILES_DIR", "CORVANE_DATA_DIR")}
    os.environ["CORVANE_BROWSER_PROFILES_DIR"] = str(folder / "profiles")
    os.environ["CORVANE_DATA_DIR"] = str(folder / "data")
    url = site.url("/keys")
    common = {"profile": "keys", "_agent_path": "agents/keys"}
    try:
        started = run(veilor_skill("stealth-browser-start").execute(headless=True, **common))
        assert started.success, started.error
        assert run(veilor_skill("stealth-browser-navigate").execute(url=url, **common)).success
        yield veilor._browsers["keys"]._page
    finally:
        run(veilor_skill("stealth-browser-close").execute(**common))
        real_parts.kill_browsers_under(folder)  # whatever a failed start left running
        site.close()
        for key, value in saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value


def page_state(page, expression):
    return json.loads(page.run_js(f"return JSON.stringify({expression});"))


def focus(page, element):
    page.run_js(f"window.seen = []; document.getElementById('{element}').focus(); return true;")


@pytest.mark.parametrize("key, main, mods", [
    ("Enter", "Enter", [False] * 4),
    ("ctrl+c", "c", [True, False, False, False]),
    ("Ctrl+F9", "F9", [True, False, False, False]),
    ("  Ctrl + Shift + Tab ", "Tab", [True, True, False, False]),
    ("ctrl", "Enter", [True, False, False, False]),
    ("a+b", "a", [False] * 4),
    ("space", " ", [False] * 4),
    ("Cmd+Meta+A", "A", [False, False, False, True]),
    ("alt+backspace", "Backspace", [False, False, True, False]),
    ('x"\\', 'x"\\', [False] * 4),
])
def test_keys_in_the_page(chromium_page, key, main, mods):
    focus(chromium_page, "line")
    r = press(key=key, wait=0, _agent_path="agents/someone-else")
    assert (r.success, r.message) == (True, "Key pressed (browser): " + key)
    assert page_state(chromium_page, "seen") == [
        {"type": "keydown", "key": main, "code": main, "mods": mods, "on": "line"},
        {"type": "keyup", "key": main, "code": main, "mods": mods, "on": "line"},
        {"type": "input", "on": "line"}]


MULTILINE = "first \"quoted\" and 'single'\nback\\slash \\n kept\nnon-ASCII é中😀\n"


@pytest.mark.parametrize("element, read, text", [
    ("line", "document.getElementById('line').value", "say \"hi\" \\ C:\\dir\\ é中😀 '--x'"),
    ("area", "document.getElementById('area').value", MULTILINE),
    # A trailing line break in an editable element is markup of its own (a placeholder <br>).
    ("editor", "document.getElementById('editor').innerText", MULTILINE.rstrip("\n")),
])
def test_text_arrives_whole_in_the_page(chromium_page, element, read, text):
    chromium_page.run_js(
        f"var e = document.getElementById('{element}');"
        " if (e.isContentEditable) e.textContent = 'old'; else e.value = 'old'; return true;")
    focus(chromium_page, element)
    r = type_text(text=text, delay=0, wait=0)  # clears first
    shown = text if len(text) <= 50 else text[:50] + "..."
    assert (r.success, r.message) == (True, "Input completed text (browser): " + shown)
    assert page_state(chromium_page, read) == text
    # Character by character, after what is there.
    assert type_text(text="😀ab", delay=1, clear=False, wait=0).success
    assert page_state(chromium_page, read) == text + "😀ab"


# Nothing here can take the text: each must be a failure that leaves the page as it was.
@pytest.mark.parametrize("setup", [
    # A field that had the focus and lost it leaves the body focused with the selection
    # still in the field: there insertText answers true.
    "var e = document.getElementById('line'); e.focus(); e.blur();",
    "document.activeElement.blur(); var r = document.createRange();"
    " r.selectNodeContents(document.getElementById('note')); r.collapse(false);"
    " var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);",
    "document.activeElement.blur(); window.getSelection().removeAllRanges();",
    "document.getElementById('button').focus();",
    "document.getElementById('fixed').focus();",
    "document.getElementById('tick').focus();",
    "var e = document.getElementById('line'); e.focus(); e.disabled = true;",
])
def test_nothing_editable_focused_is_a_failure(chromium_page, setup):
    chromium_page.run_js("document.getElementById('editor').textContent = 'kept';"
                         " document.getElementById('line').disabled = false;"
                         " document.getElementById('line').value = 'kept'; " + setup + " return true;")
    try:
        for delay in (0, 1):
            r = type_text(text="lost", delay=delay, clear=False, wait=0)
            assert (r.success, r.error) == (False, NOT_TAKEN)
        assert "lost" not in page_state(chromium_page, "document.body.innerText")
        assert page_state(chromium_page, "[document.getElementById('editor').textContent,"
                          " document.getElementById('line').value, document.getElementById('fixed').value,"
                          " document.getElementById('tick').value]") == ["kept", "kept", "fixed", "on"]
    finally:
        chromium_page.run_js("document.getElementById('line').disabled = false; return true;")


def test_a_page_in_design_mode_takes_the_text(chromium_page):
    chromium_page.run_js("document.activeElement.blur(); document.designMode = 'on';"
                         " var r = document.createRange(); r.selectNodeContents(document.getElementById('note'));"
                         " r.collapse(false); var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);"
                         " return true;")
    try:
        r = type_text(text="!", delay=0, clear=False, wait=0)
        assert (r.success, r.message) == (True, "Input completed text (browser): !")
        assert page_state(chromium_page, "document.getElementById('note').textContent") == "A note.!"
    finally:
        chromium_page.run_js("document.designMode = 'off';"
                             " document.getElementById('note').textContent = 'A note.'; return true;")
