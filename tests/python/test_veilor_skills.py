"""The twenty-two skills of aiskills.veilor as the host calls them: their declarations,
the session, page, wait and lock-status skills on stand-in browsers (the module's own
StealthBrowser with its launch and page replaced), and the site and profile skills on
the stand-in host's site registry and profile store in a scratch data folder."""

import asyncio
import json
import stat
import pathlib
import subprocess
import sys
import time

import pytest

import aiskills.veilor as veilor
from aiskills.base import Skill, SkillResult

from pychild import python_env
from veilor_fakes import clear_pool, make_fake_browser_class
from host_calls import run

FakeBrowser = make_fake_browser_class(veilor)

BROWSER_SKILLS = [
    "stealth-browser-start", "stealth-browser-navigate", "stealth-browser-click",
    "stealth-browser-fill", "stealth-browser-type", "stealth-browser-press-key",
    "stealth-browser-screenshot", "stealth-browser-eval", "stealth-browser-content",
    "stealth-browser-cookies", "stealth-browser-close", "stealth-browser-wait-manual",
    "stealth-browser-wait", "browser-wait-status",
]
SITE_AND_PROFILE_SKILLS = [
    "site-manage-list", "site-manage-show", "site-manage-add", "site-manage-remove",
    "site-manage-init", "browser-profile-list", "browser-profile-create", "browser-profile-delete",
]
PROFILE = ("profile", "string", False, "default")

# name -> [(parameter, type, required, default)], in declared order.
PARAMETERS = {
    "stealth-browser-start": [("profile", "string", False, "default"), ("headless", "boolean", False, False),
                              ("use_system_profile", "boolean", False, False)],
    "stealth-browser-navigate": [("url", "string", True, None), PROFILE],
    "stealth-browser-click": [("selector", "string", True, None), PROFILE],
    "stealth-browser-fill": [("selector", "string", True, None), ("value", "string", True, None),
                             ("clear", "boolean", False, True), PROFILE],
    "stealth-browser-type": [("text", "string", True, None), ("selector", "string", False, ""),
                             ("clear", "boolean", False, True), ("delay_ms", "integer", False, 0), PROFILE],
    "stealth-browser-press-key": [("key", "string", True, None), ("selector", "string", False, ""), PROFILE],
    "stealth-browser-screenshot": [("save_path", "string", False, ""), PROFILE],
    "stealth-browser-eval": [("script", "string", True, None), PROFILE],
    "stealth-browser-content": [PROFILE],
    "stealth-browser-cookies": [("action", "string", True, None), PROFILE],
    "stealth-browser-close": [("profile", "string", False, "")],
    "stealth-browser-wait-manual": [("reason", "string", False, "Validationcode"),
                                    ("timeout", "integer", False, 300), PROFILE],
    "stealth-browser-wait": [("selector", "string", True, None), ("timeout", "integer", False, 10), PROFILE],
    "browser-wait-status": [("profile", "string", False, ""), ("wait", "boolean", False, False),
                            ("wait_timeout", "integer", False, 120)],
    "site-manage-list": [("category", "string", False, "")],
    "site-manage-show": [("name", "string", True, None)],
    "site-manage-add": [("name", "string", True, None), ("display_name", "string", False, ""),
                        ("login_url", "string", False, ""), ("home_url", "string", False, ""),
                        ("category", "string", False, "custom")],
    "site-manage-remove": [("name", "string", True, None)],
    "site-manage-init": [],
    "browser-profile-list": [],
    "browser-profile-create": [("name", "string", True, None), ("display_name", "string", False, ""),
                               ("login_url", "string", False, "")],
    "browser-profile-delete": [("name", "string", True, None)],
}


def skill_classes():
    return [v for v in vars(veilor).values()
            if isinstance(v, type) and issubclass(v, Skill) and v is not Skill]


def skill(command):
    (cls,) = [c for c in skill_classes() if c.name == command]
    return cls()


def call(command, **kwargs):
    return run(skill(command).execute(**kwargs))


@pytest.fixture
def pool(monkeypatch):
    monkeypatch.setattr(veilor, "StealthBrowser", FakeBrowser)
    monkeypatch.setattr(veilor, "_stop_xvfb", lambda: None)
    FakeBrowser.created = []
    FakeBrowser.start_delay = 0.0
    FakeBrowser.start_result = None
    clear_pool(veilor)
    yield veilor
    clear_pool(veilor)


