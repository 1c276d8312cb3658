"""The stealth browser's overheads on Debian's Chromium, from one run:

1. A script's round trip, median of many, on one page of one Chromium: the eval skill
   through `execute` (pool, usage lock, result), StealthBrowser.evaluate, the page
   object's run_js, and a bare Runtime.evaluate on our socket; then puppeteer-core's
   page.evaluate on the same page (connected to the same browser), with its own bare
   CDP Runtime.evaluate beside it. Methods are timed in turns and in alternating
   blocks, so that the machine's changes of pace weigh on all alike. Targets: the
   skill at most 1.15x our bare round trip, and below puppeteer-core's page.evaluate.
2. A cold start() to a ready page against launching the same Chromium by hand and
   waiting for its first page (target <= 1.2x).

puppeteer-core is installed with npm into a temporary folder for this run only (or
give one that has it: VEILOR_BENCH_PUPPETEER=/path/with/node_modules); it is no part
of the project.

Run: PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_veilor_browser.py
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
from _bench import QUICK, sized

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
ROUNDS = sized(2000, 20)
STARTS = sized(9, 1)
WARM_UP = sized(300, 5)
PAGE = "data:text/html,<title>bench</title>"
SCRIPT = "return document.title"

PUPPETEER = r"""
const puppeteer = require('puppeteer-core');
(async () => {
  const [endpoint, rounds, page_url, script] = process.argv.slice(2);
  const browser = await puppeteer.connect({browserWSEndpoint: endpoint, defaultViewport: null});
  const page = (await browser.pages()).find((p) => p.url() === page_url);
  const client = await page.createCDPSession();
  const bare = () => client.send('Runtime.evaluate', {expression: script, returnByValue: true});
  const evaluate = () => page.evaluate(script);
  for (let i = 0; i < 300; i++) { await bare(); await evaluate(); }
  // Taken in turns, so that a change of pace on the machine weighs on both alike.
  const samples = {bare: [], evaluate: []};
  for (let i = 0; i < rounds; i++) {
    for (const [name, fn] of [['bare', bare], ['evaluate', evaluate]]) {
      const t = process.hrtime.bigint();
      await fn();
      samples[name].push(Number(process.hrtime.bigint() - t) / 1e9);
    }
  }
  const median = (s) => { s.sort((a, b) => a - b); return s[s.length >> 1]; };
  console.log(JSON.stringify({bare: median(samples.bare), evaluate: median(samples.evaluate)}));
  await browser.disconnect();
})().catch((e) => { console.error(e); process.exit(1); });
"""


async def medians_in_turn(methods, rounds):
    """Each method's median time, the methods taken in turns (a sync method is called,
    an async one awaited)."""
    for _ in range(WARM_UP):
        for fn, is_async in methods.values():
            if is_async:
                await fn()
            else:
                fn()
    samples = {name: [] for name in methods}
    for _ in range(rounds):
        for name, (fn, is_async) in methods.items():
            t = time.perf_counter()
            if is_async:
                await fn()
            else:
                fn()
            samples[name].append(time.perf_counter() - t)
    return {name: statistics.median(s) for name, s in samples.items()}


def install_puppeteer(folder):
    """The folder of puppeteer-core for the comparison, or (None, why there is none). A
    quick run installs nothing: it uses VEILOR_BENCH_PUPPETEER's copy if there is one."""
    if shutil.which("node") is None:
        return None, "node is not installed"
    given = os.environ.get("VEILOR_BENCH_PUPPETEER")
    where = Path(given) if given else folder / "puppeteer"
    if not (where / "node_modules" / "puppeteer-core").is_dir():
        if QUICK:
            return None, "puppeteer-core is not installed (a quick run installs nothing)"
        if shutil.which("npm") is None:
            return None, "npm is not installed"
        where.mkdir(parents=True, exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", str(where), "--no-audit", "--no-fund", "--silent",
                        "puppeteer-core@23"], check=True, stdout=subprocess.DEVNULL)
    (where / "bench.js").write_text(PUPPETEER)
    return where, None


def puppeteer_figures(where, endpoint):
    out = subprocess.run(["node", str(where / "bench.js"), endpoint, str(ROUNDS), PAGE, "document.title"],
                         cwd=where, capture_output=True, text=True, check=True, timeout=600)
    return json.loads(out.stdout.strip().splitlines()[-1])


