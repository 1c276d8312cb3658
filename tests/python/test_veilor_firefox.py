"""The Firefox mode of aiskills.veilor against the real parts: Firefox ESR on an Xvfb
display of our own with openbox, xdotool, the X capture programs, Firefox's own
session store and cookie database, and pages served on 127.0.0.1. One Firefox is
started for the module and shared; every process started here is ended with its
process group."""

import logging
import os
import shutil
import sqlite3
import stat
import struct
import subprocess
import time
import urllib.parse
from pathlib import Path

import pytest

import aiskills.veilor as veilor
from real_parts import Site, XDisplay, end_group, kill_browsers_under, wait_until

LOGGER = "corvane.skills.veilor"
TOOLS = ("import", "scrot", "xwd", "convert", "xdotool", "ffmpeg")
NEEDED = ("Xvfb", "openbox", "firefox-esr", "xdotool", "import", "scrot", "xwd", "convert", "ffmpeg", "pgrep",
          "dbus-daemon")

missing = [p for p in NEEDED if shutil.which(p) is None]
REAL = {n: shutil.which(n) for n in TOOLS}  # before any test narrows PATH
pytestmark = pytest.mark.skipif(bool(missing), reason=f"missing programs: {missing}")


# ---- the machine: display, pages, isolated folders ----

PAGES = {
    "/one": "<html><head><title>Page One</title></head><body>"
            "<form action='/submit'><input id='q' name='q' autofocus></form></body></html>",
    "/two": "<html><head><title>Page Two</title></head><body>two</body></html>",
    "/cookie": ("<html><head><title>Cookie Page</title></head><body>set</body></html>",
                [("Set-Cookie", "probe=42; Path=/; Max-Age=3600")]),
    "/submit": "<html><head><title>Sent</title></head><body>ok</body></html>",
}


@pytest.fixture(scope="module")
def machine(tmp_path_factory):
    """An X display with a window manager, a page server, and a HOME and profile
    store of our own (restored afterwards)."""
    root = tmp_path_factory.mktemp("firefox_mode")
    saved = {k: os.environ.get(k) for k in ("HOME", "CORVANE_BROWSER_PROFILES_DIR",
                                            "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH")}
    try:
        with XDisplay() as x, Site(PAGES) as server:
            (root / "home").mkdir()
            os.environ["HOME"] = str(root / "home")
            os.environ["CORVANE_BROWSER_PROFILES_DIR"] = str(root / "profiles")
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)  # no session bus, as on a bare Xvfb
            runtime = root / "runtime"
            runtime.mkdir(mode=0o755)
            os.environ["XDG_RUNTIME_DIR"] = str(runtime)
            yield {"root": root, "display": x.display, "server": server, "runtime": runtime}
            kill_browsers_under(root)
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


QUIET_PREFS = """
user_pref("browser.sessionstore.interval", 1000);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "about:blank");
user_pref("browser.startup.page", 0);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("app.update.enabled", false);
"""


@pytest.fixture(scope="module")
def firefox(machine):
    """The shared Firefox, launched through the profile store's folder of "fxshared"."""
    from core.browser_profile import get_browser_profile_manager

    profile = get_browser_profile_manager().get_profile("fxshared")
    profile.ensure_dirs()
    # Test-only settings: a session store written every second and no first-run tabs.
    (Path(profile.profile_dir) / "user.js").write_text(QUIET_PREFS)
    browser = veilor.StealthBrowser(profile_name="fxshared")
    result = browser._start_firefox_in_vnc()
    handle = browser._firefox_process
    try:
        assert result.success, result.error
        assert wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "firefox"],
                                                 capture_output=True).stdout.strip(), 60, 0.25), "no Firefox window"
        time.sleep(2)
        yield {"browser": browser, "result": result, "profile_dir": str(profile.profile_dir)}
    finally:
        if handle is not None:
            handle.kill()
            handle.wait(20)


