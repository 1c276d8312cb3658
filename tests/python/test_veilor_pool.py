"""The browser pool of aiskills.veilor as the host and the skills use it: lookup and
replacement, lending under usage locks, the occupied message, lock status, idle
clean-up and closing. Browsers are instances of the module's own StealthBrowser
class whose start, page and driver are stand-ins, so no Chrome runs here."""

import asyncio
import logging
import time

import pytest

import aiskills.veilor as veilor

from controlled_clock import Clock
from veilor_fakes import FakeDriver, clear_pool, make_fake_browser_class
from host_calls import run

OCCUPIED_TAIL = "。pleaseSlightlyafteragainTry，oruseuse browser_wait_status ToolViewBrowserStatus。"
FakeBrowser = make_fake_browser_class(veilor)


@pytest.fixture
def pool(monkeypatch):
    monkeypatch.setattr(veilor, "StealthBrowser", FakeBrowser)
    stops = []
    monkeypatch.setattr(veilor, "_stop_xvfb", lambda: stops.append(1))
    FakeBrowser.created = []
    FakeBrowser.start_delay = 0.0
    FakeBrowser.start_result = None
    clear_pool(veilor)
    monkeypatch.setattr(veilor, "stops", stops, raising=False)
    yield veilor
    clear_pool(veilor)


@pytest.fixture
def clock(monkeypatch):
    c = Clock(1_700_000_000.0)
    monkeypatch.setattr(time, "time", c)
    return c


def started(pool, key="default", system=False):
    return pool.get_stealth_browser(key, use_system_profile=system).make_started()


# --- lookup, reuse and replacement ----------------------------------------------------

def test_first_get_registers_a_new_browser_and_its_last_use(pool):
    before = time.time()
    b = pool.get_stealth_browser("shop", headless=True)
    assert pool._browsers == {"shop": b}
    assert b.created_with == {"profile_name": "shop", "headless": True, "use_system_profile": False}
    assert b._started is False
    assert before <= pool._browser_last_used["shop"] <= time.time()


def test_unstarted_free_browser_is_replaced_and_logged(pool, caplog):
    first = pool.get_stealth_browser("shop")
    with caplog.at_level(logging.INFO, logger="corvane.skills.veilor"):
        second = pool.get_stealth_browser("shop")
    assert second is not first
    assert pool._browsers["shop"] is second
    assert "BrowserInstanceinvalidate (profile=shop)，1stinre-Build..." in caplog.messages


def test_started_live_browser_is_reused_with_its_settings_and_touched(pool):
    b = started(pool, "shop")
    pool._browser_last_used["shop"] = 1.0
    again = pool.get_stealth_browser("shop", headless=True)
    assert again is b and b._headless is False
    assert pool._browser_last_used["shop"] > 1.0


def test_dead_page_is_replaced_even_when_quit_raises(pool):
    b = started(pool, "shop")
    b._page.alive = False
    b._browser = FakeDriver(fail=True)
    pool.get_stealth_browser("other")
    new = pool.get_stealth_browser("shop")
    assert new is not b and b._browser.quits == 1
    assert list(pool._browsers) == ["other", "shop"]  # a replaced entry moves to the end
    assert b._started is True  # nothing else of the old browser changes


def test_system_profile_has_its_own_entry(pool):
    plain = pool.get_stealth_browser("shop")
    system = pool.get_stealth_browser("shop", use_system_profile=True)
    assert list(pool._browsers) == ["shop", "__system__:shop"]
    assert system is not plain and system.created_with["use_system_profile"] is True
    assert system.profile_name == "shop"


def test_browser_being_started_by_its_holder_is_not_replaced(pool):
    """Two agents navigate one profile at once: one Chrome, started once, used by both."""
    FakeBrowser.start_delay = 0.2
    skill = pool.StealthBrowserNavigateSkill()

    async def both():
        return await asyncio.gather(skill.execute(url="http://a/", _agent_path="agents/a"),
                                    skill.execute(url="http://b/", _agent_path="agents/b"))

    first, second = run(both())
    assert first.success and second.success, (first, second)
    assert len(FakeBrowser.created) == 1
    browser = FakeBrowser.created[0]
    assert browser.starts == 1
    assert [c[1][0] for c in browser.calls] == ["http://a/", "http://b/"]
    assert not browser.is_busy()


# --- lending --------------------------------------------------------------------------