@pytest.fixture
def clock(monkeypatch):
    """A wall clock that stands still, so held-for seconds are exact."""
    now = 1_700_000_000.0
    monkeypatch.setattr(time, "time", lambda: now)
    return now


@pytest.fixture
def stores(tmp_path, monkeypatch):
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    monkeypatch.setenv("CORVANE_BROWSER_PROFILES_DIR", str(tmp_path / "profiles"))
    from core.browser_profile import get_browser_profile_manager
    from core.site_registry import get_site_registry
    return get_site_registry(), get_browser_profile_manager()


def held_by(pool, profile, agent, seconds_ago=0.0):
    """The profile's browser, started, with its usage lock held for `agent`."""
    async def take():
        b, err = await pool._acquire_browser_or_fail(profile, agent)
        assert err == ""
        return b

    browser = pool.get_stealth_browser(profile).make_started()
    run(take())
    browser._acquired_at = time.time() - seconds_ago
    return browser


# --- declarations -----------------------------------------------------------------------

def test_the_module_declares_its_twenty_two_skills_in_order():
    classes = skill_classes()
    assert [c.name for c in classes] == BROWSER_SKILLS + SITE_AND_PROFILE_SKILLS
    assert {c.category for c in classes} == {"veilor"}
    assert [c.name for c in classes if "dangerous" in vars(c)] == ["stealth-browser-start"]
    assert veilor.StealthBrowserStartSkill.dangerous is False
    for c in classes:
        assert c.__bases__ == (Skill,)
        declared = [(p.name, p.type, p.required, p.default) for p in c.parameters]
        assert declared == PARAMETERS[c.name], c.name
    (action,) = [p for p in veilor.StealthBrowserCookieSkill.parameters if p.name == "action"]
    assert action.enum == ["save", "load", "get", "clear"]
    assert veilor._BROWSER_IDLE_TIMEOUT == 1800


def test_the_module_loads_and_lists_its_skills_without_any_browser_or_display(tmp_path):
    """A child host with no programs on PATH (no Chromium, Firefox, Xvfb, pgrep) and no
    display: loading starts nothing and the skills are all there."""
    runner = pathlib.Path(__file__).resolve().parents[2] / "host" / "corvane_run.py"
    env = python_env(PATH=str(tmp_path / "empty"), CORVANE_DATA_DIR=str(tmp_path / "data"))
    env.pop("DISPLAY", None)
    listed = subprocess.run([sys.executable, str(runner), "--list"],
                            env=env, capture_output=True, text=True, timeout=120)
    assert listed.returncode == 0, listed.stderr
    names = {line.split()[0] for line in listed.stdout.splitlines() if line.endswith("aiskills.veilor")}
    assert names == set(BROWSER_SKILLS + SITE_AND_PROFILE_SKILLS)
    assert not (tmp_path / "data").exists()  # nothing was written at load


def test_missing_required_parameter_reaches_the_host(pool):
    with pytest.raises(TypeError, match="'url'"):
        call("stealth-browser-navigate", profile="shop")
    assert pool._browsers == {}  # nothing was taken


def test_extra_keywords_are_ignored(pool):
    pool.get_stealth_browser("default").make_started()
    result = call("stealth-browser-click", selector="#a", whatever=1, _agent_path="a", other="x")
    assert result.success, result


# --- start, navigate, close ---------------------------------------------------------------

def test_navigate_starts_a_browser_that_is_not_started_then_navigates(pool):
    result = call("stealth-browser-navigate", url="http://127.0.0.1/x", _agent_path="agents/a")
    assert result.success and result.data == {"holder": "agents/a"}
    (browser,) = FakeBrowser.created
    assert browser.starts == 1 and browser.calls == [("navigate", ("http://127.0.0.1/x",), {})]
    assert not browser.is_busy()


def test_a_failed_start_is_the_answer_and_nothing_is_navigated(pool):
    failure = SkillResult(success=False, error="Failed to start anti-detection browser: no Chrome")
    FakeBrowser.start_result = failure
    assert call("stealth-browser-navigate", url="http://x/") is failure
    (browser,) = FakeBrowser.created
    assert browser.calls == [] and not browser.is_busy()