def tool_path(tmp_path, names, fakes=None):
    """A PATH on which of the capture programs only `names` are found (and `fakes`,
    scripts given by name); every other program of the machine stays reachable."""
    base = tmp_path / "base-bin"
    if not base.exists():
        base.mkdir()
        for d in ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"):
            if not os.path.isdir(d):
                continue
            for entry in os.listdir(d):
                if entry in TOOLS or entry == "magick" or (base / entry).exists():
                    continue
                (base / entry).symlink_to(os.path.join(d, entry))
    chosen = tmp_path / ("bin-" + "-".join(names + tuple(fakes or ())))
    chosen.mkdir(exist_ok=True)
    for n in names:
        if not (chosen / n).exists():
            (chosen / n).symlink_to(REAL[n])
    for n, script in (fakes or {}).items():
        (chosen / n).write_text("#!/bin/sh\n" + script)
        (chosen / n).chmod(0o755)
    return f"{chosen}:{base}"


def fake_program(folder, name, script):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / name
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(0o755)
    return path


def mozlz4(text):
    """The mozLz4 container around one LZ4 block of literals only (a valid block)."""
    raw = text.encode()
    n = len(raw)
    block = bytearray([min(n, 15) << 4])
    if n >= 15:
        rest = n - 15
        while rest >= 255:
            block.append(255)
            rest -= 255
        block.append(rest)
    block += raw
    return b"mozLz40\0" + struct.pack("<I", n) + bytes(block)


def png(path):
    with open(path, "rb") as f:
        return f.read(8) == b"\x89PNG\r\n\x1a\n"


def logs(caplog):
    return [(r.levelname, r.getMessage()) for r in caplog.records if r.name == LOGGER]


# ---- start ----


def test_start_launches_our_profile_and_adopts_only_a_firefox_on_it(machine, firefox, tmp_path, monkeypatch):
    first = firefox["result"]
    assert first.message == "Firefox alreadyin VNC inStart (Profile: fxshared)"
    assert first.data == {"profile": "fxshared", "mode": "firefox_vnc", "pid": first.data["pid"]}
    browser = firefox["browser"]
    assert browser._firefox_mode and browser._started and browser._firefox_process.poll() is None
    assert browser._firefox_profile_dir == firefox["profile_dir"]
    # The runtime folder, ours, was narrowed to the owner.
    assert stat.S_IMODE(os.stat(machine["runtime"]).st_mode) == 0o700

    # The same profile: the running Firefox is adopted, nothing is started.
    again = veilor.StealthBrowser(profile_name="fxshared")
    result = again._start_firefox_in_vnc()
    assert result.success and result.data == {"profile": "fxshared", "mode": "firefox_vnc", "reused": True}
    assert result.message == "Firefox alreadyin VNC inRun (Profile: fxshared)"
    assert again._started and again._firefox_process is None

    # Another profile: the Firefox above (and any "firefox" process) is not ours, so a
    # launch is made, here of a stand-in that records what it got and exits 1.
    seen = tmp_path / "seen.txt"
    bin_dir = tmp_path / "bin"
    fake_program(bin_dir, "firefox", f'echo "$@" > {seen}; env >> {seen}; exit 1\n')
    monkeypatch.setenv("PATH", f"{bin_dir}:{os.environ['PATH']}")
    monkeypatch.setenv("G_SLICE", "")
    monkeypatch.setenv("GSETTINGS_BACKEND", "keep")
    other = veilor.StealthBrowser(profile_name="other", user_data_dir=str(tmp_path / "other-profile"))
    result = other._start_firefox_in_vnc()
    assert not result.success
    assert result.error == "Firefox StartExit immediately after (exit code: 1)"
    assert other._firefox_process is None and not other._started and other._firefox_mode
    assert other._firefox_profile_dir == str(tmp_path / "other-profile")
    lines = seen.read_text().splitlines()
    assert lines[0] == f"--profile {tmp_path / 'other-profile'} --width 960 --height 540 --no-remote"
    env = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
    assert env["DISPLAY"] == machine["display"] and env["G_SLICE"] == "always-malloc"
    assert env["GSETTINGS_BACKEND"] == "keep" and env["XDG_RUNTIME_DIR"] == str(machine["runtime"])


