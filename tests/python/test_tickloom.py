"""core.tickloom as the host sees it: the calendar under its own names, the timer's
instance and lifecycle, the schedule changes, the due decision over the stand-in
AgentStorage (JSON files on disk) under a controlled clock, and the start-up pass.
The fixtures here serve test_tickloom_runs.py too."""

import asyncio
import os
import threading
import time
from datetime import datetime, timedelta, timezone

import pytest

from core import tickloom
from core.agent_storage import AgentStorage
from core.tickloom import (TickloomScheduler, _next_occurrence, _parse_month_days,
                           _parse_weekdays, parse_schedule_string)
from core.workflow_engine import WorkflowEngine

from controlled_clock import Clock

LOGGER = "corvane.core.tickloom"
AGENT = "team/alice"
FRIDAY = datetime(2024, 3, 1)  # 2024-03-01 was a Friday


def wait_until(predicate, timeout=20.0):
    """Polls; the generous time-out only guards against a hang."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("condition not reached")
        time.sleep(0.01)


def on_thread(fn, *args):
    """Runs fn on a thread of its own, as the monitor thread would (no event loop)."""
    outcome = {}

    def body():
        try:
            outcome["value"] = fn(*args)
        except BaseException as e:  # handed back to the test
            outcome["error"] = e

    t = threading.Thread(target=body, name="scan-under-test")
    t.start()
    t.join(60)
    assert not t.is_alive()
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("value")


@pytest.fixture
def utc_plus_8():
    """The process's local zone at UTC+8 without summer time, for one test."""
    before = os.environ.get("TZ")
    os.environ["TZ"] = "CST-8"
    time.tzset()
    yield
    if before is None:
        del os.environ["TZ"]
    else:
        os.environ["TZ"] = before
    time.tzset()


@pytest.fixture
def clock():
    c = Clock(FRIDAY.replace(hour=8))
    tickloom._set_clock(c)
    yield c
    tickloom._set_clock(None)
    tickloom._set_timing()


class Runs:
    """What the stand-in engine was asked to run, and how runs overlapped."""

    def __init__(self):
        self.calls = []
        self.active = 0
        self.most_active = 0
        self.answer = {"status": "completed"}
        self.release = threading.Event()
        self.release.set()

    async def hook(self, **call):
        self.active += 1
        self.most_active = max(self.most_active, self.active)
        call["thread"] = threading.current_thread().name
        call["loop"] = asyncio.get_running_loop()
        self.calls.append(call)
        try:
            while not self.release.is_set():
                await asyncio.sleep(0.01)
            if isinstance(self.answer, BaseException):
                raise self.answer
            return self.answer
        finally:
            self.active -= 1

    def ids(self):
        return [c["workflow_id"] for c in self.calls]


@pytest.fixture
def runs(monkeypatch):
    r = Runs()
    monkeypatch.setattr(WorkflowEngine, "hook", staticmethod(r.hook))
    return r


@pytest.fixture
def host_loop():
    """The host's main loop, running on a thread of its own."""
    loop = asyncio.new_event_loop()
    t = threading.Thread(target=loop.run_forever, name="host-loop", daemon=True)
    t.start()
    yield loop
    if not loop.is_closed():
        loop.call_soon_threadsafe(loop.stop)
        t.join(10)
        loop.close()


@pytest.fixture
def timer(storage, clock):
    """A timer of its own (not the process's one), wired as the host wires it."""
    s = TickloomScheduler()
    s.set_storage(storage)
    s.set_engine(WorkflowEngine())
    yield s
    s.stop()


def store(storage, *records, agent=AGENT):
    for r in records:
        storage.workflow_save(agent, dict(r))


def due(s, record, agent=AGENT):
    """The due decision for a stored record, with the values the scan would pass."""
    wid = record.get("workflow_id") or record.get("id")
    return s._should_execute_workflow(agent, wid, record, *parse_schedule_string(record["schedule"]))


# --- the calendar under its names ------------------------------------------------------