def test_navigate_on_a_profile_another_agent_holds(pool, clock, monkeypatch):
    held_by(pool, "shop", "agents/a", seconds_ago=3.2)
    original = pool._acquire_browser_or_fail

    def short(profile_name="default", agent_path="", timeout=120.0, headless=False):
        return original(profile_name, agent_path, 0.1, headless)

    monkeypatch.setattr(pool, "_acquire_browser_or_fail", short)
    result = call("stealth-browser-navigate", url="http://x/", profile="shop", _agent_path="agents/b")
    assert result.success is False
    assert result.error.startswith("BrowserbyOccupied (profile=shop)，whenfrontUser/holder: agents/a，alreadyOccupied 3 seconds")
    assert pool._browsers["shop"]._current_user == "agents/a"


def test_start_on_a_running_browser_reports_it_without_starting(pool):
    browser = pool.get_stealth_browser("shop").make_started()
    result = call("stealth-browser-start", profile="shop", headless=True, _agent_path="agents/a")
    assert result.success
    assert result.message == "Anti-detection browser already running (Profile: shop)"
    assert result.data == {"profile": "shop", "headless": False, "reused": True}
    assert browser.starts == 0 and not browser.is_busy()


def test_start_on_the_system_profile_starts_its_own_entry(pool):
    result = call("stealth-browser-start", profile="shop", use_system_profile=True, headless=True)
    assert result.success, result
    plain, system = pool._browsers["shop"], pool._browsers["__system__:shop"]
    assert system.starts == 1 and system.created_with["use_system_profile"] is True
    assert plain.starts == 0 and not plain.is_busy()
    # The page skills reach the browser that runs on the system profile.
    assert call("stealth-browser-content", profile="shop").success
    assert system.calls == [("get_content", (), {})]


@pytest.mark.parametrize("given, attribute, holder", [
    ("agents/a", "agents/self", "agents/a"),
    ("", "agents/self", "agents/self"),
    ("", None, ""),
])
def test_start_holder_falls_back_to_the_skill_objects_agent_path(pool, monkeypatch, given, attribute,
                                                                 holder):
    seen = []

    async def start(self):
        seen.append(self._current_user)
        return SkillResult(success=True, message="started")

    monkeypatch.setattr(FakeBrowser, "start", start)
    s = skill("stealth-browser-start")
    if attribute is not None:
        s._current_agent_path = attribute
    assert run(s.execute(_agent_path=given)).success
    assert seen == [holder]


def test_close_without_profile_closes_every_browser(pool):
    assert call("stealth-browser-close").message == "BrowserClosed"
    a = pool.get_stealth_browser("a").make_started()
    held_by(pool, "b", "agents/x")  # held by another agent: closed all the same
    result = call("stealth-browser-close", _agent_path="agents/y")
    assert result.success and result.message == "BrowserClosed"
    assert pool._browsers == {} and a._started is False


def test_close_reports_the_vnc_desktop_of_the_system_entry(pool):
    pool.get_stealth_browser("shop").make_started()
    pool.get_stealth_browser("shop", use_system_profile=True).make_started()._vnc_used = True
    pool.get_stealth_browser("mail").make_started()
    result = call("stealth-browser-close", profile="shop")
    assert result.message == "VNC Mode: Browser session released，Firefox Keep running (VNC remote desktop needs it)"
    assert list(pool._browsers) == ["mail"]


# --- page family ------------------------------------------------------------------------------