def test_start_reports_a_firefox_that_cannot_be_started(tmp_path, monkeypatch, caplog):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    broken = bin_dir / "firefox"
    broken.write_text("#!/no/such/interpreter\n")
    broken.chmod(0o755)
    monkeypatch.setenv("PATH", f"{bin_dir}:/usr/bin:/bin")
    browser = veilor.StealthBrowser(profile_name="broken", user_data_dir=str(tmp_path / "p"))
    with caplog.at_level(logging.INFO, logger=LOGGER):
        result = browser._start_firefox_in_vnc()
    assert not result.success and result.error.startswith("Firefox Start failed: ")
    assert "No such file or directory" in result.error
    assert ("ERROR", result.error) in logs(caplog)
    assert browser._firefox_process is None and not browser._started


# ---- navigation and input ----


def test_navigation_without_a_remote_channel_reaches_the_running_firefox(machine, firefox, caplog):
    browser, server = firefox["browser"], machine["server"]
    with caplog.at_level(logging.INFO, logger=LOGGER):
        result = browser._firefox_navigate(server.url("/two"), 0.5)
    assert result.success, result.error
    assert result.message == "Firefox Opened: " + server.url("/two") and result.data == {"url": server.url("/two")}
    assert wait_until(lambda: server.saw("/two"), 15)
    # The opener that found no channel is gone, and so is its "already running" dialog.
    assert subprocess.run(["pgrep", "-f", server.url("/two")], capture_output=True).returncode == 1
    assert subprocess.run(["xdotool", "search", "--name", "Close Firefox"], capture_output=True).stdout == b""
    assert ("INFO", "Firefox Opened URL: " + server.url("/two")) in logs(caplog)
    # Firefox's own session store says so too, read from the file it writes.
    store = wait_until(lambda: (lambda s: s if s["title"] == "Page Two" else None)(
        browser._firefox_read_sessionstore(0)), 20, 0.25)
    assert store and store["url"] == server.url("/two")
    assert {"url": server.url("/two"), "title": "Page Two"} in store["tabs"]


def test_navigation_through_a_session_bus_hands_the_address_over(machine, caplog, monkeypatch):
    """On a desktop with a session bus, the second command reaches the running Firefox
    itself and exits at once; nothing is typed."""
    from core.browser_profile import get_browser_profile_manager

    server = machine["server"]
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    handle = None
    try:
        address = bus.stdout.readline().strip()
        assert address, "dbus-daemon gave no address"
        monkeypatch.setenv("DBUS_SESSION_BUS_ADDRESS", address)
        profile = get_browser_profile_manager().get_profile("fxbus")
        profile.ensure_dirs()
        (Path(profile.profile_dir) / "user.js").write_text(QUIET_PREFS)
        browser = veilor.StealthBrowser(profile_name="fxbus")
        started = browser._start_firefox_in_vnc()
        handle = browser._firefox_process
        assert started.success, started.error
        assert wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(handle.pid)],
                                                 capture_output=True).stdout.strip(), 60, 0.25), "no Firefox window"
        time.sleep(2)
        url = server.url("/two?bus")
        with caplog.at_level(logging.INFO, logger=LOGGER):
            result = browser._firefox_navigate(url, 0)
        assert result.success, result.error
        assert ("INFO", "Firefox alreadyforward URL toalreadyhasInstance: " + url) in logs(caplog)
        assert wait_until(lambda: server.saw("/two?bus"), 20)
    finally:
        if handle is not None:
            handle.kill()
            handle.wait(20)
        end_group(bus)