def test_calendar_functions_and_tables_under_their_names(clock):
    assert tickloom.WEEKDAY_NAMES == {"mon": 0, "tue": 1, "wed": 2, "thu": 3, "fri": 4,
                                      "sat": 5, "sun": 6}
    assert tickloom.WEEKDAY_CN == {"一": 0, "二": 1, "三": 2, "四": 3, "五": 4, "六": 5,
                                   "日": 6, "天": 6}
    assert _parse_weekdays("一，三，五") == [0, 2, 4]
    assert _parse_weekdays(days_str="fri-mon") == [0, 4, 5, 6]
    assert _parse_month_days("15,1，15") == [1, 15]

    base = FRIDAY.replace(hour=8, minute=59, second=30)
    assert _next_occurrence("daily", "09:00", None, None, None, base) == FRIDAY.replace(hour=9)
    assert _next_occurrence(mode="weekly", target_time="09:00", weekdays=[0],
                            from_dt=base) == datetime(2024, 3, 4, 9)
    assert _next_occurrence("weekly", "09:00", (0.0,), from_dt=base) == datetime(2024, 3, 4, 9)
    assert _next_occurrence("weekly", "09:00", ["0"], from_dt=base) is None
    assert _next_occurrence("monthly", "09:00", month_days=[30],
                            from_dt=datetime(2023, 1, 31, 10)) == datetime(2023, 3, 30, 9)
    assert _next_occurrence("interval", "00:00", interval_seconds=60,
                            from_dt=datetime(2024, 3, 1, 10, 0, 0, 500000)) == \
        datetime(2024, 3, 1, 10, 1, 0, 500000)
    # The calendar's own rule: an interval with an empty time has no next trigger.
    assert _next_occurrence("interval", "", interval_seconds=3600, from_dt=base) is None
    assert _next_occurrence("Daily", "09:00", from_dt=base) is None
    for mode in ("once", "daily", "weekdays"):
        with pytest.raises(ValueError):
            _next_occurrence(mode, "24:00", from_dt=base)
    assert _next_occurrence("monthly", "24:00", month_days=[1], from_dt=base) is None
    # Without from_dt the base is "now": here the controlled clock.
    answer = _next_occurrence("daily", "09:00")
    assert answer == FRIDAY.replace(hour=9) and answer.tzinfo is None
    aware = datetime(2024, 3, 1, 8, tzinfo=timezone(timedelta(hours=2)))
    assert _next_occurrence("daily", "09:00", from_dt=aware) == aware.replace(hour=9)


def test_schedule_strings_read_to_fresh_tuples():
    assert parse_schedule_string("weekly:09:00:1,3,5") == ("weekly", "09:00", [1, 3, 5], [], 0)
    assert parse_schedule_string("interval:09:00:3600s") == ("interval", "", [], [], 3600)
    assert parse_schedule_string(schedule_str="monthly:15:00:1,15") == \
        ("monthly", "15:00", [], [1, 15], 0)
    for empty in ("", None, "  \u3000"):
        assert parse_schedule_string(empty) == ("off", "09:00", [], [], 0)
    # An interval string's mode is its first field in the host's own lower case.
    for text in ("Interval::600", "INTERVALΣ:600", " intervalΑ:120 "):
        assert parse_schedule_string(text)[0] == text.strip().split(":")[0].lower()
    a, b = parse_schedule_string("off"), parse_schedule_string("off")
    assert a[2] is not b[2] and a[3] is not b[3]
    assert isinstance(parse_schedule_string("daily:9:00"), tuple)


# --- the instance and its lifecycle ----------------------------------------------------

def test_one_timer_per_process_and_its_members():
    s = tickloom.get_tickloom_scheduler()
    assert s is TickloomScheduler.get_instance() is TickloomScheduler._instance
    assert tickloom.get_tickloom_scheduler() is s

    fresh = TickloomScheduler()
    members = list(vars(fresh))
    assert members[:12] == ["_storage", "_engine", "_running", "_monitor_thread", "_stop_event",
                            "_workflow_cache", "_executing", "_skill_registry", "_executor",
                            "_llm_client", "_main_loop", "_once_triggered"]
    assert fresh._running is False and not fresh._stop_event.is_set()
    assert fresh._workflow_cache == {} and fresh._once_triggered == {} and fresh._executing == {}


def test_runtime_components_are_stored_and_reported(log):
    s = TickloomScheduler()
    s.set_runtime_components()
    assert (s._skill_registry, s._executor, s._llm_client) == (None, None, None)
    registry, llm = object(), object()
    s.set_runtime_components(registry, llm_client=llm)
    assert (s._skill_registry, s._executor, s._llm_client) == (registry, None, llm)
    assert log("INFO") == [
        "Workflow timer runtime components injected: skill_registry=False, executor=False, "
        "llm_client=False",
        "Workflow timer runtime components injected: skill_registry=True, executor=False, "
        "llm_client=True"]