def test_second_agent_times_out_with_the_occupied_message(pool, clock):
    async def scenario():
        b, err = await pool._acquire_browser_or_fail("shop", "agents/a")
        assert err == "" and b._current_user == "agents/a"
        b._acquired_at = clock.now - 59.9
        t0 = time.monotonic()
        none, msg = await pool._acquire_browser_or_fail("shop", "agents/b", timeout=0.2)
        return b, none, msg, time.monotonic() - t0

    b, none, msg, waited = run(scenario())
    assert none is None and waited >= 0.15  # it did wait for the holder
    assert msg == ("BrowserbyOccupied (profile=shop)，whenfrontUser/holder: agents/a，alreadyOccupied 59 seconds"
                   + OCCUPIED_TAIL)
    assert b._current_user == "agents/a" and b.is_busy()  # the holder keeps it


def test_two_agent_paths_contend_for_one_profile(pool):
    """The second agent's skill waits while the first holds the browser, then gets it."""
    browser = started(pool, "shop")
    order = []

    async def scenario():
        b, _ = await pool._acquire_browser_or_fail("shop", "agents/a")
        waiter = asyncio.create_task(pool._acquire_browser_or_fail("shop", "agents/b", timeout=30))
        await asyncio.sleep(0.05)
        order.append(("waiting", waiter.done(), b._current_user))
        await pool.release_browser(b, agent_path="agents/a")
        got, err = await waiter
        order.append(("got", got is b, err, b._current_user))
        await pool.release_browser(got, agent_path="agents/b")

    run(scenario())
    assert order == [("waiting", False, "agents/a"), ("got", True, "", "agents/b")]
    assert not browser.is_busy()


@pytest.mark.parametrize("holder, acquired_at, middle", [
    ("", 0.0, "Unknown"),
    (None, 0.0, "Unknown"),
    ("agents/a", 0.0, "agents/a"),
])
def test_occupied_message_without_holder_or_time(pool, holder, acquired_at, middle):
    async def scenario():
        b, _ = await pool._acquire_browser_or_fail("shop", "agents/a")
        b._current_user = holder
        b._acquired_at = acquired_at
        return await pool._acquire_browser_or_fail("shop", "agents/b", timeout=0.05)

    none, msg = run(scenario())
    assert msg == f"BrowserbyOccupied (profile=shop)，whenfrontUser/holder: {middle}" + OCCUPIED_TAIL


def test_same_agent_gets_the_browser_again_at_once_and_one_release_frees_it(pool):
    async def scenario():
        b, _ = await pool._acquire_browser_or_fail("shop", "agents/a")
        again, err = await pool._acquire_browser_or_fail("shop", "agents/a", timeout=0)
        assert again is b and err == ""
        await pool.release_browser(b, agent_path="agents/a")
        return b

    b = run(scenario())
    assert not b.is_busy() and b._current_user is None and b._acquired_at == 0.0


def test_acquire_browser_for_the_host(pool):
    async def scenario():
        b = await pool.acquire_browser("shop", "host/a")
        other = await pool.acquire_browser("shop", "host/b", 0.05)
        await pool.release_browser(b, "host/a")
        await pool.release_browser(None)
        await pool.release_browser(b)  # free already: nothing happens
        return b, other

    b, other = run(scenario())
    assert b is pool._browsers["shop"] and other is None and not b.is_busy()


def test_lock_status_lists_every_entry_in_order(pool):
    assert pool.get_all_browser_lock_status() == []

    async def scenario():
        pool.get_stealth_browser("b")
        a, _ = await pool._acquire_browser_or_fail("a", "agents/x")
        return a

    held = run(scenario())
    status = pool.get_all_browser_lock_status()
    assert [s["cache_key"] for s in status] == ["b", "a"]
    assert status[1]["acquired_at"] == held._acquired_at > 0
    assert status[1]["busy"] is True and status[1]["current_user"] == "agents/x"
    assert status[1]["profile"] == "a" and status[0]["busy"] is False


def test_usage_lock_table(pool):
    one = pool._get_browser_usage_lock("shop")
    assert pool._get_browser_usage_lock("shop") is one
    assert pool._get_browser_usage_lock("mail") is not one
    assert isinstance(one, asyncio.Lock)


def test_system_profile_browser_is_reached_by_the_page_skills(pool):
    system = started(pool, "shop", system=True)
    result = run(pool.StealthBrowserClickSkill().execute(selector="#go", profile="shop", _agent_path="a"))
    assert result.success, result
    assert system.calls == [("click", ("#go",), {})]
    assert "shop" not in pool._browsers  # no plain browser was made for it


