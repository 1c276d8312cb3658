"""Stand-in browsers for the tests of the aiskills.veilor pool and skills, and the
real pool as the tests of real browsers set it up.

`FakeBrowser` is the module's own StealthBrowser with its launch, page and driver
replaced by recorders, so the pool's lending rules run on the real class without any
Chrome. `install_contract_double` gives the skill contract test a browser that never
launches anything."""

import asyncio
import sys

from aiskills.base import SkillResult


class FakePage:
    def __init__(self, url="http://127.0.0.1/"):
        self.alive = True
        self._url = url

    @property
    def url(self):
        if not self.alive:
            raise RuntimeError("target closed")
        return self._url


class FakeDriver:
    def __init__(self, fail=False):
        self.quits = 0
        self.fail = fail

    def quit(self):
        self.quits += 1
        if self.fail:
            raise RuntimeError("driver gone")


def make_fake_browser_class(veilor):
    class FakeBrowser(veilor.StealthBrowser):
        """The real class with its launch and page operations replaced by recorders."""

        created = []
        start_delay = 0.0
        start_result = None  # a SkillResult to answer instead of starting

        def __init__(self, **kwargs):
            super().__init__(**kwargs)
            self.created_with = kwargs
            self.calls = []
            self.starts = 0
            type(self).created.append(self)

        def _ensure_page(self):
            if not self._started or self._page is None:
                return False
            try:
                self._page.url
                return True
            except Exception:
                return False

        def make_started(self):
            self._started = True
            self._page = FakePage()
            self._browser = FakeDriver()
            return self

        async def start(self):
            self.starts += 1
            if type(self).start_delay:
                await asyncio.sleep(type(self).start_delay)
            if type(self).start_result is not None:
                return type(self).start_result
            self.make_started()
            return SkillResult(success=True,
                               message=f"Anti-detection browser started (Profile: {self.profile_name})")

        def _record(self, name, *args, **kwargs):
            self.calls.append((name, args, kwargs))
            if not self._ensure_page():
                return SkillResult(success=False, error="Browser not started")
            return SkillResult(success=True, message=f"{name} done",
                               data={"holder": self._current_user})

        async def navigate(self, *args, **kwargs):
            return self._record("navigate", *args, **kwargs)

        async def click(self, *args, **kwargs):
            return self._record("click", *args, **kwargs)

        async def fill(self, *args, **kwargs):
            return self._record("fill", *args, **kwargs)

        async def type_text(self, *args, **kwargs):
            return self._record("type_text", *args, **kwargs)

        async def press_key(self, *args, **kwargs):
            return self._record("press_key", *args, **kwargs)

        async def screenshot(self, *args, **kwargs):
            return self._record("screenshot", *args, **kwargs)

        async def evaluate(self, *args, **kwargs):
            return self._record("evaluate", *args, **kwargs)

        async def get_content(self, *args, **kwargs):
            return self._record("get_content", *args, **kwargs)

        async def get_cookies(self, *args, **kwargs):
            return self._record("get_cookies", *args, **kwargs)

        async def save_cookies(self, *args, **kwargs):
            return self._record("save_cookies", *args, **kwargs)

        async def load_cookies(self, *args, **kwargs):
            return self._record("load_cookies", *args, **kwargs)

        async def clear_cookies(self, *args, **kwargs):
            return self._record("clear_cookies", *args, **kwargs)

        async def wait_for(self, *args, **kwargs):
            return self._record("wait_for", *args, **kwargs)

        async def wait_for_manual(self, *args, **kwargs):
            self.calls.append(("wait_for_manual", args, kwargs))
            return SkillResult(success=True, message="manual done")

    return FakeBrowser


def clear_pool(veilor):
    for table in (veilor._browsers, veilor._browser_last_used, veilor._browser_usage_locks):
        table.clear()


def real_pool(veilor, tmp_path, monkeypatch):
    """For fixtures (yield from it): the module's pool emptied, the host's profile store
    and data folder in `tmp_path`; afterwards every browser the test left is closed."""
    from real_parts import kill_browsers_under

    folder = tmp_path / "profiles"
    monkeypatch.setenv("CORVANE_BROWSER_PROFILES_DIR", str(folder))
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    clear_pool(veilor)
    yield folder
    veilor.close_stealth_browser("")  # whatever a failed run left behind
    kill_browsers_under(folder)


async def run_skill(veilor, command, agent, **kwargs):
    """The skill of that command name run as the host runs it, for `agent`."""
    (cls,) = [c for c in vars(veilor).values() if getattr(c, "name", None) == command]
    return await cls().execute(_agent_path=agent, **kwargs)


def install_contract_double(monkeypatch):
    """For the skill contract test: browsers of aiskills.veilor (when it is loaded) never
    launch or wait for a person; every other operation is the real one on a browser that
    was never started."""
    veilor = sys.modules.get("aiskills.veilor")
    if veilor is None:
        return

    class ContractBrowser(veilor.StealthBrowser):
        async def start(self):
            return SkillResult(success=False, error="no browser is launched in this test")

        async def wait_for_manual(self, reason="Validationcode", timeout=300.0):
            return SkillResult(success=False, error="no person waits in this test")

    clear_pool(veilor)
    monkeypatch.setattr(veilor, "StealthBrowser", ContractBrowser)
    monkeypatch.setattr(veilor, "_stop_xvfb", lambda: None)