def test_navigation_refuses_options_and_reports_what_the_opener_did(tmp_path, monkeypatch, caplog):
    browser = veilor.StealthBrowser(profile_name="opener")
    browser._firefox_profile_dir = str(tmp_path / "profile")
    seen = tmp_path / "seen.txt"
    bin_dir = tmp_path / "bin"
    script = fake_program(bin_dir, "firefox", f'echo "$@" >> {seen}; exit 0\n')
    monkeypatch.setenv("PATH", f"{bin_dir}:/usr/bin:/bin")

    result = browser._firefox_navigate("-new-instance", 0)
    assert not result.success and result.error.startswith("Firefox Navigation failed: ")
    assert not seen.exists()

    with caplog.at_level(logging.INFO, logger=LOGGER):
        result = browser._firefox_navigate("http://127.0.0.1:9/a b", 0)
    assert result.success and result.message == "Firefox Opened: http://127.0.0.1:9/a b"
    assert seen.read_text() == f"--profile {tmp_path / 'profile'} http://127.0.0.1:9/a b\n"
    assert ("INFO", "Firefox alreadyforward URL toalreadyhasInstance: http://127.0.0.1:9/a b") in logs(caplog)

    script.write_text("#!/bin/sh\nexit 7\n")
    result = browser._firefox_navigate("http://127.0.0.1:9/", 0)
    assert result.error == "Firefox Open URL Failed (exit code: 7): http://127.0.0.1:9/"

    # An opener that stays while no Firefox runs on the profile has become its browser:
    # it is kept as ours, so that it can be ended and its exit collected.
    script.write_text("#!/bin/sh\nsleep 60\n")
    result = browser._firefox_navigate("http://127.0.0.1:9/", 0)
    assert result.success, result.error
    kept = browser._firefox_process
    assert kept is not None and kept.poll() is None
    kept.kill()
    assert kept.wait(10) is not None

    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    assert browser._firefox_navigate("http://127.0.0.1:9/").error == "Firefox Not found"


def test_text_and_keys_reach_the_page_and_failures_carry_xdotool_errors(machine, firefox, monkeypatch):
    browser, server = firefox["browser"], machine["server"]
    assert browser._firefox_navigate(server.url("/one"), 1.0).success
    assert wait_until(lambda: server.saw("/one"), 15)
    time.sleep(1)
    # Text that looks like xdotool options is typed as it stands.
    typed = browser._firefox_fill("#ignored", "--window 1 x", True, 0)
    assert typed.success, typed.error
    assert typed.message.startswith("Firefox+VNC: Input completedTextto Firefox")
    pressed = browser._firefox_press_key(" Enter ", "", 0)
    assert pressed.success and pressed.message == "Firefox+VNC: Key pressed:  Enter "
    sent = wait_until(lambda: server.saw("/submit"), 15)
    assert sent and urllib.parse.parse_qs(urllib.parse.urlsplit(sent[-1]).query) == {"q": ["--window 1 x"]}

    clicked = browser._firefox_click("", 0)
    assert clicked.success and "(selector=)" in clicked.message

    unknown = browser._firefox_press_key("Ctrl+NoSuchKey", "", 0)
    assert not unknown.success
    assert unknown.error.startswith("Firefox+VNC Key press failed: ")
    assert "No such key name 'NoSuchKey'" in unknown.error

    # A display with no X server: no window is found, in each operation's own words.
    monkeypatch.setenv("DISPLAY", ":0.999")
    assert browser._firefox_click("#a").error == \
        "Firefox+VNC: Not found Firefox Window，CannotClick。pleasein VNC inConfirm Firefox Opened。"
    for result in (browser._firefox_fill("#a", "x"), browser._firefox_press_key("Enter")):
        assert result.error == "Firefox+VNC: Not found Firefox Window。pleasein VNC inConfirm Firefox Opened。"


# ---- screen capture ----


@pytest.mark.parametrize("tools,message,log_text", [
    (("import",), "Firefox+VNC screenshot saved", "Firefox Screenshot saved: "),
    (("scrot",), "Firefox+VNC screenshot saved (scrot)", "Firefox Screenshot saved (scrot): "),
    (("xwd", "convert"), "Firefox+VNC screenshot saved", "Firefox Screenshot saved (xwd+convert): "),
    (("xwd", "xdotool", "ffmpeg"), "Firefox+VNC screenshot saved", "Firefox Screenshot saved (xwd+ffmpeg): "),
])
def test_each_capture_method_writes_a_picture(machine, tmp_path, monkeypatch, caplog, tools, message, log_text):
    monkeypatch.setenv("PATH", tool_path(tmp_path, tools))
    browser = veilor.StealthBrowser(profile_name="shots")
    path = str(tmp_path / "screen.png")
    with caplog.at_level(logging.INFO, logger=LOGGER):
        result = browser._firefox_screenshot(path)
    assert result.success, result.error
    assert result.message == message and result.data == {"path": path} and result.files == []
    assert png(path) and not os.path.exists(path + ".xwd")
    assert ("INFO", log_text + path) in logs(caplog)


