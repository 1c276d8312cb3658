"""core.tickloom's runs as the host sees them: the scan over the stand-in AgentStorage,
timed runs posted onto a real host loop on another thread (results, failures, time-outs,
cancellation, a loop that goes away), the whole timer with a controlled clock and a
short wake interval, and a process that exits with the timer still running."""

import asyncio
import subprocess
import sys
import textwrap
import time
from datetime import datetime

import pytest

from core import tickloom
from core.agent_storage import AgentStorage
from core.tickloom import TickloomScheduler
from core.workflow_engine import WorkflowEngine
from pychild import python_env
# The shared set-up of the timer's tests: fixtures and helpers.
from test_tickloom import (AGENT, FRIDAY, LOGGER, clock, due, host_loop, on_thread, runs,  # noqa: F401
                           store, timer, wait_until)


# --- the scan --------------------------------------------------------------------------

class FlakyStorage(AgentStorage):
    """The stand-in store with one agent whose workflow list cannot be read."""

    def workflow_list(self, agent_path):
        if agent_path == "broken":
            raise OSError("disk on fire")
        return super().workflow_list(agent_path)


def test_scan_examines_every_agent_and_skips_what_it_cannot_run(storage, clock, host_loop,
                                                                 runs, log):
    s = TickloomScheduler()
    s.set_storage(FlakyStorage())
    s.set_main_loop(host_loop)
    clock.now = FRIDAY.replace(hour=10)
    store(storage, {"id": "x"}, agent="broken")
    store(storage,
          {"name": "no id", "schedule": "daily:09:00"},
          {"id": "off", "enabled": False, "schedule": "daily:09:00"},
          {"id": "blank", "schedule": ""},
          {"id": "never", "schedule": "hourly:09:00"},
          {"id": "bad-time", "schedule": "daily:25:00"},
          {"id": "by-id", "workflow_id": "", "schedule": "daily:09:00"},
          {"id": "old-id", "workflow_id": "wf-9", "schedule": "daily:09:00", "name": "Nine"},
          agent="team/zed")
    on_thread(s._check_all_workflows)
    assert runs.ids() == ["by-id", "wf-9"]
    assert log("ERROR") == ["Error checking workflow timers for agent [broken]: disk on fire"]
    assert "Workflow timer check: found 2 agents" in log("DEBUG")
    assert "Workflow timer check: Agent team/zed has 7 workflows" in log("DEBUG")
    assert ("Workflow [wf-9] schedule=daily:09:00 -> mode=daily, time=09:00, interval=0s"
            in log("DEBUG"))
    assert ("Workflow timer triggered: [wf-9] Nine, mode=daily, time=09:00, current_time=10:00:00"
            in log("INFO"))
    assert s._executing == {}
    on_thread(s._check_all_workflows)  # the same day: nothing again
    assert runs.ids() == ["by-id", "wf-9"]


# --- timed runs ------------------------------------------------------------------------

def test_a_run_on_the_host_loop_records_its_result(timer, storage, clock, host_loop, runs, log):
    registry, executor, llm = object(), object(), object()
    timer.set_runtime_components(registry, executor, llm)
    timer.set_main_loop(host_loop)
    clock.now = FRIDAY.replace(hour=9, minute=0, second=5)
    store(storage, {"id": "r1", "name": "Report", "schedule": "daily:09:00", "run_count": 4})

    on_thread(timer._check_all_workflows)
    (call,) = runs.calls
    assert call["loop"] is host_loop and call["thread"] == "host-loop"
    assert call["variables"] == {"_trigger_source": "timer"}
    assert (call["agent_path"], call["workflow_id"]) == (AGENT, "r1")
    assert (call["skill_registry"], call["executor"], call["llm_client"]) == (registry, executor, llm)
    record = storage.workflow_load(AGENT, "r1")
    assert (record["last_status"], record["run_count"]) == ("completed", 5)
    assert record["last_run_at"] == "2024-03-01T09:00:05"
    assert "last_error" not in record
    assert "Workflow timer execution completed: [r1] Report, result: Success" in log("INFO")


@pytest.mark.parametrize("answer, shown", [
    ({}, "Failed(unknown)"),
    ({"status": "failed"}, "Failed(failed)"),
    ({"status": 3}, "Failed(3)"),
])
def test_a_run_that_does_not_complete_counts_as_failed(timer, storage, clock, runs, log,
                                                       answer, shown):
    runs.answer = answer
    clock.now = datetime(2024, 3, 1, 9, 0, 0, 123456)
    store(storage, {"id": "r1", "schedule": "daily:09:00"})
    asyncio.run(timer._async_execute_workflow(AGENT, "r1", {"id": "r1"}))
    record = storage.workflow_load(AGENT, "r1")
    assert (record["last_status"], record["run_count"]) == ("failed", 1)
    assert record["last_run_at"] == "2024-03-01T09:00:00.123456"
    assert f"Workflow timer execution completed: [r1] , result: {shown}" in log("INFO")