@pytest.mark.parametrize("command, kwargs, expected", [
    ("stealth-browser-click", {"selector": "#go"}, ("click", ("#go",), {})),
    ("stealth-browser-fill", {"selector": "#q", "value": "v"}, ("fill", ("#q", "v"), {"clear": True})),
    ("stealth-browser-fill", {"selector": "#q", "value": "v", "clear": False},
     ("fill", ("#q", "v"), {"clear": False})),
    ("stealth-browser-type", {"text": "hi"},
     ("type_text", (), {"selector": "", "text": "hi", "clear": True, "delay_ms": 0})),
    ("stealth-browser-press-key", {"key": "Enter"}, ("press_key", (), {"key": "Enter", "selector": ""})),
    ("stealth-browser-screenshot", {}, ("screenshot", (), {"save_path": ""})),
    ("stealth-browser-eval", {"script": "1+1"}, ("evaluate", ("1+1",), {})),
    ("stealth-browser-content", {}, ("get_content", (), {})),
    ("stealth-browser-cookies", {"action": "save"}, ("save_cookies", (), {})),
    ("stealth-browser-cookies", {"action": "load"}, ("load_cookies", (), {})),
    ("stealth-browser-cookies", {"action": "get"}, ("get_cookies", (), {})),
    ("stealth-browser-cookies", {"action": "clear"}, ("clear_cookies", (), {})),
    ("stealth-browser-wait", {"selector": "#x"}, ("wait_for", ("#x",), {"timeout": 10.0})),
    ("stealth-browser-wait-manual", {"timeout": 7},
     ("wait_for_manual", (), {"reason": "Validationcode", "timeout": 7.0})),
])
def test_each_skill_calls_its_operation_for_the_agent_and_gives_the_browser_back(pool, command, kwargs,
                                                                                 expected):
    browser = pool.get_stealth_browser("shop").make_started()
    result = call(command, profile="shop", _agent_path="agents/a", **kwargs)
    assert result.success, result
    assert browser.calls == [expected]
    if "timeout" in expected[2]:
        assert type(browser.calls[0][2]["timeout"]) is float  # whole seconds become float
    if result.data:
        assert result.data == {"holder": "agents/a"}  # the operation ran under the agent's lock
    assert not browser.is_busy()


def test_page_skill_on_a_browser_never_started_launches_nothing(pool):
    result = call("stealth-browser-click", selector="#go")
    assert (result.success, result.error) == (False, "Browser not started")
    (browser,) = FakeBrowser.created
    assert browser.starts == 0 and not browser.is_busy()


def test_unknown_cookie_action_after_the_browser_was_taken(pool, monkeypatch):
    browser = pool.get_stealth_browser("default").make_started()
    seen = []
    original = pool.release_browser

    async def release(b, agent_path=""):
        seen.append(b.is_busy())
        await original(b, agent_path=agent_path)

    monkeypatch.setattr(pool, "release_browser", release)
    result = call("stealth-browser-cookies", action="Save")
    assert (result.success, result.error) == (False, "Unknown action: Save")
    assert seen == [True] and not browser.is_busy() and browser.calls == []


RAISED_BY_THE_OPERATION = [RuntimeError("page crashed"), KeyboardInterrupt(), SystemExit(2)]


@pytest.mark.parametrize("error", RAISED_BY_THE_OPERATION, ids=lambda e: type(e).__name__)
@pytest.mark.parametrize("command,operation,kwargs", [
    ("stealth-browser-eval", "evaluate", {"script": "1"}),
    ("stealth-browser-navigate", "navigate", {"url": "http://127.0.0.1/"}),
    ("stealth-browser-start", "start", {}),
    ("stealth-browser-wait", "wait_for", {"selector": "#a"}),
])
def test_an_error_of_the_operation_reaches_the_host_after_the_release(pool, monkeypatch, error, command,
                                                                       operation, kwargs):
    """Interrupts and exits pass like any error: as they are, after the browser went back."""
    browser = pool.get_stealth_browser("default")
    if operation != "start":
        browser.make_started()

    async def broken(self, *args, **kw):
        raise error

    monkeypatch.setattr(FakeBrowser, operation, broken)
    with pytest.raises(type(error)):
        call(command, _agent_path="agents/a", **kwargs)
    assert not browser.is_busy()


def test_a_cancelled_wait_is_cancelled_and_gives_the_browser_back(pool, monkeypatch):
    """Cancellation passes through the page operation and the skill like any await."""
    browser = pool.get_stealth_browser("default").make_started()
    monkeypatch.delattr(FakeBrowser, "wait_for_manual")  # the real operation, polling every 3 s

    async def scenario():
        task = asyncio.ensure_future(skill("stealth-browser-wait-manual").execute(_agent_path="agents/a"))
        await asyncio.sleep(0.2)
        assert browser.is_busy() and browser._current_user == "agents/a"
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task

    run(scenario())
    assert not browser.is_busy()