def test_start_with_everything_handed_in_creates_nothing(timer, host_loop, log, monkeypatch):
    def refuse():
        raise AssertionError("must not be created")
    monkeypatch.setattr("core.agent_storage.AgentStorage", refuse)
    monkeypatch.setattr("core.workflow_engine.WorkflowEngine", refuse)
    storage, engine = timer._storage, timer._engine
    timer.set_main_loop(host_loop)
    timer.start()
    thread = timer._monitor_thread
    assert timer._running is True and thread.name == "TickloomMonitor" and thread.daemon
    assert (timer._storage, timer._engine, timer._main_loop) == (storage, engine, host_loop)

    log.clear()
    timer.start()  # already running: nothing at all
    assert timer._monitor_thread is thread and log() == []

    timer.stop()
    assert not thread.is_alive() and timer._running is False and timer._stop_event.is_set()
    assert log("INFO") == ["TickloomScheduler stopped"]


def test_stop_before_start_and_start_again(timer, storage, host_loop, log):
    store(storage, {"id": "done", "schedule": "once:14:30", "last_run_at": "2024-02-01T14:30:00"})
    timer.stop()
    assert timer._running is False and timer._stop_event.is_set()
    assert log("INFO") == ["TickloomScheduler stopped"]

    timer.set_main_loop(host_loop)
    timer.start()
    first = timer._monitor_thread
    assert not timer._stop_event.is_set() and first.is_alive()
    timer.stop()
    timer._once_triggered["team/bob:kept"] = True
    timer.start()
    second = timer._monitor_thread
    assert second is not first and second.is_alive() and not first.is_alive()
    assert timer._once_triggered == {f"{AGENT}:done": True, "team/bob:kept": True}
    assert [m for m in log("INFO") if m.startswith("Loaded")] == [
        "Loaded 1 once mode triggered records from DB",
        "Loaded 2 once mode triggered records from DB"]


def test_start_creates_the_default_storage_and_engine(storage, clock, host_loop, monkeypatch):
    s = TickloomScheduler()
    s.set_main_loop(host_loop)
    try:
        s.start()
        assert isinstance(s._storage, AgentStorage) and isinstance(s._engine, WorkflowEngine)
    finally:
        s.stop()

    def broken():
        raise OSError("no data folder")
    monkeypatch.setattr("core.agent_storage.AgentStorage", broken)
    s = TickloomScheduler()
    with pytest.raises(OSError):
        s.start()
    assert s._running is False and s._monitor_thread is None


def test_a_thread_that_cannot_start_leaves_the_timer_startable(timer, host_loop, monkeypatch):
    real = threading.Thread

    class NoThreads(real):
        def start(self):
            raise RuntimeError("can't start new thread")

    timer.set_main_loop(host_loop)
    monkeypatch.setattr(threading, "Thread", NoThreads)
    with pytest.raises(RuntimeError, match="can't start new thread"):
        timer.start()
    assert timer._running is False
    monkeypatch.setattr(threading, "Thread", real)
    timer.start()
    assert timer._running is True and timer._monitor_thread.is_alive()


def test_module_functions_drive_the_process_timer(storage, clock, host_loop, log):
    s = tickloom.get_tickloom_scheduler()
    s.set_storage(storage)
    s.set_engine(WorkflowEngine())
    s.set_main_loop(host_loop)
    try:
        tickloom.start_tickloom()
        assert s._running and s._monitor_thread.name == "TickloomMonitor"
    finally:
        tickloom.stop_tickloom()
    assert not s._running and not s._monitor_thread.is_alive()
    assert "TickloomScheduler started" in log("INFO")
    s.set_main_loop(None)


# --- schedule changes ------------------------------------------------------------------