@pytest.mark.parametrize("tools", [("import",), ("xwd", "xdotool", "ffmpeg")])
def test_capture_names_are_never_read_as_formats_or_pipes(machine, tmp_path, monkeypatch, tools):
    monkeypatch.setenv("PATH", tool_path(tmp_path, tools))
    monkeypatch.chdir(tmp_path)
    result = veilor.StealthBrowser()._firefox_screenshot("png:cap.png")
    assert result.success, result.error
    assert (tmp_path / "png:cap.png").is_file() and not (tmp_path / "cap.png").exists()
    result = veilor.StealthBrowser()._firefox_screenshot("|touch piped.png")
    assert not (tmp_path / "piped.png").exists()
    assert result.success and (tmp_path / "|touch piped.png").is_file()


def test_capture_failures_fall_through_and_are_reported_with_their_errors(machine, tmp_path, monkeypatch, caplog):
    browser = veilor.StealthBrowser(profile_name="shots")
    monkeypatch.setenv("PATH", tool_path(tmp_path, ("scrot",), {"import": "echo boom >&2; exit 1\n"}))
    with caplog.at_level(logging.INFO, logger=LOGGER):
        result = browser._firefox_screenshot(str(tmp_path / "a.png"))
    assert result.success and result.message == "Firefox+VNC screenshot saved (scrot)"
    assert ("WARNING", "[_firefox_screenshot] import Screenshot failed (rc=1): boom\n") in logs(caplog)

    # No program at all: the default folder is still made; the error lists nothing.
    monkeypatch.setenv("PATH", tool_path(tmp_path, ()))
    result = browser._firefox_screenshot()
    assert result.error == ("Firefox+VNC screenshot failed (trypast: no) — Requires ImageMagick import / "
                            "scrot / xwd+convert")
    assert (Path(os.environ["CORVANE_BROWSER_PROFILES_DIR"]) / "screenshots").is_dir()

    # Every method runs and fails (no such folder): all are listed, with their errors.
    monkeypatch.setenv("PATH", tool_path(tmp_path, ("import", "scrot", "xwd", "convert")))
    result = browser._firefox_screenshot(str(tmp_path / "missing" / "a.png"))
    assert result.error.startswith("Firefox+VNC screenshot failed (trypast: import, scrot, xwd+convert) — "
                                   "Requires ImageMagick import / scrot / xwd+convert [import rc=1")

    # A program that hangs ends the capture at its time-out.
    monkeypatch.setenv("PATH", tool_path(tmp_path, ("scrot",), {"import": "exec sleep 30\n"}))
    started = time.time()
    result = browser._firefox_screenshot(str(tmp_path / "b.png"))
    assert result.error.startswith("Firefox+VNC screenshot failed: ") and "timed out" in result.error
    assert time.time() - started < 20


# ---- content and cookies ----