@pytest.mark.parametrize("answer, error", [
    (RuntimeError("x" * 800), "x" * 500),
    ([("status", "completed")], "'list' object has no attribute 'get'"),
    (RuntimeError(""), ""),
])
def test_a_failing_run_records_its_error_and_releases_the_workflow(timer, storage, clock, runs,
                                                                   log, answer, error):
    runs.answer = answer
    clock.now = FRIDAY.replace(hour=10)
    wf = {"id": "tick", "schedule": "interval::600", "run_count": 2}
    store(storage, wf)
    assert due(timer, wf) is True
    clock.advance(seconds=42)
    asyncio.run(timer._async_execute_workflow(AGENT, "tick", wf))
    record = storage.workflow_load(AGENT, "tick")
    assert (record["last_status"], record["last_error"]) == ("error", error)
    assert record["run_count"] == 2 and record["last_run_at"] == "2024-03-01T10:00:42"
    entry = timer._workflow_cache[f"{AGENT}:tick"]
    assert entry["interval_executing"] is False and entry["last_exec_time"] == clock.now
    assert log("ERROR")[0].startswith("Error executing workflow [tick]: ")


def test_without_storage_a_run_still_releases_its_workflow(clock, runs):
    s = TickloomScheduler()
    s.set_engine(WorkflowEngine())
    s._workflow_cache["a:w"] = {"interval_executing": True}
    clock.now = FRIDAY.replace(hour=11)
    asyncio.run(s._async_execute_workflow("a", "w", {}))
    assert s._workflow_cache["a:w"] == {"interval_executing": False, "last_exec_time": clock.now}
    assert isinstance(s._engine, WorkflowEngine) and len(runs.calls) == 1


def test_a_slow_run_outlives_the_wait_and_records_itself(timer, storage, clock, host_loop, runs,
                                                         log):
    tickloom._set_timing(wake_interval=60, run_timeout=0.2)
    timer.set_main_loop(host_loop)
    clock.now = FRIDAY.replace(hour=10)
    wf = {"id": "slow", "schedule": "interval::600"}
    store(storage, wf)
    runs.release.clear()
    on_thread(timer._check_all_workflows)  # returns after the wait, the run goes on
    assert log("ERROR") == ["Workflow [slow] execution error: "]
    assert timer._executing == {}
    clock.advance(minutes=20)
    assert due(timer, wf) is False  # still running
    assert runs.active == 1

    runs.release.set()
    wait_until(lambda: storage.workflow_load(AGENT, "slow").get("last_status") == "completed")
    entry = timer._workflow_cache[f"{AGENT}:slow"]
    wait_until(lambda: entry["interval_executing"] is False)
    assert entry["last_exec_time"] == clock.now
    on_thread(timer._check_all_workflows)
    assert timer._pending_runs == []


def test_a_cancelled_run_releases_its_interval_mark(timer, storage, clock, host_loop, runs, log,
                                                    monkeypatch):
    async def cancelled(**call):
        runs.calls.append(call)
        asyncio.current_task().cancel()
        await asyncio.sleep(5)
    monkeypatch.setattr(WorkflowEngine, "hook", staticmethod(cancelled))
    timer.set_main_loop(host_loop)
    clock.now = FRIDAY.replace(hour=10)
    wf = {"id": "tick", "schedule": "interval::600"}
    store(storage, wf)

    on_thread(timer._check_all_workflows)
    assert len(runs.calls) == 1
    assert log("ERROR") == ["Workflow [tick] execution error: "]
    assert "last_status" not in storage.workflow_load(AGENT, "tick")  # nothing recorded
    entry = timer._workflow_cache[f"{AGENT}:tick"]
    assert entry["interval_executing"] is False
    clock.advance(minutes=10)
    assert due(timer, wf) is True  # the interval counts from the cancellation