def test_schedule_workflow_resets_the_timing_state_and_logs_the_next_time(log, clock):
    s = TickloomScheduler()
    key = "a:wf"

    def seed():
        s._workflow_cache[key] = {"last_exec_date": "2024-03-01"}
        s._once_triggered[key] = True

    cases = [
        ({}, "Workflow timer set: [wf] mode=once, time=09:00, next=2024-03-01 09:00"),
        ({"mode": "daily", "time": "07:30"},
         "Workflow timer set: [wf] mode=daily, time=07:30, next=2024-03-02 07:30"),
        ({"mode": "weekdays", "time": "08:00"},
         "Workflow timer set: [wf] mode=weekdays, time=08:00, next=2024-03-04 08:00"),
        ({"mode": "weekly", "time": "09:00", "weekdays": "mon"},
         "Workflow timer set: [wf] mode=weekly, time=09:00, next=2024-03-04 09:00"),
        ({"mode": "weekly", "time": "09:00"},
         "Workflow timer set: [wf] mode=weekly, time=09:00, next=?"),
        ({"mode": "monthly", "time": "09:00", "month_days": "31"},
         "Workflow timer set: [wf] mode=monthly, time=09:00, next=2024-03-31 09:00"),
        # The interval's next time is now plus the interval, whatever the calendar says
        # of an interval with no time of day.
        ({"mode": "interval", "interval_seconds": "3600"},
         "Workflow timer set: [wf] mode=interval, interval=3600s, next=09:00:00"),
        ({"mode": "interval", "interval_seconds": 90.7},
         "Workflow timer set: [wf] mode=interval, interval=90s, next=08:01:30"),
    ]
    for config, line in cases:
        seed()
        log.clear()
        s.schedule_workflow("a", "wf", config)
        assert log() == [line], config
        assert key not in s._workflow_cache and key not in s._once_triggered

    for seconds in (None, 0, 30, ""):
        seed()
        log.clear()
        config = {"mode": "interval"} if seconds is None else {"mode": "interval",
                                                              "interval_seconds": seconds}
        s.schedule_workflow("a", "wf", config)
        assert log() == [] and key not in s._workflow_cache and key not in s._once_triggered

    seed()
    log.clear()
    s.schedule_workflow("a", "wf", {"mode": "off", "time": "10:00"})
    assert log() == ["Workflow timer cleared: [wf]"]
    assert key not in s._workflow_cache and key not in s._once_triggered
    s._clear_tickloom("a", "never-set")  # nothing to remove is no error

    seed()
    with pytest.raises(ValueError):
        s.schedule_workflow("a", "wf", {"mode": "interval", "interval_seconds": "hourly"})
    assert key not in s._workflow_cache and key not in s._once_triggered
    with pytest.raises(ValueError):
        s.schedule_workflow("a", "wf", {"mode": "daily", "time": "24:00"})


# --- the due decision ------------------------------------------------------------------

def test_daily_workflow_runs_once_a_day_from_its_time_on(timer, storage, clock):
    wf = {"id": "report", "schedule": "daily:09:00"}
    store(storage, wf)
    clock.now = FRIDAY.replace(hour=15)  # first seen late in the day: runs at once
    assert due(timer, wf) is True
    entry = timer._workflow_cache[f"{AGENT}:report"]
    assert entry == {"last_exec_date": "2024-03-01", "last_exec_time": clock.now}
    clock.advance(hours=8)
    assert due(timer, wf) is False  # 23:00 the same day
    clock.now = datetime(2024, 3, 2, 8, 59, 59)
    assert due(timer, wf) is False
    clock.now = datetime(2024, 3, 2, 9, 0)
    assert due(timer, wf) is True


@pytest.mark.parametrize("stored, checks", [
    ("2024-03-01T10:00:00", [(15, 0, False)]),                 # ran today after its time
    ("2024-03-01T08:00:00", [(8, 30, False), (9, 0, True)]),   # today, before its time
    ("2024-02-29T09:00:05.250000", [(8, 59, False), (9, 0, True)]),  # yesterday
    ("2024-03-01T01:30:00Z", [(15, 0, False)]),  # UTC, 09:30 on this machine's clock
    ("2024-03-01T09:30:00+08:00", [(15, 0, False)]),
    ("not a time", [(8, 59, False), (9, 0, True)]),
])
def test_day_workflow_after_a_restart_reads_its_stored_run(timer, storage, clock, utc_plus_8,
                                                            stored, checks):
    wf = {"id": "report", "schedule": "daily:09:00", "last_run_at": stored}
    store(storage, wf)
    for hour, minute, expected in checks:
        clock.now = FRIDAY.replace(hour=hour, minute=minute)
        assert due(timer, wf) is expected, (stored, hour, minute)
    entry = timer._workflow_cache.get(f"{AGENT}:report", {})
    for value in entry.values():
        assert not isinstance(value, datetime) or value.tzinfo is None


