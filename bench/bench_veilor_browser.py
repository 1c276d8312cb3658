"""The stealth browser's overheads on Debian's Chromium, as two ratios from one run:

1. `evaluate("1")` through the page object (and through StealthBrowser.evaluate)
   against a bare Runtime.evaluate round trip on the same socket (target <= 1.3x);
2. a cold `start()` to a ready page against launching the same Chromium by hand and
   waiting for its first page (target <= 1.2x).

Run: PYTHONPATH=build/python:host python3 bench/bench_veilor_browser.py
"""

import asyncio
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

import aiskills.veilor as veilor

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
ROUNDS = 2000
STARTS = 5


def median_time(fn, rounds):
    samples = []
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - t)
    return statistics.median(samples)


def by_hand_start(argv, folder):
    """The same Chromium command line veilor used, timed to its first page target."""
    argv = [f"--user-data-dir={folder}" if a.startswith("--user-data-dir=") else a for a in argv]
    t = time.perf_counter()
    chrome = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        port_file = Path(folder) / "DevToolsActivePort"
        while True:
            try:
                port = int(port_file.read_text().split()[0])
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=2) as answer:
                    if any(t.get("type") == "page" for t in json.load(answer)):
                        break
            except (OSError, ValueError, IndexError):
                pass
            time.sleep(0.005)
        return time.perf_counter() - t
    finally:
        os.killpg(chrome.pid, signal.SIGKILL)
        chrome.wait()


def main():
    base = Path(tempfile.mkdtemp(prefix="veilor-bench-"))
    os.environ["CORVANE_BROWSER_PROFILES_DIR"] = str(base)
    try:
        browser = veilor.StealthBrowser(profile_name="bench", headless=True)
        result = asyncio.run(browser.start())
        if not result.success:
            sys.exit(f"start failed: {result.error}")
        page = browser._page
        asyncio.run(browser.navigate("data:text/html,<title>bench</title>", wait=0))
        raw = median_time(lambda: page._raw_call("Runtime.evaluate", {"expression": "1", "returnByValue": True}), ROUNDS)
        via_page = median_time(lambda: page.run_js("1"), ROUNDS)
        loop = asyncio.new_event_loop()
        via_browser = median_time(lambda: loop.run_until_complete(browser.evaluate("1")), ROUNDS // 4)
        loop.close()
        asyncio.run(browser.close())

        cold, by_hand = [], []
        for i in range(STARTS):
            b = veilor.StealthBrowser(profile_name=f"cold{i}", headless=True)
            t = time.perf_counter()
            r = asyncio.run(b.start())
            cold.append(time.perf_counter() - t)
            assert r.success, r.error
            argv = [a.decode() for a in Path(f"/proc/{b._browser.pid}/cmdline").read_bytes().split(b"\0") if a]
            # By hand one runs the same command veilor ran: Debian's chromium is a shell
            # wrapper that execs the real binary, and its cost belongs to both sides.
            argv[0] = b._detect_browser()
            asyncio.run(b.close())
            by_hand.append(by_hand_start(argv, base / f"hand{i}"))
        cold_s, hand_s = statistics.median(cold), statistics.median(by_hand)

        print(f"bare Runtime.evaluate round trip : {raw * 1e6:8.1f} us")
        print(f"page.run_js('1')                 : {via_page * 1e6:8.1f} us")
        print(f"StealthBrowser.evaluate('1')     : {via_browser * 1e6:8.1f} us")
        print(f"ratio evaluate/page vs bare      : {via_page / raw:8.2f}x (target <= 1.3x)")
        print(f"ratio evaluate/skill op vs bare  : {via_browser / raw:8.2f}x")
        print(f"cold start() to ready page       : {cold_s * 1e3:8.1f} ms (median of {STARTS})")
        print(f"Chromium by hand to first page   : {hand_s * 1e3:8.1f} ms")
        print(f"ratio cold start vs by hand      : {cold_s / hand_s:8.2f}x (target <= 1.2x)")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