@pytest.mark.parametrize("error", RAISED_BY_THE_OPERATION, ids=lambda e: type(e).__name__)
def test_an_error_of_the_stores_reaches_the_host(stores, monkeypatch, error):
    registry, profiles = stores

    def broken(*args, **kwargs):
        raise error

    monkeypatch.setattr(type(registry), "add_site", broken)
    monkeypatch.setattr(type(profiles), "list_profiles", broken)
    with pytest.raises(type(error)):
        call("site-manage-add", name="shop")
    with pytest.raises(type(error)):
        call("browser-profile-list")


# --- lock status ------------------------------------------------------------------------------

def test_wait_status_lists_the_pool(pool, clock):
    empty = call("browser-wait-status", profile="x", wait=True)
    assert (empty.success, empty.message, empty.output) == (
        True, "whenfrontnohasactive'sBrowserInstance", "whenfrontnohasactive'sBrowserInstance")

    pool.get_stealth_browser("default")
    pool.get_stealth_browser("default", use_system_profile=True).make_started()
    pool.get_stealth_browser("mydefault").make_started()
    pool.get_stealth_browser("mail").make_started()
    held_by(pool, "mail", "agents/m", seconds_ago=59.9)
    busy_unstarted = pool.get_stealth_browser("shop")
    run(busy_unstarted.acquire(agent_path="agents/s"))

    result = call("browser-wait-status")
    assert (result.success, result.message) == (True, "hasBrowserbyOccupied")
    assert result.output == ("- default: WeiStart\n- default: Idle\n- mydefault: Idle\n"
                             "- mail: byOccupied (User/holder: agents/m, alreadyOccupied 59 seconds)\n"
                             "- shop: WeiStart")

    only = call("browser-wait-status", profile="default", wait=True)
    assert (only.message, only.output) == ("thehasBrowserIdle",
                                          "- default: WeiStart\n- default: Idle\n- mydefault: Idle")
    missing = call("browser-wait-status", profile="nothing")
    assert missing.message == missing.output == "nohasFound profile 'nothing' 'sBrowserInstance"


def test_wait_status_waits_for_the_holder_to_let_go(pool):
    browser = held_by(pool, "mail", "agents/m")

    async def scenario():
        async def holder_finishes():
            await asyncio.sleep(0.1)
            await pool.release_browser(browser, agent_path="agents/m")

        task = asyncio.create_task(holder_finishes())
        result = await skill("browser-wait-status").execute(wait=True, _agent_path="agents/w")
        await task
        return result

    result = run(scenario())
    assert (result.success, result.message) == (True, "BrowseralreadyIdle")
    assert result.output.endswith("\n\n1stinWaitBrowserIdle (mostlong 120 seconds)...\n"
                                  "BrowseralreadyIdle! (profile=mail)")
    assert not browser.is_busy()


def test_wait_status_times_out(pool):
    browser = held_by(pool, "mail", "agents/m")
    result = call("browser-wait-status", wait=True, wait_timeout=0, _agent_path="agents/w")
    assert (result.success, result.error) == (False, "WaitBrowserIdleTimeout (0 seconds)")
    assert result.output.endswith("1stinWaitBrowserIdle (mostlong 0 seconds)...\n"
                                  "Wait timeout (0 seconds)，BrowserStill occupied")
    assert browser._current_user == "agents/m"


def test_wait_status_when_the_busy_browser_left_the_pool(pool, monkeypatch):
    held_by(pool, "mail", "agents/m")
    snapshot = pool.get_all_browser_lock_status()
    pool.close_stealth_browser("mail")
    monkeypatch.setattr(pool, "get_all_browser_lock_status", lambda: snapshot)
    result = call("browser-wait-status", wait=True)
    assert (result.success, result.message) == (True, "hasBrowserbyOccupied")
    assert result.output.endswith("\n\n1stinWaitBrowserIdle (mostlong 120 seconds)...")


# --- site registry -----------------------------------------------------------------------------