def test_zoned_stored_time_is_read_on_the_local_clock(timer, storage, clock, log, utc_plus_8):
    wf = {"id": "tick", "schedule": "interval::3600", "last_run_at": "2024-03-01T00:30:00Z"}
    store(storage, wf)
    clock.now = FRIDAY.replace(hour=9)  # 30 minutes after 08:30 local
    assert due(timer, wf) is False
    expected = datetime.fromisoformat("2024-03-01T00:30:00+00:00").astimezone() \
        .replace(tzinfo=None)
    assert expected == datetime(2024, 3, 1, 8, 30)
    assert timer._workflow_cache[f"{AGENT}:tick"]["last_exec_time"] == expected
    clock.advance(minutes=30)
    assert due(timer, wf) is True
    assert not log("ERROR")


def test_interval_workflow_counts_from_its_last_run(timer, storage, clock, log):
    clock.now = FRIDAY.replace(hour=10)
    fresh = {"id": "new", "schedule": "interval::3600"}
    stored = {"id": "old", "schedule": "interval:3600",
              "last_run_at": (clock.now - timedelta(minutes=30)).isoformat()}
    store(storage, fresh, stored)
    assert due(timer, fresh) is True  # no run known: at the first check
    assert timer._workflow_cache[f"{AGENT}:new"]["interval_executing"] is True
    assert due(timer, fresh) is False  # its run has not ended yet
    assert due(timer, stored) is False
    clock.advance(minutes=29, seconds=59)
    assert due(timer, stored) is False
    clock.advance(seconds=1)
    assert due(timer, stored) is True
    assert ("Workflow timer triggered: [old] , mode=interval, interval=3600s, elapsed=3600s"
            in log("INFO"))

    for schedule in ("interval:30", "interval:59"):
        wf = {"id": "short", "schedule": schedule}
        log.clear()
        assert due(timer, wf) is False and due(timer, wf) is False
        assert log("WARNING") == ["Workflow [short] interval_seconds=0 invalid (minimum 60)"] * 2


def test_the_timer_maps_are_live_views_of_what_it_decides_with(timer, storage, clock, runs):
    clock.now = FRIDAY.replace(hour=10)
    wf = {"id": "tick", "schedule": "interval::600"}
    store(storage, wf)
    key = f"{AGENT}:tick"
    assert due(timer, wf) is True
    entry = timer._workflow_cache[key]
    assert dict(entry.items()) == {"last_exec_date": "2024-03-01", "last_exec_time": clock.now,
                                   "interval_executing": True}
    assert due(timer, wf) is False
    # A write through the entry, or a whole entry put in, is what the next decision reads.
    entry["interval_executing"] = False
    entry["last_exec_time"] = clock.now - timedelta(minutes=10)
    assert due(timer, wf) is True
    timer._workflow_cache[key] = {"last_exec_time": clock.now}
    assert due(timer, wf) is False
    with pytest.raises(TypeError):
        entry["last_exec_time"] = "yesterday"
    with pytest.raises(KeyError):
        entry["run_count"] = 1
    del timer._workflow_cache[key]
    assert key not in timer._workflow_cache and len(timer._workflow_cache) == 0
    with pytest.raises(KeyError):
        timer._workflow_cache[key]

    # A workflow the host marks as in progress is passed over by the scan.
    timer._executing[key] = True
    on_thread(timer._check_all_workflows)
    assert runs.calls == [] and timer._executing == {key: True}
    assert timer._executing.pop(key) is True and timer._executing.pop(key, None) is None
    on_thread(timer._check_all_workflows)
    assert runs.ids() == ["tick"] and timer._executing == {}


def test_once_workflow_fires_a_single_time(timer, storage, clock, log):
    clock.now = FRIDAY.replace(hour=15)
    late = {"id": "late", "schedule": "once:14:30"}
    early = {"id": "early", "schedule": "once:16:00"}
    ran = {"id": "ran", "schedule": "once:14:30", "last_run_at": "2024-02-01T14:30:00"}
    store(storage, late, early, ran)
    assert due(timer, late) is True and timer._once_triggered[f"{AGENT}:late"] is True
    assert due(timer, late) is False
    assert due(timer, early) is False and f"{AGENT}:early" not in timer._once_triggered
    assert due(timer, ran) is False and timer._once_triggered[f"{AGENT}:ran"] is True
    clock.now = FRIDAY.replace(hour=16)
    assert due(timer, early) is True
    assert timer._workflow_cache == {}  # once workflows keep no cache entry

    # A time nobody can read is not a time to run at.
    for schedule in ("once::", "once:9", "once:25:00"):
        wf = {"id": "odd", "schedule": schedule}
        log.clear()
        assert due(timer, wf) is False and due(timer, wf) is False
        assert f"{AGENT}:odd" not in timer._once_triggered
        assert log("WARNING") == [
            f"Workflow [odd] invalid time format: {parse_schedule_string(schedule)[1]}"] * 2