# --- idle clean-up ----------------------------------------------------------------------

def test_idle_cleanup(pool, clock, caplog):
    for key in ("old", "edge", "__system__:old"):
        pool.get_stealth_browser(key)
    pool._browser_last_used["old"] = clock.now - 1900
    pool._browser_last_used["edge"] = clock.now - 1800  # exactly the limit: stays
    pool._browser_last_used["__system__:old"] = clock.now - 1800.5
    pool._browser_last_used["gone"] = clock.now - 5000  # a time without a browser stays
    old = pool._browsers["old"]
    old.make_started()
    driver = old._browser
    with caplog.at_level(logging.INFO, logger="corvane.skills.veilor"):
        assert pool.cleanup_idle_browsers() == 2
    assert list(pool._browsers) == ["edge"]
    assert "gone" in pool._browser_last_used and "old" not in pool._browser_last_used
    assert driver.quits == 1
    assert (old._started, old._debug_port, old._browser, old._page) == (False, 0, None, None)
    assert "BrowserIdleCleanup: Close 2 timeout instance(s) (['old', '__system__:old'])" in caplog.messages

    caplog.clear()
    with caplog.at_level(logging.INFO, logger="corvane.skills.veilor"):
        assert pool.cleanup_idle_browsers(0) == 0
        assert pool.cleanup_idle_browsers(1799.5) == 1
    assert caplog.messages == ["BrowserIdleCleanup: Close 1 timeout instance(s) (['edge'])"]


def test_idle_cleanup_with_a_negative_limit_drops_everything(pool, clock):
    for key in ("a", "b"):
        pool.get_stealth_browser(key)
    assert pool.cleanup_idle_browsers(-1) == 2 and pool._browsers == {}


def test_idle_cleanup_skips_a_held_browser_and_counts_the_holding_time(pool, clock):
    async def scenario():
        b, _ = await pool._acquire_browser_or_fail("shop", "agents/a")
        clock.now += 4000  # an agent works with it for over an hour
        held = pool.cleanup_idle_browsers()
        await pool.release_browser(b, agent_path="agents/a")
        clock.now += 1000
        after_release = pool.cleanup_idle_browsers()
        clock.now += 801
        return held, after_release, pool.cleanup_idle_browsers()

    assert run(scenario()) == (0, 0, 1)
    assert pool._browsers == {}


# --- closing ------------------------------------------------------------------------------

def test_close_one_profile_drops_its_two_keys_only(pool):
    plain = started(pool, "shop")
    system = started(pool, "shop", system=True)
    for key in ("shopping", "mail"):
        pool.get_stealth_browser(key)
    pool._get_browser_usage_lock("shop")
    pool.close_stealth_browser("shop")
    assert list(pool._browsers) == ["shopping", "mail"]
    assert "shop" not in pool._browser_last_used and "shop" not in pool._browser_usage_locks
    for b in (plain, system):
        assert (b._started, b._debug_port, b._browser, b._page) == (False, 0, None, None)
    assert pool.stops == [1]
    pool.close_stealth_browser("nothing")  # no key matched: the display is still let go
    assert pool.stops == [1, 1] and list(pool._browsers) == ["shopping", "mail"]


def test_close_keeps_the_display_while_a_browser_runs_on_vnc(pool):
    started(pool, "mail")._vnc_used = True
    started(pool, "shop")
    pool.close_stealth_browser("shop")
    pool.close_stealth_browser("nothing")
    assert pool.stops == []


def test_close_all_detaches_every_browser(pool):
    a = started(pool, "a")
    b = started(pool, "b", system=True)
    b._browser = FakeDriver(fail=True)
    driver = a._browser
    pool._get_browser_usage_lock("a")
    run(pool.close_stealth_browser_async())
    assert pool._browsers == {} and pool._browser_last_used == {} and pool._browser_usage_locks == {}
    assert driver.quits == 1
    for x in (a, b):
        assert (x._started, x._debug_port, x._browser, x._page) == (False, 0, None, None)
    assert pool.stops == [1]


def test_browser_dropped_while_held(pool):
    async def scenario():
        b, _ = await pool._acquire_browser_or_fail("shop", "agents/a")
        pool.close_stealth_browser("shop")
        new = pool.get_stealth_browser("shop")
        await pool.release_browser(b, "agents/a")
        return b, new

    b, new = run(scenario())
    assert new is not b and not b.is_busy() and not new.is_busy()
    assert "shop" in pool._browsers and pool._browsers["shop"] is new