def test_a_run_lost_with_its_loop_releases_its_interval_mark(timer, storage, clock, host_loop,
                                                             runs, log):
    tickloom._set_timing(wake_interval=60, run_timeout=0.2)
    timer.set_main_loop(host_loop)
    clock.now = FRIDAY.replace(hour=10)
    store(storage, {"id": "tick", "schedule": "interval::600"})
    runs.release.clear()
    on_thread(timer._check_all_workflows)
    assert timer._workflow_cache[f"{AGENT}:tick"]["interval_executing"] is True

    # The host shuts its loop down with the run still in it.
    host_loop.call_soon_threadsafe(host_loop.stop)
    wait_until(lambda: not host_loop.is_running())
    host_loop.close()
    clock.advance(minutes=10)
    runs.release.set()
    on_thread(timer._check_all_workflows)
    assert ("Workflow [tick] run was lost with its stopped event loop; it may be scheduled again"
            in log("WARNING"))
    # Due again 10 minutes on; with the host's loop closed it runs in a loop of its own.
    clock.advance(minutes=10)
    on_thread(timer._check_all_workflows)
    assert [c["thread"] for c in runs.calls] == ["host-loop", "scan-under-test"]
    assert storage.workflow_load(AGENT, "tick")["last_status"] == "completed"


# --- the whole timer -------------------------------------------------------------------

def test_the_timer_runs_due_workflows_one_at_a_time_across_a_restart(storage, clock, host_loop,
                                                                     runs, log):
    tickloom._set_timing(wake_interval=0.05, run_timeout=300)
    clock.now = FRIDAY.replace(hour=9, minute=30)
    store(storage,
          {"id": "daily", "schedule": "daily:09:00"},
          {"id": "tick", "schedule": "interval::600"},
          {"id": "once", "schedule": "once:14:30"},
          {"id": "off", "schedule": "daily:09:00", "enabled": False})
    store(storage, {"id": "weekly", "schedule": "weekly:09:00:0"}, agent="team/bob")

    s = TickloomScheduler()
    s.set_storage(storage)
    s.set_main_loop(host_loop)
    s.start()
    try:
        wait_until(lambda: sorted(runs.ids()) == ["daily", "tick"])
        # The interval counts from the end of its run: let it end before the clock moves.
        wait_until(lambda: "last_status" in storage.workflow_load(AGENT, "tick"))
        clock.advance(minutes=10)
        wait_until(lambda: runs.ids().count("tick") == 2)
        clock.now = FRIDAY.replace(hour=14, minute=30)
        wait_until(lambda: "once" in runs.ids())
        clock.now = datetime(2024, 3, 4, 9, 0)  # Monday: the weekly one too
        wait_until(lambda: "weekly" in runs.ids() and runs.ids().count("daily") == 2)
    finally:
        s.stop()
    assert not s._monitor_thread.is_alive()
    assert runs.most_active == 1 and {c["thread"] for c in runs.calls} == {"host-loop"}
    assert "off" not in runs.ids() and runs.ids().count("once") == 1
    done = len(runs.calls)
    assert storage.workflow_load(AGENT, "once")["run_count"] == 1

    # A new timer over the same files, as after a restart later that Monday.
    clock.now = datetime(2024, 3, 4, 9, 5)
    again = TickloomScheduler()
    again.set_storage(AgentStorage())
    again.set_main_loop(host_loop)
    log.clear()
    again.start()
    try:
        assert again._once_triggered == {f"{AGENT}:once": True}
        assert "Loaded 1 once mode triggered records from DB" in log("INFO")
        # One full check later nothing has run: daily and weekly ran today, the
        # interval counts from its stored run, the once workflow has fired.
        checks = len([m for m in log("DEBUG") if m.startswith("Workflow timer check: found")])
        wait_until(lambda: len([m for m in log("DEBUG")
                                if m.startswith("Workflow timer check: found")]) >= checks + 2)
        assert len(runs.calls) == done
        clock.advance(minutes=10)
        wait_until(lambda: len(runs.calls) == done + 1)
        assert runs.ids()[-1] == "tick"
    finally:
        again.stop()


def test_a_start_after_a_stop_that_gave_up_waiting_never_checks_twice_at_once(
        storage, clock, host_loop, runs, log):
    tickloom._set_timing(wake_interval=0.05, stop_wait=0.1)
    clock.now = FRIDAY.replace(hour=9, minute=30)
    store(storage, {"id": "slow", "schedule": "daily:09:00"},
          {"id": "next", "schedule": "daily:09:00"})
    checks = lambda: len([m for m in log("DEBUG") if m.startswith("Workflow timer check: found")])
    s = TickloomScheduler()
    s.set_storage(storage)
    s.set_main_loop(host_loop)
    runs.release.clear()
    s.start()
    try:
        wait_until(lambda: runs.active == 1)
        old = s._monitor_thread
        s.stop()  # gives up after its short wait: the old thread is still in its run
        assert old.is_alive()
        s.start()
        assert s._monitor_thread is not old
        time.sleep(0.3)
        assert checks() == 1  # the new thread waits for the old one's check to end
        runs.release.set()
        wait_until(lambda: checks() >= 3)  # the new thread checks on its own now
        assert not old.is_alive()
    finally:
        s.stop()
    # The old check finished its own list; the new thread found both run today.
    assert runs.ids() == ["slow", "next"] and runs.most_active == 1