def by_hand_start(argv, folder):
    """The same Chromium command line veilor used, timed to its first page target."""
    argv = [f"--user-data-dir={folder}" if a.startswith("--user-data-dir=") else a for a in argv]
    t = time.perf_counter()
    chrome = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        port_file = Path(folder) / "DevToolsActivePort"
        while True:
            try:
                lines = port_file.read_text().split()
                if len(lines) == 2:
                    with urllib.request.urlopen(f"http://127.0.0.1:{lines[0]}/json/list", timeout=2) as answer:
                        if any(t.get("type") == "page" for t in json.load(answer)):
                            break
            except (OSError, ValueError, IndexError):
                pass
            time.sleep(0.005)
        return time.perf_counter() - t
    finally:
        os.killpg(chrome.pid, signal.SIGKILL)
        chrome.wait()


def script_figures(puppeteer, blocks=sized(3, 1)):
    """Ours and puppeteer-core's on the same page of the same Chromium, in alternating
    blocks; the median of each method's block medians."""
    async def run():
        skill = lambda command: [c for c in vars(veilor).values() if getattr(c, "name", None) == command][0]()
        start_skill, eval_skill = skill("stealth-browser-start"), skill("stealth-browser-eval")
        started = await start_skill.execute(profile="bench", headless=True, _agent_path="bench")
        if not started.success:
            sys.exit(f"start failed: {started.error}")
        browser = veilor._browsers["bench"]
        await browser.navigate(PAGE, wait=0)
        page = browser._page
        check = await eval_skill.execute(script=SCRIPT, profile="bench", _agent_path="bench")
        assert check.output == "bench", check
        with urllib.request.urlopen(f"http://127.0.0.1:{browser._debug_port}/json/version") as answer:
            endpoint = json.load(answer)["webSocketDebuggerUrl"]
        methods = {
            "bare": (lambda: page._raw_call("Runtime.evaluate", {"expression": "document.title",
                                                                  "returnByValue": True}), False),
            "run_js": (lambda: page.run_js(SCRIPT), False),
            "evaluate": (lambda: browser.evaluate(SCRIPT), True),
            "skill": (lambda: eval_skill.execute(script=SCRIPT, profile="bench", _agent_path="bench"), True),
        }
        ours, theirs = [], []
        for _ in range(blocks):
            ours.append(await medians_in_turn(methods, ROUNDS))
            if puppeteer is not None:
                theirs.append(await asyncio.get_running_loop().run_in_executor(
                    None, puppeteer_figures, puppeteer, endpoint))
        veilor.close_stealth_browser("")
        pick = lambda runs: {k: statistics.median(r[k] for r in runs) for k in runs[0]}
        return pick(ours), pick(theirs) if theirs else None
    return asyncio.run(run())


def main():
    base = Path(tempfile.mkdtemp(prefix="veilor-bench-"))
    os.environ["CORVANE_BROWSER_PROFILES_DIR"] = str(base / "profiles")
    os.environ["CORVANE_DATA_DIR"] = str(base / "data")
    try:
        puppeteer, why_not = install_puppeteer(base)
        ours, theirs = script_figures(puppeteer)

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

        bare = ours["bare"]
        us = lambda s: f"{s * 1e6:8.1f} us"
        print(f"script '{SCRIPT}', median of {ROUNDS}")
        print(f"bare Runtime.evaluate on our socket : {us(bare)}")
        print(f"page.run_js                         : {us(ours['run_js'])}  {ours['run_js'] / bare:5.2f}x")
        print(f"StealthBrowser.evaluate             : {us(ours['evaluate'])}  {ours['evaluate'] / bare:5.2f}x")
        print(f"eval skill through execute          : {us(ours['skill'])}  {ours['skill'] / bare:5.2f}x"
              f" (target <= 1.15x)")
        if theirs is None:
            print(f"puppeteer-core comparison left out: {why_not}")
        else:
            print(f"puppeteer-core bare CDP evaluate    : {us(theirs['bare'])}")
            print(f"puppeteer-core page.evaluate        : {us(theirs['evaluate'])}  {theirs['evaluate'] / bare:5.2f}x ours,"
                  f" {theirs['evaluate'] / theirs['bare']:5.2f}x its own bare")
            print(f"skill vs puppeteer-core page.evaluate: {ours['skill'] / theirs['evaluate']:5.2f}x (target < 1)")
        print(f"cold start() to ready page          : {cold_s * 1e3:8.1f} ms (median of {STARTS})")
        print(f"Chromium by hand to first page      : {hand_s * 1e3:8.1f} ms")
        print(f"ratio cold start vs by hand         : {cold_s / hand_s:8.2f}x (target <= 1.2x)")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
