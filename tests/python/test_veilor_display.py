"""aiskills.veilor's own Xvfb, for a headed Chromium on a machine without a display and
without the host's display manager: it ends with the host however the host ends, and
a host whose Xvfb has gone counts the browsers on it as gone. Each host here is a child
interpreter on the real Xvfb and Debian's Chromium."""

import json
import os
import shutil
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import real_parts
from pychild import python_env

# A host that starts a headed browser, tells what it runs, then does what it is told.
HOST = textwrap.dedent('''
    import asyncio, json, os, sys, time
    os.environ.pop("LD_PRELOAD", None)  # the sanitizer runtime (see pychild.py) is for us, not the browser
    import aiskills.veilor as veilor

    def skill(command):
        (cls,) = [c for c in vars(veilor).values() if getattr(c, "name", None) == command]
        return cls()

    def start():
        r = asyncio.run(skill("stealth-browser-start").execute(headless=False, profile="seen"))
        assert r.success, r.error
        print(json.dumps({"display": os.environ.get("DISPLAY"),
                          "browser": veilor._browsers["seen"]._browser.pid}), flush=True)

    start()
    for line in sys.stdin:
        if line.strip() == "look":
            print(json.dumps({"has_display": veilor._has_display(),
                              "display": os.environ.get("DISPLAY")}), flush=True)
        elif line.strip() == "start":
            veilor.close_stealth_browser("seen")
            start()
    time.sleep(600)
''')


def gone(pid):
    """Ended: no such process, or one that only waits for its parent to collect it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def xvfb_of(display):
    """The pid of the server of ":N", from its lock file."""
    return int(Path(f"/tmp/.X{display[1:]}-lock").read_text().strip())


@pytest.fixture
def host(tmp_path):
    for program in ("chromium", "Xvfb"):
        if shutil.which(program) is None:
            pytest.skip(f"{program} is not installed")
    env = python_env(CORVANE_BROWSER_PROFILES_DIR=str(tmp_path / "profiles"),
                     CORVANE_DATA_DIR=str(tmp_path / "data"))
    env.pop("DISPLAY", None)
    children = []

    def start():
        child = subprocess.Popen([sys.executable, "-c", HOST], env=env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        children.append(child)
        return child, json.loads(child.stdout.readline())

    yield start
    for child in children:
        if child.poll() is None:
            child.kill()
        child.wait()
    real_parts.kill_browsers_under(tmp_path / "profiles")


def test_a_killed_host_takes_its_display_and_headed_browser_with_it(host):
    child, running = host()
    display = running["display"]
    assert display and display.startswith(":")
    server, browser = xvfb_of(display), running["browser"]
    assert not gone(server) and not gone(browser)

    child.send_signal(signal.SIGTERM)  # no shutdown call, no exit hook
    assert child.wait(30) == -signal.SIGTERM
    assert real_parts.wait_until(lambda: gone(server), 15), "the Xvfb outlived its host"
    assert real_parts.wait_until(lambda: gone(browser), 15), "the headed Chromium outlived its display"
    assert real_parts.wait_until(lambda: not Path(f"/tmp/.X{display[1:]}-lock").exists(), 5)
    assert not Path(f"/tmp/.X11-unix/X{display[1:]}").exists()


def test_a_display_that_has_gone_is_let_go(host):
    child, running = host()
    display = running["display"]
    server, browser = xvfb_of(display), running["browser"]
    os.kill(server, signal.SIGKILL)  # it leaves its lock file and socket behind
    try:
        assert real_parts.wait_until(lambda: gone(browser), 15), "the headed Chromium outlived its display"
        look_and_start_again(child, display)
    finally:
        assert real_parts.wait_until(lambda: gone(server), 15)
        for left in (f"/tmp/.X{display[1:]}-lock", f"/tmp/.X11-unix/X{display[1:]}"):
            Path(left).unlink(missing_ok=True)


def look_and_start_again(child, display):

    child.stdin.write("look\n")
    child.stdin.flush()
    # DISPLAY no longer names the dead server, whose socket is still there.
    assert json.loads(child.stdout.readline()) == {"has_display": False, "display": None}
    assert Path(f"/tmp/.X11-unix/X{display[1:]}").exists()

    child.stdin.write("start\n")
    child.stdin.flush()
    again = json.loads(child.stdout.readline())
    assert again["display"] not in (None, display)
    assert not gone(xvfb_of(again["display"])) and not gone(again["browser"])
    child.send_signal(signal.SIGTERM)
    child.wait(30)
    assert real_parts.wait_until(lambda: gone(again["browser"]), 15)
