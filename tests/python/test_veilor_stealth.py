"""One story in every context: a page of ours asks the page itself, iframes of the same
origin, another origin and another site, a dedicated worker and a service worker who
they are (agent, platform, languages, hardware, WebGL, time zone, screen and window),
and each must answer as the page does, as an ordinary desktop Chrome on this machine
would, with no mark of headless or automation. Headless, and headed under Xvfb."""

import asyncio
import json
import os
import time

import pytest

import aiskills.veilor as veilor
from real_parts import CHROMIUM, XDisplay, browser_profiles
from stealth_page import CONTEXTS, ContextSites, consistency_findings
from host_calls import run

pytestmark = pytest.mark.skipif(not os.path.exists(CHROMIUM), reason="Debian's chromium is not installed")


@pytest.fixture(scope="module")
def sites():
    with ContextSites() as s:
        yield s


@pytest.fixture(scope="module")
def profiles(tmp_path_factory):
    with browser_profiles(tmp_path_factory.mktemp("profiles")) as base:
        yield base


def what_every_context_says(headless, url):
    async def ask():
        b = veilor.StealthBrowser(profile_name="headless" if headless else "headed", headless=headless)
        started = await b.start()
        assert started.success, started.error
        try:
            assert (await b.navigate(url, wait=0)).success
            deadline = time.monotonic() + 60
            while True:
                facts = json.loads((await b.evaluate("return JSON.stringify(window.__facts)")).output)
                if all(c in facts for c in CONTEXTS) or time.monotonic() > deadline:
                    return facts
                await asyncio.sleep(0.2)
        finally:
            await b.close()
    return run(ask())


def test_headless_tells_one_story(profiles, sites):
    facts = what_every_context_says(True, sites.url)
    print(json.dumps(facts, indent=1))
    assert consistency_findings(facts) == []
    assert facts["page"]["screen"][:2] == [1920, 1080]


def test_headed_under_xvfb_tells_the_same_story(profiles, sites):
    with XDisplay(size="1920x1080x24"):
        facts = what_every_context_says(False, sites.url)
    print(json.dumps(facts, indent=1))
    assert consistency_findings(facts) == []