def test_site_list_and_show(stores):
    registry, _ = stores
    everything = call("site-manage-list")
    sites = registry.list_sites()
    assert everything.message == f"total {len(sites)} website(s)"
    assert everything.data["sites"] == sites and "sites" not in everything.data["summary"]
    assert everything.data["summary"]["total"] == len(sites)
    assert json.loads(everything.output) == sites

    none = call("site-manage-list", category="nothing")
    assert none.message == "total 0 website(s) (Category: nothing)"
    assert none.data["sites"] == [] and none.output == "[]"

    shown = call("site-manage-show", name="github")
    assert shown.message == "Website: GitHub" and shown.data["name"] == "github"
    assert json.loads(shown.output) == shown.data
    missing = call("site-manage-show", name="nope")
    assert (missing.success, missing.error, missing.output) == (False, "WebsiteDoes not exist: nope", "")


def test_site_add_remove_and_init(stores):
    registry, profiles = stores
    added = call("site-manage-add", name="my_site", _agent_path="agents/a")
    assert (added.success, added.message) == (True, "alreadyaddWebsite: my_site")
    assert {k: added.data[k] for k in ("display_name", "login_url", "home_url", "category")} == {
        "display_name": "my_site", "login_url": "", "home_url": "", "category": "custom"}
    assert registry.get_site("my_site")["display_name"] == "my_site"

    refused = call("site-manage-add", name="Bad Name!")
    assert refused.success is False and refused.error.startswith("Invalid website name: ")

    builtin = call("site-manage-remove", name="github")
    assert builtin.error == "Deletion failed: github（Built-in websites cannot be deleted, or website does not exist)"
    assert call("site-manage-remove", name="my_site").message == "DeletedWebsite: my_site"

    initialised = call("site-manage-init")
    count = len(registry.list_sites())
    assert initialised.message == f"alreadyInitialization {count} website profile(s)"
    assert initialised.data["count"] == count == len(initialised.data["initialized"])
    again = call("site-manage-init")
    assert again.message == "alreadyInitialization 0 website profile(s)" and again.data == {
        "initialized": [], "count": 0}


# --- browser profiles ------------------------------------------------------------------------

def test_profile_list_create_and_delete(stores, monkeypatch):
    _, profiles = stores
    monkeypatch.setattr(type(profiles), "get_preset_names", lambda self: ["github", "GitHub", "shop"])
    created = call("browser-profile-create", name="github")
    assert (created.success, created.message) == (True, "Profile created: github")
    assert created.data == profiles.get_profile("github").to_dict()

    monkeypatch.setattr(type(profiles), "get_total_size_mb", lambda self: 12.3456)
    listed = call("browser-profile-list", unknown=1)
    assert listed.message == "total 1 profile(s)"
    assert list(listed.data) == ["profiles", "available_presets", "uninitialized_presets", "total_size_mb"]
    assert listed.data["uninitialized_presets"] == ["GitHub", "shop"]
    assert listed.data["total_size_mb"] == 12.35
    assert json.loads(listed.output) == listed.data

    assert call("browser-profile-delete", name="github").message == "Profile deleted: github"
    missing = call("browser-profile-delete", name="github")
    assert (missing.success, missing.error) == (False, "Deletion failed: github")


def test_profile_folders_made_by_skills_are_private(stores, tmp_path):
    registry, profiles = stores
    mode = lambda p: stat.S_IMODE(p.stat().st_mode)
    assert call("browser-profile-create", name="shop").success
    assert call("site-manage-init").data["count"] > 0
    folders = [profiles.get_profile(site["name"]).profile_dir for site in registry.list_sites()]
    assert [mode(p) for p in [profiles.base_dir, profiles.get_profile("shop").profile_dir, *folders]] \
        == [0o700] * (2 + len(folders))


def test_a_link_at_a_profile_folder_is_refused(stores, tmp_path):
    _, profiles = stores
    outside = tmp_path / "outside"
    outside.mkdir()
    profiles.base_dir.mkdir(parents=True)
    (profiles.base_dir / "shop").symlink_to(outside, target_is_directory=True)
    with pytest.raises(OSError) as raised:
        call("browser-profile-create", name="shop")
    assert str(raised.value) == f"[Errno 40] Too many levels of symbolic links: '{profiles.base_dir}/shop'"
    assert list(outside.iterdir()) == []


def test_profile_list_of_an_empty_store(stores):
    listed = call("browser-profile-list")
    assert listed.message == "total 0 profile(s)"
    assert listed.data["profiles"] == [] and listed.data["total_size_mb"] == 0.0