def test_content_reports_the_screen_and_the_tabs(machine, firefox, tmp_path, monkeypatch):
    browser = firefox["browser"]
    result = browser._firefox_get_content()
    assert result.success
    assert result.message.startswith("Firefox+VNC PageInfo: ")
    shot = result.data["screenshot_path"]
    assert result.files == [shot] and png(shot)
    assert result.data["mode"] == "firefox_vnc" and result.data["tabs"]
    assert result.output.startswith("title: ") and "\nTagpage:\n  [1] " in result.output
    assert result.output.endswith("Screenshot: " + shot)

    # Twelve tabs from a store of our own: ten lines, all twelve in the data.
    fixture = veilor.StealthBrowser(profile_name="tabs")
    fixture._firefox_profile_dir = str(tmp_path / "tabs")
    tabs = ",".join('{"entries":[{"url":"http://127.0.0.1/%d","title":"T%d"}]}' % (i, i) for i in range(11))
    tabs += ',{"entries":[{"url":"http://127.0.0.1/untitled"}]}'
    (tmp_path / "tabs").mkdir()
    (tmp_path / "tabs" / "sessionstore.jsonlz4").write_bytes(mozlz4('{"windows":[{"tabs":[%s]}]}' % tabs))
    monkeypatch.setenv("PATH", tool_path(tmp_path, ("import",)))
    result = fixture._firefox_get_content()
    assert len(result.data["tabs"]) == 12 and result.data["tabs"][11] == {"url": "http://127.0.0.1/untitled",
                                                                          "title": ""}
    lines = result.output.splitlines()
    assert lines[:3] == ["title: T0", "URL: http://127.0.0.1/0", "Tagpage:"]
    assert lines[3] == "  [1] T0 - http://127.0.0.1/0" and lines[12] == "  [10] T9 - http://127.0.0.1/9"
    assert lines[13].startswith("Screenshot: ")

    # Nothing to capture with and no store anywhere.
    empty = veilor.StealthBrowser(profile_name="empty")
    empty._firefox_profile_dir = str(tmp_path / "none")
    monkeypatch.setenv("PATH", tool_path(tmp_path, ()))
    monkeypatch.setenv("HOME", str(tmp_path / "nohome"))
    monkeypatch.setattr(veilor.StealthBrowser, "_firefox_read_sessionstore",
                        lambda self: {"url": "", "title": "", "tabs": []})
    result = empty._firefox_get_content()
    assert result.success and result.message == "Firefox+VNC PageInfo: Unknown" and result.files == []
    assert result.output == ("Firefox+VNC CannotFetchPagecontent (Screenshot failed: Firefox+VNC screenshot "
                             "failed (trypast: no) — Requires ImageMagick import / scrot / xwd+convert) "
                             "(sessionstore WeiReadto URL)")


def test_cookies_of_a_fixture_database(tmp_path, caplog):
    browser = veilor.StealthBrowser(profile_name="jar")
    browser._firefox_profile_dir = str(tmp_path)
    result = browser._firefox_get_cookies()
    assert result.success and result.message == "Firefox Profile no cookies in.sqlite"
    assert result.data == {"cookies": []}

    db = sqlite3.connect(tmp_path / "cookies.sqlite")
    db.execute("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, "
               "path TEXT, expiry INTEGER)")
    db.executemany("INSERT INTO moz_cookies (name, value, host, path, expiry) VALUES (?, ?, ?, ?, 1)",
                   [("a", "1", ".example.org", "/"), ("b", "é", "127.0.0.1", "/x"), ("c", "", "h", "/")])
    db.commit()
    db.close()
    before = set(os.listdir("/tmp"))
    result = browser._firefox_get_cookies()
    assert result.message == "Readto 3 cookie(s)"
    assert result.data["cookies"][1] == {"name": "b", "value": "é", "domain": "127.0.0.1", "path": "/x"}
    assert not [n for n in set(os.listdir("/tmp")) - before if n.endswith(".sqlite")]

    with caplog.at_level(logging.INFO, logger=LOGGER):
        assert browser._firefox_clear_cookies().message == "Firefox Cookie alreadyClear"
        assert browser._firefox_clear_cookies().message == "Firefox Cookie alreadyClear"
    assert [m for _, m in logs(caplog)] == ["Firefox cookies.sqlite Deleted"]

    (tmp_path / "cookies.sqlite").write_bytes(b"x" * 4096)
    result = browser._firefox_get_cookies()
    assert result.error == "Firefox Read Cookie Failed: file is not a database"


def test_cookies_firefox_just_set_are_read_from_its_database(machine, firefox):
    browser, server = firefox["browser"], machine["server"]
    assert browser._firefox_navigate(server.url("/cookie"), 0.5).success
    assert wait_until(lambda: server.saw("/cookie"), 15)

    def probe():
        result = browser._firefox_get_cookies()
        assert result.success, result.error
        return [c for c in result.data["cookies"] if c["name"] == "probe"]

    found = wait_until(probe, 20, step=1)
    assert found == [{"name": "probe", "value": "42", "domain": "127.0.0.1", "path": "/"}]