def test_day_lists_and_unusable_times(timer, storage, clock, log):
    tuesday, saturday = datetime(2024, 3, 5, 9), datetime(2024, 3, 2, 9)
    cases = [
        ("weekly:09:00:1,3,5", tuesday, True),
        ("weekly:09:00:1,3,5", datetime(2024, 3, 4, 9), False),  # Monday is 0
        ("weekly:09:00", saturday, True),                          # no list: every day
        ("weekdays:09:00", saturday, False),
        ("weekdays:09:00", datetime(2024, 3, 4, 9), True),
        ("monthly:09:00:1,15", FRIDAY.replace(hour=9), True),
        ("monthly:09:00:15", FRIDAY.replace(hour=9), False),
        ("monthly:09:00", FRIDAY.replace(hour=9), True),
    ]
    for i, (schedule, now, expected) in enumerate(cases):
        clock.now = now
        assert due(timer, {"id": f"w{i}", "schedule": schedule}) is expected, schedule

    log.clear()
    for schedule, shown in (("daily:25:00", "25:00"), ("intervals:600", ""), ("daily:9", "9")):
        assert due(timer, {"id": "bad", "schedule": schedule}) is False
        assert log("WARNING")[-1] == f"Workflow [bad] invalid time format: {shown}"


# --- the start-up pass -----------------------------------------------------------------

def test_startup_pass_marks_once_workflows_that_have_run(storage, log):
    class OneBadAgent(AgentStorage):
        def workflow_list(self, agent_path):
            if agent_path == "b-broken":
                raise OSError("unreadable")
            return super().workflow_list(agent_path)

    ran = "2024-02-01T14:30:00"
    store(storage,
          {"id": "ran", "schedule": "once:14:30", "last_run_at": ran},
          {"id": "absent", "schedule": "once:14:30"},
          {"id": "none", "schedule": "once:14:30", "last_run_at": None},
          {"id": "empty", "schedule": "once:14:30", "last_run_at": ""},
          {"id": "disabled", "enabled": False, "schedule": "once:14:30", "last_run_at": ran},
          {"id": "daily", "schedule": "daily:20:14", "last_run_at": ran},
          {"id": "word", "schedule": "once", "last_run_at": ran},
          {"name": "no id", "schedule": "once:14:30", "last_run_at": ran},
          {"id": "no-schedule", "last_run_at": ran},
          {"id": "", "workflow_id": "by-wid", "schedule": "once:09:00", "last_run_at": ran},
          agent="a-first")
    store(storage, {"id": "x", "schedule": "once:14:30", "last_run_at": ran}, agent="b-broken")
    store(storage, {"id": "later", "schedule": "Once:10:00", "last_run_at": ran}, agent="c-last")

    s = TickloomScheduler()
    s._load_once_triggered_from_db()  # no storage: nothing read, nothing logged
    assert log() == [] and s._once_triggered == {}
    s.set_storage(OneBadAgent())
    s._load_once_triggered_from_db()
    assert s._once_triggered == {"a-first:ran": True, "a-first:disabled": True,
                                 "a-first:by-wid": True, "c-last:later": True}
    assert log("INFO") == ["Loaded 4 once mode triggered records from DB"]
    assert "once workflow [by-wid] already executed, skipping" in log("DEBUG")
    assert log("WARNING") == [] and log("ERROR") == []


def test_startup_pass_survives_a_storage_that_cannot_list_agents(log):
    class NoAgents:
        def get_all_agent_paths(self):
            raise OSError("gone")

    s = TickloomScheduler()
    s._once_triggered["kept:one"] = True
    s.set_storage(NoAgents())
    s._load_once_triggered_from_db()
    assert s._once_triggered == {"kept:one": True}
    assert log("WARNING") == ["Failed to load once mode records: gone"]
