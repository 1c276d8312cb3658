"""Shared set-up for the Python tests: the stand-in host is on sys.path (see CTest)."""

import faulthandler
import logging
import os
import sys

import pytest

from core.agent_storage import AgentStorage

# Under the sanitizer build the runtime is preloaded into the interpreter; child
# programs (shells, browsers) must not inherit it.
# A child interpreter that loads our modules needs it back: see pychild.py.
if os.environ.get("CORVANE_SANITIZED") and "LD_PRELOAD" in os.environ:
    os.environ["CORVANE_SANITIZER_PRELOAD"] = os.environ.pop("LD_PRELOAD")


# A test that runs past its time prints every thread's Python stack and ends the run,
# so that a hang fails in minutes and says where it hangs.
TEST_TIMEOUT = float(os.environ.get("CORVANE_TEST_TIMEOUT") or 120)


_watchdog_out = None


def pytest_configure(config):
    # The terminal's stderr, not the capture's: the dump must be seen after the exit.
    global _watchdog_out
    capture = config.pluginmanager.getplugin("capturemanager")
    if capture is None:
        _watchdog_out = os.fdopen(os.dup(2), "w")
        return
    with capture.global_and_fixture_disabled():
        _watchdog_out = os.fdopen(os.dup(2), "w")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_protocol(item, nextitem):
    faulthandler.dump_traceback_later(TEST_TIMEOUT, exit=True, file=_watchdog_out)
    try:
        yield
    finally:
        faulthandler.cancel_dump_traceback_later()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    # ./corvane test installs everything the tests need, so a skip there means a
    # missing part of the machine: count it as a failure.
    if report.skipped and os.environ.get("CORVANE_NO_SKIP") and not hasattr(report, "wasxfail"):
        report.outcome = "failed"
        report.longrepr = f"skipped under CORVANE_NO_SKIP: {report.longrepr}"


@pytest.fixture
def log(request, caplog):
    """The messages of the test module's logger (its LOGGER), by level or all."""
    name = request.module.LOGGER
    caplog.set_level(logging.DEBUG, logger=name)

    def lines(level=None):
        return [r.getMessage() for r in caplog.records
                if r.name == name and (level is None or r.levelname == level)]
    lines.clear = caplog.clear
    return lines


@pytest.fixture
def storage(tmp_path, monkeypatch):
    """The stand-in AgentStorage over a data folder of the test's own (files on disk, so
    a new instance after a "restart" sees what the old one wrote)."""
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    return AgentStorage()