def test_without_a_running_loop_runs_use_a_loop_of_the_monitor_thread(storage, clock, runs,
                                                                      log):
    tickloom._set_timing(wake_interval=0.05)
    clock.now = FRIDAY.replace(hour=9, minute=30)
    store(storage, {"id": "daily", "schedule": "daily:09:00"},
          {"id": "tick", "schedule": "interval::600"})
    s = TickloomScheduler()
    s.set_storage(storage)
    s.set_engine(WorkflowEngine())
    s.start()  # no loop handed in, and none runs on this thread
    try:
        # None, or already the closed loop of a first run the monitor made by itself.
        assert s._main_loop is None or s._main_loop.is_closed()
        assert log("ERROR") == [
            "No running event loop at start and none set with set_main_loop(); workflow runs "
            "will use an event loop of their own on the monitor thread"]
        wait_until(lambda: sorted(runs.ids()) == ["daily", "tick"])
        # The interval counts from the end of its run: let it end before the clock moves.
        wait_until(lambda: "last_status" in storage.workflow_load(AGENT, "tick"))
        clock.advance(minutes=10)
        wait_until(lambda: runs.ids().count("tick") == 2)
    finally:
        s.stop()
    assert {c["thread"] for c in runs.calls} == {"TickloomMonitor"}
    loops = [c["loop"] for c in runs.calls]
    assert len(set(map(id, loops))) == 3 and all(loop.is_closed() for loop in loops)
    assert not any("dynamically refreshed" in m for m in log())
    assert storage.workflow_load(AGENT, "tick")["run_count"] == 2


def test_a_failing_check_does_not_end_the_monitor(clock, log):
    class Broken:
        calls = 0

        def get_all_agent_paths(self):
            Broken.calls += 1
            raise OSError(f"storage down {Broken.calls}")

        def workflow_list(self, agent_path):
            return []

    tickloom._set_timing(wake_interval=0.05)
    s = TickloomScheduler()
    s.set_storage(Broken())
    s.set_engine(object())
    s.set_main_loop(asyncio.new_event_loop())
    try:
        s.start()
        wait_until(lambda: len(log("ERROR")) >= 2)
        assert s._monitor_thread.is_alive()
    finally:
        s.stop()
        s._main_loop.close()
    errors = log("ERROR")
    assert errors[:2] == ["Error checking workflow timers: storage down 2",
                          "Error checking workflow timers: storage down 3"]
    # The start-up pass failed first, as a warning.
    assert log("WARNING")[0] == "Failed to load once mode records: storage down 1"


EXIT_SCRIPT = textwrap.dedent("""
    import asyncio, sys, time
    from core import tickloom
    from core.agent_storage import AgentStorage
    from core.workflow_engine import WorkflowEngine

    async def slow(**call):
        print("run started", flush=True)
        for _ in range(60000):  # wakes often, as a busy workflow does
            await asyncio.sleep(0.001)
    WorkflowEngine.hook = staticmethod(slow)
    AgentStorage().workflow_save("a", {"id": "w", "schedule": "interval::60"})
    tickloom._set_timing(wake_interval=float(sys.argv[1]))
    timer = tickloom.get_tickloom_scheduler()
    if sys.argv[2] == "host-loop":
        async def host():
            timer.set_main_loop(asyncio.get_running_loop())
            timer.start()
            await asyncio.sleep(0.3)
        asyncio.run(host())  # ends with the run still in it, as a host shutting down
    else:
        timer.start()
        time.sleep(0.3)
    # ... and the process exits without stop_tickloom(), the run still going.
""")


@pytest.mark.parametrize("wake, mode", [("0.001", "own-loop"), ("0.001", "host-loop"),
                                        ("60", "own-loop")])
def test_the_process_exits_cleanly_with_the_timer_still_running(tmp_path, wake, mode):
    for _ in range(3):
        child = subprocess.run(
            [sys.executable, "-c", EXIT_SCRIPT, wake, mode], capture_output=True, text=True,
            timeout=60, env=python_env(CORVANE_DATA_DIR=str(tmp_path / "data")))
        assert child.returncode == 0, child.stderr
        assert "run started" in child.stdout and "Fatal" not in child.stderr
