"""aiskills.chimewell as the host sees it: the alarm engine's timer tasks on a real
asyncio loop under a controlled clock, restore and catch-up after a real restart
(a fresh engine over the stand-in AgentStorage's files), the "alarm" skill with its
texts, the workflow binding seen from the workflow timer, and AlarmStore."""

import asyncio
import json
import re
import threading
from datetime import datetime, timedelta

import pytest

from aiskills import chimewell
from aiskills.base import SkillParameter, SkillResult
from aiskills.chimewell import AlarmScheduler, AlarmStore, Chimewell
from core import tickloom
from core.agent_storage import AgentStorage
from core.tickloom import TickloomScheduler
from core.workflow_engine import WorkflowEngine

from controlled_clock import Clock
from host_calls import run

LOGGER = "corvane.skills.alarm"
AGENT = "team/alice"
FRIDAY = datetime(2024, 3, 1)  # 2024-03-01 was a Friday
NINE = FRIDAY.replace(hour=9)
JUST_BEFORE_NINE = NINE - timedelta(milliseconds=10)  # a stored 09:00 trigger still ahead


async def until(predicate, timeout=10.0):
    """Lets the loop run until `predicate()` holds; the time-out only guards a hang."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    while not predicate():
        if loop.time() > deadline:
            raise AssertionError("condition not reached")
        await asyncio.sleep(0.005)


async def settle(seconds=0.1):
    await asyncio.sleep(seconds)


class Reminders:
    """The host's alarm callback: records each delivery; may hold or fail it."""

    def __init__(self):
        self.calls = []
        self.error = None
        self.gate = None  # an asyncio.Event that a delivery waits for

    async def __call__(self, agent_path, alarm):
        self.calls.append((agent_path, dict(alarm), alarm))
        if self.gate is not None:
            await self.gate.wait()
        if self.error is not None:
            raise self.error

    def ids(self):
        return [c[1]["alarm_id"] for c in self.calls]


@pytest.fixture
def clock():
    c = Clock(FRIDAY.replace(hour=8))
    chimewell._set_clock(c)
    yield c
    chimewell._set_clock(None)
    chimewell._set_timing()


@pytest.fixture
def reminders():
    return Reminders()


def wired_engine(storage, callback):
    """An engine of its own (not the process's one), wired as the host wires it."""
    e = AlarmScheduler()
    e.set_storage(storage)
    e.set_callback(callback)
    e.start()
    return e


@pytest.fixture
def engine(storage, reminders, clock):
    e = wired_engine(storage, reminders)
    yield e
    e.stop()


@pytest.fixture
def process_engine(storage, reminders, clock):
    """The process's engine, which the skill and the store use, fresh for each test."""
    chimewell._scheduler_instance = None
    e = AlarmScheduler.get_instance()
    e.set_callback(reminders)
    e.start()
    yield e
    e.stop()
    chimewell._scheduler_instance = None


def record(alarm_id="alm_1709280000_00aa11", **fields):
    """A stored record as the set action writes it (a daily 09:00 alarm)."""
    r = {"alarm_id": alarm_id, "mode": "daily", "time": "09:00", "label": "Standup",
         "message": "⏰ AlarmRemind: Standup", "weekdays": None, "month_days": None,
         "interval_seconds": None, "max_triggers": 0, "enabled": True, "trigger_count": 0,
         "last_triggered": None, "next_trigger": "2024-03-01T09:00:00",
         "created_at": "2024-02-28T12:00:00.123456", "workflow_id": None,
         "target_agentid": None}
    r.update(fields)
    return r


def stored(storage, alarm_id, agent=AGENT):
    return storage.alarm_get(agent, alarm_id)


def task_of(engine, alarm_id):
    return engine._tasks[alarm_id]


# --- the engine: instance and lifecycle ------------------------------------------------

def test_one_engine_per_process_and_its_fields(log):
    chimewell._scheduler_instance = None
    try:
        first = AlarmScheduler.get_instance()
        assert AlarmScheduler.get_instance() is first is chimewell._scheduler_instance
        assert (first._tasks, first._executing) == ({}, {})
        assert (first._running, first._callback, first._storage) == (False, None, None)
        first.start()
        first.start()
        first.stop()
        assert log("INFO") == ["AlarmScheduler Start", "AlarmScheduler Stop"]
    finally:
        chimewell._scheduler_instance = None


def test_schedule_keeps_a_future_trigger_and_recomputes_any_other(engine, clock, log):
    async def body():
        cases = {
            "alm_future": "2024-03-03T17:45:00",  # kept, though a daily alarm at 09:00
            "alm_past": "2024-02-29T09:00:00",
            "alm_garbled": "soon",
            "alm_missing": None,
        }
        maps = {i: record(i, next_trigger=t) for i, t in cases.items()}
        clock.now = FRIDAY.replace(hour=10)
        for m in maps.values():
            engine.schedule(AGENT, m)
        assert maps["alm_future"]["next_trigger"] == "2024-03-03T17:45:00"
        for i in ("alm_past", "alm_garbled", "alm_missing"):
            assert maps[i]["next_trigger"] == "2024-03-02T09:00:00"
        assert set(engine._tasks) == set(cases)
        assert "Alarm scheduled: [alm_future] Standup → 2024-03-03T17:45:00" in log("INFO")
        engine.stop()
        await settle(0.01)
        assert engine._tasks == {}
    run(body())


def test_scheduling_an_id_again_replaces_its_task(engine, clock):
    async def body():
        m = record()
        engine.schedule(AGENT, m)
        first = task_of(engine, m["alarm_id"])
        engine.schedule(AGENT, m)
        await settle(0.01)
        assert first.cancelled()
        assert list(engine._tasks) == [m["alarm_id"]]
        assert not task_of(engine, m["alarm_id"]).done()
    run(body())


def test_schedule_without_an_id_a_trigger_or_a_loop(engine, clock, log):
    engine.schedule(AGENT, {"mode": "daily"})  # no id: nothing at all
    assert engine._tasks == {} and log() == []

    weekly = record("alm_weekly", mode="weekly", weekdays=[], next_trigger=None)
    engine.schedule(AGENT, weekly)
    assert log("WARNING") == ["Alarm alm_weekly Cannot calculateNext trigger time，Skip"]

    off_loop = record("alm_off_loop", next_trigger=None)
    engine.schedule(AGENT, off_loop)  # called outside any loop
    assert log("ERROR") == ["Cannot get event loop，Alarm alm_off_loop Scheduling failed"]
    assert off_loop["next_trigger"] == "2024-03-01T09:00:00"  # the map keeps its time
    assert engine._tasks == {}

    with pytest.raises(ValueError):
        engine.schedule(AGENT, record("alm_bad_time", time="24:00", next_trigger=None))


# --- the engine: firing ---------------------------------------------------------------

def test_a_firing_hands_over_the_map_then_counts_and_moves_on(engine, storage, reminders,
                                                             clock, log):
    async def body():
        m = record()
        storage.alarm_save(AGENT, m)
        clock.now = NINE - timedelta(milliseconds=50)
        engine.schedule(AGENT, m)
        await until(lambda: m["trigger_count"] == 1)
        ((agent, seen, passed),) = reminders.calls
        assert agent == AGENT and passed is m  # the very map, as it was at the firing
        assert (seen["next_trigger"], seen["trigger_count"]) == ("2024-03-01T09:00:00", 0)
        assert m["last_triggered"] == "2024-03-01T08:59:59.950000"  # the wake time
        assert m["next_trigger"] == "2024-03-02T09:00:00"
        s = stored(storage, m["alarm_id"])
        assert (s["trigger_count"], s["next_trigger"], s["last_triggered"]) == (
            1, "2024-03-02T09:00:00", "2024-03-01T08:59:59.950000")
        assert "⏰ Alarm triggered: [alm_1709280000_00aa11] Standup" in log("INFO")
        assert not task_of(engine, m["alarm_id"]).done()  # waiting for tomorrow
    run(body())


def test_a_limit_ends_a_daily_alarm_after_its_last_firing(engine, storage, reminders, clock,
                                                          log):
    chimewell._set_timing(max_wait=0.01)  # cut waits re-read the controlled clock

    async def body():
        m = record(max_triggers=3)
        storage.alarm_save(AGENT, m)
        clock.now = JUST_BEFORE_NINE
        engine.schedule(AGENT, m)
        for day in range(3):
            await until(lambda: len(reminders.calls) == day + 1)
            await until(lambda: m["trigger_count"] == day + 1)
            clock.now += timedelta(days=1)
        await until(lambda: task_of(engine, m["alarm_id"]).done())
        assert len(reminders.calls) == 3
        s = stored(storage, m["alarm_id"])
        assert (s["enabled"], s["triggered_once"], s["trigger_count"]) == (False, True, 3)
        assert (m["enabled"], m["triggered_once"]) == (False, True)
        assert "Alarm alm_1709280000_00aa11 Max trigger count reached 3，Auto-disable" in log("INFO")
    run(body())


@pytest.mark.parametrize("mode, fields, ended", [
    ("once", {}, {"enabled": False, "triggered_once": True}),
    # A weekly alarm whose day list names no real day has no following time.
    ("weekly", {"weekdays": [9], "next_trigger": "2024-03-01T09:00:00"}, {"enabled": False}),
])
def test_alarms_that_end_after_one_firing(engine, storage, reminders, clock, log, mode, fields,
                                          ended):
    async def body():
        m = record(mode=mode, **fields)
        storage.alarm_save(AGENT, m)
        clock.now = JUST_BEFORE_NINE
        engine.schedule(AGENT, m)
        await until(lambda: task_of(engine, m["alarm_id"]).done())
        s = stored(storage, m["alarm_id"])
        assert {k: s.get(k) for k in ended} == ended
        assert s["trigger_count"] == 1 and len(reminders.calls) == 1
        if "triggered_once" not in ended:
            assert "triggered_once" not in s
        assert not any("Max trigger count" in line for line in log())
    run(body())


def test_an_interval_alarm_counts_its_next_time_from_the_wake(engine, storage, clock):
    async def body():
        m = record(mode="interval", interval_seconds=600)
        storage.alarm_save(AGENT, m)
        clock.now = JUST_BEFORE_NINE
        engine.schedule(AGENT, m)
        clock.now = NINE + timedelta(seconds=1, microseconds=250000)  # the task wakes late
        await until(lambda: m["trigger_count"] == 1)
        assert m["next_trigger"] == "2024-03-01T09:10:01.250000"
    run(body())


def test_a_failing_callback_still_counts(engine, storage, reminders, clock, log):
    async def body():
        reminders.error = RuntimeError("agent is gone")
        m = record()
        storage.alarm_save(AGENT, m)
        clock.now = JUST_BEFORE_NINE
        engine.schedule(AGENT, m)
        await until(lambda: m["trigger_count"] == 1)
        assert stored(storage, m["alarm_id"])["next_trigger"] == "2024-03-02T09:00:00"
        assert log("ERROR") == ["Alarm callback exception: agent is gone"]
    run(body())


def test_without_callback_or_storage_firings_are_counted_in_the_map(clock):
    async def body():
        e = AlarmScheduler()
        e.start()
        m = record()
        clock.now = JUST_BEFORE_NINE
        e.schedule(AGENT, m)
        await until(lambda: m["trigger_count"] == 1)
        assert m["next_trigger"] == "2024-03-02T09:00:00"
        e.stop()
    run(body())


def test_cancel_ends_a_waiting_task_quietly(engine, storage, reminders, clock):
    async def body():
        m = record()
        storage.alarm_save(AGENT, m)
        engine.schedule(AGENT, m)
        task = task_of(engine, m["alarm_id"])
        engine.cancel(m["alarm_id"])
        engine.cancel("alm_unknown")
        await settle(0.01)
        assert task.cancelled() and engine._tasks == {}
        assert stored(storage, m["alarm_id"]) == m and reminders.calls == []
    run(body())


def test_tasks_need_a_running_engine(storage, reminders, clock):
    async def body():
        e = AlarmScheduler()
        e.set_callback(reminders)
        clock.now = JUST_BEFORE_NINE
        early = record("alm_early")
        e.schedule(AGENT, early)  # before start: ends at its first step
        await settle(0.05)
        e.start()
        await settle(0.05)
        assert task_of(e, "alm_early").done() and reminders.calls == []

        late = record("alm_late", next_trigger="2024-03-02T09:00:00")
        e.schedule(AGENT, late)
        e.stop()
        assert e._tasks == {}
        e.start()  # brings back no task
        await settle(0.05)
        assert e._tasks == {} and reminders.calls == []
        e.stop()
    run(body())


def test_a_second_task_waits_for_the_first_handover_without_polling(engine, reminders, clock,
                                                                    log):
    async def body():
        gate = asyncio.Event()

        async def stubborn(agent_path, alarm):
            # A delivery that finishes its hand-over even when its task is cancelled.
            reminders.calls.append((agent_path, dict(alarm), alarm))
            try:
                await gate.wait()
            except asyncio.CancelledError:
                await gate.wait()
                raise

        engine.set_callback(stubborn)
        m = record()
        clock.now = JUST_BEFORE_NINE
        engine.schedule(AGENT, m)
        await until(lambda: len(reminders.calls) == 1)
        first = task_of(engine, m["alarm_id"])
        engine.schedule(AGENT, m)  # cancels the first task inside its delivery
        await settle(0.2)
        assert len(reminders.calls) == 1 and m["alarm_id"] in engine._executing
        waits = [line for line in log("DEBUG") if "Currently executing" in line]
        assert waits == ["Alarm [alm_1709280000_00aa11] Currently executing，Skip this trigger"]

        gate.set()
        await until(lambda: len(reminders.calls) == 2)
        await until(lambda: m["trigger_count"] == 1)  # the first firing was not counted
        assert first.cancelled() and engine._executing == {}
    run(body())


def test_a_failing_step_keeps_the_alarm_scheduled(storage, reminders, clock, log):
    class DiskFull(AgentStorage):
        def alarm_update(self, agent_path, alarm_id, changes):
            raise OSError("disk full")

    async def body():
        e = wired_engine(DiskFull(), reminders)
        m = record()
        clock.now = JUST_BEFORE_NINE
        e.schedule(AGENT, m)
        await until(lambda: m["trigger_count"] == 1)
        await settle(0.05)
        assert not task_of(e, m["alarm_id"]).done()  # still waiting for tomorrow
        assert m["next_trigger"] == "2024-03-02T09:00:00"
        assert log("ERROR") == ["Alarm alm_1709280000_00aa11 progress not saved: disk full"]
        e.stop()
    run(body())


def test_an_alarm_that_cannot_go_on_is_disabled_in_storage(engine, storage, clock, log):
    async def body():
        # Stored by hand with a time past the clock's end: no following trigger exists.
        m = record(time="24:00")
        storage.alarm_save(AGENT, m)
        clock.now = JUST_BEFORE_NINE
        engine.schedule(AGENT, m)
        await until(lambda: task_of(engine, m["alarm_id"]).done())
        s = stored(storage, m["alarm_id"])
        assert (s["enabled"], s["trigger_count"]) == (False, 1)
        assert log("ERROR") == [
            "Alarm alm_1709280000_00aa11 has no following trigger: hour must be in 0..23"]
    run(body())


# --- restore and catch-up ------------------------------------------------------------

def restore_in_a_new_process(storage, reminders, agent=AGENT, storage_class=AgentStorage):
    """A fresh engine over fresh storage handles: all the old process left is its files."""
    e = wired_engine(storage_class(), reminders)
    e.schedule_all_for_agent(agent)
    return e


def test_restore_without_storage_warns(log):
    AlarmScheduler().schedule_all_for_agent(AGENT)
    assert log("WARNING") == ["AlarmScheduler Not yet injected AgentStorage，Cannot restore alarms"]


def test_a_daily_firing_missed_while_down_is_caught_up_once(storage, reminders, clock, log):
    chimewell._set_timing(catchup_delay=0.05)

    async def first_process():
        e = wired_engine(AgentStorage(), reminders)
        m = record()
        AgentStorage().alarm_save(AGENT, m)
        clock.now = JUST_BEFORE_NINE - timedelta(days=1)
        m["next_trigger"] = "2024-02-29T09:00:00"
        e.schedule(AGENT, m)
        await until(lambda: m["trigger_count"] == 1)  # fired yesterday
        e.stop()

    async def second_process():
        clock.now = FRIDAY.replace(hour=10)  # down from 08:00 to 10:00
        e = restore_in_a_new_process(storage, reminders)
        s = stored(storage, "alm_1709280000_00aa11")
        assert s["next_trigger"] == "2024-03-02T09:00:00"  # stored at once
        assert list(e._tasks) == ["alm_1709280000_00aa11"]
        await until(lambda: len(reminders.calls) == 2)
        await until(lambda: stored(storage, "alm_1709280000_00aa11")["trigger_count"] == 2)
        s = stored(storage, "alm_1709280000_00aa11")
        assert s["last_triggered"] == "2024-03-01T10:00:00"
        await settle(0.1)
        assert len(reminders.calls) == 2 and e._catchup_tasks == set()
        e.stop()

    run(first_process())
    log.clear()
    run(second_process())
    assert log("INFO") == [
        "AlarmScheduler Start",
        "Alarm [alm_1709280000_0] Today's 09:00 trigger was missed (service not running), "
        "will retro-trigger immediately",
        "Alarm [alm_1709280000_0] next_trigger alreadypastperiod(2024-03-01T09:00:00)，"
        "UpdateFor 2024-03-02T09:00:00",
        "Alarm scheduled: [alm_1709280000_00aa11] Standup → 2024-03-02T09:00:00",
        "alreadyRecovery Agent [team/alice] 's 1/1  Alarm (Retro-trigger: 1)",
        "⏰ RetroTrigger alarm: [alm_1709280000_0] Standup",
        "⏰ RetroTrigger alarmComplete: [alm_1709280000_0] Standup",
        "AlarmScheduler Stop",
    ]


@pytest.mark.parametrize("now, last, caught_up", [
    (FRIDAY.replace(hour=9, second=40), None, True),  # within the trigger minute
    (FRIDAY.replace(hour=10), "2024-03-01T09:00:00", False),  # fired today already
])
def test_catch_up_at_the_trigger_minute_and_after_a_firing_today(storage, reminders, clock,
                                                                 now, last, caught_up):
    chimewell._set_timing(catchup_delay=0.01)

    async def body():
        storage.alarm_save(AGENT, record(last_triggered=last))
        clock.now = now
        e = restore_in_a_new_process(storage, reminders)
        await settle(0.1)
        assert len(reminders.calls) == (1 if caught_up else 0)
        assert stored(storage, "alm_1709280000_00aa11")["next_trigger"] == "2024-03-02T09:00:00"
        e.stop()
    run(body())


def test_restore_counts_skips_and_catches_up_by_mode(storage, reminders, clock, log):
    chimewell._set_timing(catchup_delay=0.01)
    clock.now = FRIDAY.replace(hour=10)
    for r in [
        record("alm_paused", enabled=False),
        record("alm_ended", triggered_once=True),
        record("alm_hourly", mode="interval", interval_seconds=3600,
               last_triggered="2024-03-01T08:00:00", next_trigger="2024-03-01T09:00:00"),
        record("alm_never", mode="interval", interval_seconds=3600),
        record("alm_monday", mode="weekly", weekdays=[0]),
        record("alm_no_days", mode="weekly", weekdays=[]),
        record("alm_once", mode="once", time="09:30"),
        record("alm_ahead", next_trigger="2024-03-01T11:00:00"),
    ]:
        storage.alarm_save(AGENT, r)

    async def body():
        e = restore_in_a_new_process(storage, reminders)
        await settle(0.1)
        assert sorted(reminders.ids()) == ["alm_hourly"]
        assert sorted(e._tasks) == ["alm_ahead", "alm_hourly", "alm_monday", "alm_never",
                                    "alm_once"]
        assert stored(storage, "alm_once")["next_trigger"] == "2024-03-02T09:30:00"
        assert stored(storage, "alm_monday")["next_trigger"] == "2024-03-04T09:00:00"
        assert stored(storage, "alm_ahead")["next_trigger"] == "2024-03-01T11:00:00"
        e.stop()
    run(body())
    assert ("Alarm [alm_hourly] interval ModeMissed (elapsed=7200s, interval=3600s), "
            "will retro-trigger") in log("INFO")
    assert log("WARNING") == ["Alarm [alm_no_days] next_trigger Expired and cannot recalculate，Skip"]
    assert "alreadyRecovery Agent [team/alice] 's 5/8  Alarm (Retro-trigger: 1)" in log("INFO")


def test_a_catch_up_counts_towards_the_limit(storage, reminders, clock, log):
    chimewell._set_timing(catchup_delay=0.01)

    async def body():
        storage.alarm_save(AGENT, record(max_triggers=2, trigger_count=1))
        clock.now = FRIDAY.replace(hour=10)
        e = restore_in_a_new_process(storage, reminders)
        await until(lambda: stored(storage, "alm_1709280000_00aa11")["trigger_count"] == 2)
        s = stored(storage, "alm_1709280000_00aa11")
        assert (s["enabled"], s["triggered_once"]) == (False, True)
        assert e._tasks == {}  # its timer no longer waits for tomorrow
        assert "Alarm alm_1709280000_00aa11 Max trigger count reached 2，Auto-disable" in log("INFO")
        e.stop()
    run(body())


def test_stop_cancels_pending_catch_ups(storage, reminders, clock):
    chimewell._set_timing(catchup_delay=30)

    async def body():
        storage.alarm_save(AGENT, record())
        clock.now = FRIDAY.replace(hour=10)
        e = restore_in_a_new_process(storage, reminders)
        (catchup,) = e._catchup_tasks
        e.stop()
        await settle(0.01)
        assert catchup.cancelled() and e._catchup_tasks == set()
        assert reminders.calls == []
    run(body())


def test_a_catch_up_whose_callback_fails_still_counts(storage, reminders, clock, log):
    chimewell._set_timing(catchup_delay=0.01)
    reminders.error = RuntimeError("agent is gone")

    async def body():
        storage.alarm_save(AGENT, record())
        clock.now = FRIDAY.replace(hour=10)
        e = restore_in_a_new_process(storage, reminders)
        await until(lambda: stored(storage, "alm_1709280000_00aa11")["trigger_count"] == 1)
        e.stop()
    run(body())
    assert log("ERROR") == ["Retro-triggerAlarm callback exception: agent is gone"]


def test_two_records_of_one_id_are_restored_once_the_last_read_winning(storage, reminders,
                                                                       clock, log):
    chimewell._set_timing(catchup_delay=0.01)
    clock.now = FRIDAY.replace(hour=10)
    # A hand edit left two copies of one alarm in the file; alarm_save would have
    # replaced the first, so the file is written as the edit left it.
    storage._write(AGENT, "alarms", [record(label="Old standup", trigger_count=5),
                                     record(label="Standup", trigger_count=2),
                                     record("alm_other")])

    async def body():
        e = restore_in_a_new_process(storage, reminders)
        assert sorted(e._tasks) == ["alm_1709280000_00aa11", "alm_other"]
        await until(lambda: len(reminders.calls) == 2
                    and stored(storage, "alm_other")["trigger_count"] == 1)
        await settle(0.05)
        assert sorted(c[1]["label"] for c in reminders.calls) == ["Standup", "Standup"]
        assert sorted(reminders.ids()) == ["alm_1709280000_00aa11", "alm_other"]
        assert [a["trigger_count"] for a in storage.alarm_load(AGENT)] == [3, 3, 1]
        e.stop()
    run(body())
    assert "alreadyRecovery Agent [team/alice] 's 2/3  Alarm (Retro-trigger: 2)" in log("INFO")


def test_one_bad_record_does_not_end_the_restore(storage, reminders, clock, log):
    class Flaky(AgentStorage):
        def alarm_load(self, agent_path):
            return ["not a record"] + super().alarm_load(agent_path)

        def alarm_update(self, agent_path, alarm_id, changes):
            if alarm_id == "alm_unsaved":
                raise OSError("disk on fire")
            return super().alarm_update(agent_path, alarm_id, changes)

    chimewell._set_timing(catchup_delay=0.01)
    clock.now = FRIDAY.replace(hour=10)
    storage.alarm_save(AGENT, record("alm_bad_time", time="24:00"))  # stored by hand
    storage.alarm_save(AGENT, record("alm_unsaved"))
    storage.alarm_save(AGENT, record("alm_fine"))

    async def body():
        e = restore_in_a_new_process(storage, reminders, storage_class=Flaky)
        # A store that cannot take the refreshed time does not cost the alarm its timer.
        assert sorted(e._tasks) == ["alm_fine", "alm_unsaved"]
        await until(lambda: sorted(reminders.ids()) == ["alm_fine", "alm_unsaved"])
        await until(lambda: stored(storage, "alm_fine")["trigger_count"] == 1)
        e.stop()
    run(body())
    assert log("ERROR") == [
        "Alarm [] restore failed: 'str' object has no attribute 'get'",
        "Alarm [alm_bad_time] restore failed: hour must be in 0..23",
        "Alarm alm_unsaved progress not saved: disk on fire",
        "Alarm alm_unsaved progress not saved: disk on fire",  # and its catch-up's
    ]
    assert "alreadyRecovery Agent [team/alice] 's 2/4  Alarm (Retro-trigger: 2)" in log("INFO")


def test_restore_outside_a_loop_schedules_nothing_and_catches_up_nothing(storage, reminders,
                                                                         clock, log):
    storage.alarm_save(AGENT, record())
    clock.now = FRIDAY.replace(hour=10)
    e = restore_in_a_new_process(storage, reminders)
    assert e._tasks == {} and e._catchup_tasks == set()
    assert log("ERROR") == [
        "Cannot get event loop，Alarm alm_1709280000_00aa11 Scheduling failed",
        "No running event loop，Cannot retro-trigger alarm [alm_1709280000_0]",
    ]


# --- the skill: declaration and dispatch ---------------------------------------------

DESCRIPTION = (
    "Alarm management — setHourReminder tools，ForinSpecifyTimegiveAgentSendRemindMessage，"
    "RemindAgentselfJigodosomeThing。SupportssetHourAlarm(mode=once)andmanytypesre-restoreMode: "
    "daily(everyDay)、weekdays(Weekdays)、weekly(everyweekSpecifyDay)、monthly(everyMonthSpecifyDay)"
    "、interval(CustomInterval)。【coresheartoriginalthen】Alarm = RemindAgentgodoThing; "
    "Tickloom(Scheduled trigger) = autoExecute workflow。BothnotneedMixuseorre-restoreSetting。"
    "1) ifresultTaskcanbycompleteallautomation（ifDailysetHourSearchnewnewsConcurrencyEmail），"
    "shouldtheinWorkflowinSettingScheduled trigger，toTimeautoExecute，notRequiresAdditional "
    "setAlarm。2) ifresultTaskRequiresAgentSubjective judgmentorInteraction（if'Daily9Reminder "
    "at timeICheckSystemStatus'），thenuseAlarmRemindAgent。3) ifresultBearheartWorkflowautoExecute"
    "'sResultnotreliable，Can add a delayed alarm step at end of workflow，"
    "RemindAgentCheckExecution result，andnotisre-restoreSettingAlarmgoTrigger sameMonTask。"
    "4) Avoid setting both scheduled trigger and alarm for same thing，This causes duplicate "
    "execution。onlyRequiresSetMontimes：Use scheduled trigger for auto-execution，Use alarm for "
    "human confirmation。Example:'Daily9Reminder at timeIlooknewnews'→useAlarm; 'Daily9Auto at "
    "timeSearchnewNews andSummarysendEmail'→useWorkflowScheduled trigger; 'Daily9Auto-send at "
    "timeEmail，9Point10MinuteRemindICheckEmailiswhethersendout'→WorkflowScheduled trigger+Mon "
    "LatencyCheckAlarm。Supportstarget_agentidParameter，canbySettingAlarmRemind specified agent "
    "to do something（CrossAgentRemind）。")

PARAMETERS = [
    ("action", "string", True, None, ["set", "list", "delete", "pause", "resume", "test"],
     "Action type: set(SettingAlarm), list(ColumnoutAlarm), delete(DeleteAlarm), "
     "pause(PauseAlarm), resume(RecoveryAlarm), test(TestTrigger)"),
    ("agentid", "string", False, "", None, "Agent ID，Default: the calling agent"),
    ("alarm_id", "string", False, "", None, "Alarm ID（delete/pause/resume Hourused)"),
    ("mode", "string", False, "once",
     ["once", "daily", "weekdays", "weekly", "monthly", "interval"],
     "AlarmMode: once(MontimesFixedHour), daily(everyDay), weekdays(Weekdays), "
     "weekly(everyweekSpecifyDay), monthly(everyMonthSpecifyDay), interval(CustomInterval)"),
    ("time", "string", False, "09:00", None,
     "Trigger time，HH:MM Format (24smallHourSystem)。once Mode: "
     "ifresultSpecifyTimealreadypastthentimesDayTrigger。daily/weekdays/weekly/monthly: "
     "everytimesTrigger'sHourMoment。Example: '09:00', '14:30', '23:59'"),
    ("label", "string", False, "", None,
     "AlarmTag/Name，if 'EarlywillRemind', 'Daily check-in', 'Weekly report reminder'"),
    ("message", "string", False, "", None,
     "Alarm triggeredHourSendgive Agent 'sRemindMessagecontent。"
     "shouldClearDescriptionneedAgentdowhat，if'pleaseCheckWorkflowExecution result'"
     "or'pleaseViewTodayDaySystemStatus'"),
    ("weekdays", "string", False, "", None,
     "weekly ModedownTriggerDay of week。SupportsmanytypesFormat: 'mon,wed,fri' or '0,2,4' or "
     "'周一,周三,周五' or 'mon-fri'。0or7=Mon, 1=Tue, ..., 6=Sun"),
    ("month_days", "string", False, "", None,
     "monthly ModeDate for next trigger，commaMinuteseparate。if '1,15' "
     "TableShoweveryMonth1numberand15number"),
    ("interval_seconds", "integer", False, 0, None,
     "interval ModeInterval in seconds，Minimal60seconds。if 1800=every30MinuteMinute, "
     "3600=every1smallHour, 7200=every2smallHour"),
    ("max_triggers", "integer", False, 0, None,
     "MaximumTriggertimescount，0TableIndicates unlimited。ifSetFor3thenTrigger3timesafterAuto-disable"),
    ("workflow_id", "string", False, "", None,
     "Bind'sWorkflowID，Alarm triggeredHourautoExecutetheWorkflow。notFillthenonlySendRemindMessage"),
    ("target_agentid", "string", False, "", None,
     "goalAgentID，Alarm triggeredHourRemind thisAgent。notFillthenRemindwhenfrontAgent(self)"),
]


def test_the_skill_declares_itself_to_the_host():
    assert (Chimewell.name, Chimewell.category) == ("alarm", "productivity")
    assert Chimewell.description == DESCRIPTION
    assert "dangerous" not in vars(Chimewell)
    got = [(p.name, p.type, p.required, p.default, p.enum, p.description)
           for p in Chimewell.parameters]
    assert got == PARAMETERS
    assert all(isinstance(p, SkillParameter) for p in Chimewell.parameters)


def test_what_the_model_is_told_of_weekdays_is_what_the_calendar_reads():
    assert chimewell._parse_weekdays("mon,wed,fri") == [0, 2, 4]
    assert chimewell._parse_weekdays("0,2,4") == [0, 2, 4]
    assert chimewell._parse_weekdays("周一,周三,周五") == [0, 2, 4]
    assert chimewell._parse_weekdays("mon-fri") == [0, 1, 2, 3, 4]
    assert chimewell._parse_weekdays("7") == [0] and chimewell._parse_weekdays("6") == [6]
    assert chimewell.WEEKDAY_NAMES == tickloom.WEEKDAY_NAMES
    assert chimewell.WEEKDAY_CN == tickloom.WEEKDAY_CN
    assert chimewell._parse_month_days("15,1，15") == [1, 15]
    assert chimewell._next_occurrence("daily", "09:00", from_dt=NINE) == NINE + timedelta(days=1)


def execute(**kw):
    kw.setdefault("_agent_path", AGENT)
    return run(Chimewell().execute(**kw))


@pytest.mark.parametrize("action, error", [
    (None, "Missing action Parameter"),
    ("   ", "Missing action Parameter"),
    (" Snooze ", "Unknown action: snooze。Supports: set, list, delete, pause, resume, test"),
])
def test_dispatch_refuses_missing_and_unknown_actions(process_engine, action, error, log):
    kw = {} if action is None else {"action": action}
    result = execute(**kw)
    assert isinstance(result, SkillResult)
    assert (result.success, result.error) == (False, error)
    assert log() == []


# --- the set action ------------------------------------------------------------------

ID = re.compile(r"^alm_\d{10,}_[0-9a-f]{6}$")
FIELDS = ["alarm_id", "mode", "time", "label", "message", "weekdays", "month_days",
          "interval_seconds", "max_triggers", "enabled", "trigger_count", "last_triggered",
          "next_trigger", "created_at", "workflow_id", "target_agentid"]


def test_set_files_a_record_under_the_calling_agent_and_schedules_it(process_engine, storage,
                                                                    clock):
    clock.now = FRIDAY.replace(hour=8, microsecond=250)
    result = execute(action=" SET ", mode="daily", time="9:30", weekdays="someday",
                     interval_seconds=600)
    assert result.success
    r = json.loads(result.output)
    assert list(r) == FIELDS and ID.match(r["alarm_id"])
    assert r == {**r, "mode": "daily", "time": "9:30", "label": "dailyAlarm",
                 "message": "⏰ AlarmRemind: dailyAlarm", "weekdays": [], "month_days": None,
                 "interval_seconds": None, "max_triggers": 0, "enabled": True,
                 "trigger_count": 0, "last_triggered": None,
                 "next_trigger": "2024-03-01T09:30:00",
                 "created_at": "2024-03-01T08:00:00.000250", "workflow_id": None,
                 "target_agentid": None}
    assert result.output == json.dumps(r, indent=2, ensure_ascii=False)
    assert "⏰" in result.output  # non-ASCII written as itself
    assert storage.alarm_load(AGENT) == [r]  # the caller's agent, not "default"
    assert storage.alarm_load("default") == []
    assert list(process_engine._tasks) == [r["alarm_id"]]
    assert result.message == (
        "⏰ AlarmalreadySetting!\n"
        f"  ID: {r['alarm_id']}\n"
        "  Tag: dailyAlarm\n"
        "  Mode: Daily 9:30\n"
        "  RemindMessage: ⏰ AlarmRemind: dailyAlarm\n"
        "  downtimesTrigger: 2024-03-01 09:30:00\n"
        "  MaximumTriggertimescount: Unlimited\n"
        "\n"
        "Alarm triggeredHourwillDirectionyouSendRemindMessage。canuse action='list' "
        "ViewthehasAlarm，action='delete' DeleteAlarm。")


def test_set_files_under_agentid_target_or_default(process_engine, storage, clock):
    execute(action="set", agentid="team/carol", label="a")
    execute(action="set", target_agentid="team/bob", label="b", max_triggers="3")
    execute(action="set", label="c", _agent_path="")
    assert [a["label"] for a in storage.alarm_load("team/carol")] == ["a"]
    (bob,) = storage.alarm_load("team/bob")
    assert (bob["label"], bob["target_agentid"], bob["max_triggers"]) == ("b", "team/bob", 3)
    assert [a["label"] for a in storage.alarm_load("default")] == ["c"]
    assert storage.alarm_load(AGENT) == []


@pytest.mark.parametrize("kw, error", [
    ({"mode": "weekly", "weekdays": "someday"},
     "weekly ModeRequires weekdays ParameterSpecifyDay of week (if 'mon,wed,fri' or '0,2,4')"),
    ({"mode": "monthly"}, "monthly ModeRequires month_days ParameterSpecifyDate (if '1,15')"),
    ({"mode": "interval", "interval_seconds": 59},
     "interval Mode's interval_seconds MinimalFor 60 seconds"),
    ({"mode": "Daily"}, "Cannot calculateNext trigger time，pleaseCheckParameter"),
    ({"mode": "daily", "workflow_id": "no_such_workflow"},
     "Workflow does not exist: no_such_workflow"),
])
def test_set_refusals_store_nothing(process_engine, storage, kw, error):
    result = execute(action="set", **kw)
    assert (result.success, result.error) == (False, error)
    assert storage.alarm_load(AGENT) == [] and process_engine._tasks == {}


@pytest.mark.parametrize("kw, error, text", [
    ({"interval_seconds": "often"}, ValueError, "invalid literal for int() with base 10: 'often'"),
    ({"max_triggers": [3]}, TypeError,
     "int() argument must be a string, a bytes-like object or a real number, not 'list'"),
    ({"mode": "daily", "time": "24:00"}, ValueError, None),
])
def test_set_lets_unforeseen_errors_through_before_storing(process_engine, storage, kw, error, text):
    # The number parameters are read by int() itself, in its own words.
    with pytest.raises(error) as raised:
        execute(action="set", **kw)
    assert text is None or str(raised.value) == text
    assert storage.alarm_load(AGENT) == []


def test_set_interval_and_once_texts(process_engine, clock):
    clock.now = FRIDAY.replace(hour=10)
    interval = execute(action="set", mode="interval", interval_seconds=5400.9)
    assert "  Mode: everyseparate 5400seconds (~90MinuteMinute)\n" in interval.message
    assert json.loads(interval.output)["next_trigger"] == "2024-03-01T11:30:00"
    once = execute(action="set", time="09:00")
    assert "  Mode: MontimesFixedHour，willat 2024-03-02 09:00 Trigger\n" in once.message
    assert "  downtimesTrigger: 2024-03-02 09:00:00\n" in once.message


# --- the workflow binding ------------------------------------------------------------

@pytest.mark.parametrize("kw, schedule", [
    ({"mode": "interval", "interval_seconds": 3600}, "interval::3600"),
    ({"mode": "daily", "time": "20:14"}, "daily:20:14"),
    ({"mode": "weekly", "time": "09:00:30", "weekdays": "mon,fri"}, "weekly:09:00:mon,fri"),
    ({"mode": "monthly", "time": "15:00", "month_days": "1,15"}, "monthly:15:00:1,15"),
])
def test_binding_writes_the_schedule_under_the_callers_path(process_engine, storage, log, kw,
                                                            schedule):
    storage.workflow_save(AGENT, {"id": "wf_digest", "name": "Digest", "schedule": ""})
    result = execute(action="set", workflow_id="wf_digest", target_agentid="team/bob", **kw)
    assert result.success
    (alarm,) = storage.alarm_load("team/bob")
    wf = storage.workflow_load(AGENT, "wf_digest")
    assert (wf["schedule"], wf["alarm_id"]) == (schedule, alarm["alarm_id"])
    assert f"alreadySyncWorkflow [wf_digest] 's schedule Field: {schedule}" in log("INFO")
    assert "\n  BindWorkflow: wf_digest\n  Remind targetAgent: team/bob\n" in result.message


def test_a_failed_binding_is_reported_and_sets_no_alarm(process_engine, storage, monkeypatch,
                                                        log):
    storage.workflow_save(AGENT, {"id": "wf_digest", "schedule": ""})

    def broken(self, agent_path, workflow_id, changes):
        raise OSError("read-only store")

    monkeypatch.setattr(AgentStorage, "workflow_update", broken)
    result = execute(action="set", mode="daily", workflow_id="wf_digest")
    assert (result.success, result.error) == (
        False, "SyncWorkflow schedule FieldFailed: read-only store")
    assert log("ERROR") == ["SyncWorkflow schedule FieldFailed: read-only store"]
    assert storage.alarm_load(AGENT) == [] and process_engine._tasks == {}


def test_the_bound_workflow_becomes_due_in_the_workflow_timer(process_engine, storage, clock,
                                                              monkeypatch):
    ran = []
    monkeypatch.setattr(WorkflowEngine, "hook",
                        staticmethod(lambda **call: ran.append(call) or {"status": "completed"}))
    storage.workflow_save(AGENT, {"id": "wf_digest", "name": "Digest", "schedule": ""})
    clock.now = FRIDAY.replace(hour=8)
    assert execute(action="set", mode="weekly", time="09:00:30", weekdays="fri,mon",
                   workflow_id="wf_digest").success

    timer = TickloomScheduler()
    timer.set_storage(AgentStorage())
    timer.set_engine(WorkflowEngine())
    tick = Clock(FRIDAY.replace(hour=8, minute=59))
    tickloom._set_clock(tick)
    try:
        worker = threading.Thread(target=timer._check_all_workflows)
        worker.start(), worker.join(30)
        assert ran == []  # not yet
        tick.now = FRIDAY.replace(hour=9, minute=0, second=5)
        worker = threading.Thread(target=timer._check_all_workflows)
        worker.start(), worker.join(30)
        assert [(c["agent_path"], c["workflow_id"]) for c in ran] == [(AGENT, "wf_digest")]
        assert storage.workflow_load(AGENT, "wf_digest")["last_status"] == "completed"
    finally:
        tickloom._set_clock(None)
        timer.stop()


# --- the management actions ----------------------------------------------------------

def test_list_shows_every_alarm_of_the_agent(process_engine, storage, clock):
    empty = execute(action="list")
    assert (empty.success, empty.message, empty.output) == (
        True, "Agent [team/alice] none yetAlarm", "[]")
    a = execute(action="set", mode="weekly", weekdays="mon,fri", label="Standup",
                workflow_id="", time="09:30")
    b_id = json.loads(execute(action="set", mode="interval", interval_seconds=1800).output)["alarm_id"]
    execute(action="pause", alarm_id=b_id)
    storage.alarm_update(AGENT, b_id, {"next_trigger": "2024-03-01T08:30:00.123456"})
    a_id = json.loads(a.output)["alarm_id"]
    listed = execute(action="list")
    assert listed.message == (
        "Agent [team/alice] total 2  Alarm:\n\n"
        f"  ✅ [{a_id[:16]}] Standup — everyweek [0, 4] 09:30\n"
        "      downtimes: 2024-03-01T09:30:00 | alreadyTrigger: 0times\n"
        f"  ⏸️ [{b_id[:16]}] intervalAlarm — everyseparate 1800seconds\n"
        "      downtimes: 2024-03-01T08:30:00 | alreadyTrigger: 0times")
    assert listed.output == json.dumps(storage.alarm_load(AGENT), indent=2, ensure_ascii=False)


@pytest.mark.parametrize("action, missing, done", [
    ("delete", "DeleteAlarmRequires alarm_id Parameter", "Alarm deleted: "),
    ("pause", "PauseAlarmRequires alarm_id Parameter", "Alarm paused: "),
    ("resume", "RecoveryAlarmRequires alarm_id Parameter", "Alarm resumed: "),
])
def test_id_actions_answer_missing_unknown_and_done(process_engine, storage, action, missing,
                                                    done):
    assert (execute(action=action).error, execute(action=action, alarm_id="  ").error) == (
        missing, missing)
    assert execute(action=action, alarm_id="alm_nope").error == "Alarm does not exist: alm_nope"
    alarm_id = json.loads(execute(action="set", mode="daily").output)["alarm_id"]
    result = execute(action=action, alarm_id=f" {alarm_id} ")
    assert (result.success, result.message) == (True, done + alarm_id)
    assert (alarm_id in process_engine._tasks) == (action == "resume")


def test_pause_and_resume_keep_the_engine_in_step(process_engine, storage, clock):
    clock.now = FRIDAY.replace(hour=10)
    alarm_id = json.loads(execute(action="set", time="09:00").output)["alarm_id"]
    assert execute(action="pause", alarm_id=alarm_id).success
    assert execute(action="pause", alarm_id=alarm_id).message == "Alarm paused: " + alarm_id
    assert stored(storage, alarm_id)["enabled"] is False
    assert alarm_id not in process_engine._tasks

    # A one-time alarm that has fired comes back for its next time of day.
    storage.alarm_update(AGENT, alarm_id, {"triggered_once": True, "trigger_count": 1})
    clock.now = FRIDAY.replace(hour=8)
    assert execute(action="resume", alarm_id=alarm_id).success
    s = stored(storage, alarm_id)
    assert (s["enabled"], s["triggered_once"]) == (True, False)
    assert s["next_trigger"] == "2024-03-02T09:00:00"  # resume stores none of its own
    assert alarm_id in process_engine._tasks

    assert execute(action="delete", alarm_id=alarm_id).success
    assert stored(storage, alarm_id) is None and alarm_id not in process_engine._tasks


def test_the_test_action_hands_one_reminder_to_the_callback(process_engine, reminders, storage):
    result = execute(action="test", label="", message="")
    assert (result.success, result.message) == (
        True, "TestAlarmalreadyTrigger! RemindMessage: ⏰ TestAlarmRemind: TestAlarm")
    ((agent, alarm, _),) = reminders.calls
    assert agent == AGENT
    assert list(alarm.items()) == [("alarm_id", "test"), ("mode", "test"),
                                   ("label", "TestAlarm"),
                                   ("message", "⏰ TestAlarmRemind: TestAlarm")]
    reminders.error = RuntimeError("no such agent")
    failed = execute(action="test", label="Ping", message="hello")
    assert (failed.success, failed.error) == (False, "TestTriggerFailed: no such agent")
    process_engine.set_callback(None)
    silent = execute(action="test", message="hello")
    assert (silent.success, silent.message) == (
        True, "TestAlarmMessagecontent: hello\n(Note: AlarmCallbackStillWeiSetting，MessageWeiActualSend)")
    assert storage.alarm_load(AGENT) == []


def test_the_skill_gives_the_engine_storage_and_reports_when_it_cannot(process_engine,
                                                                        monkeypatch, log):
    assert process_engine._storage is None
    execute(action="test")
    assert isinstance(process_engine._storage, AgentStorage)

    process_engine.set_storage(None)
    calls = []

    class Unavailable(AgentStorage):
        def __init__(self):
            calls.append(1)
            if len(calls) == 1:
                raise OSError("data folder missing")
            super().__init__()

    monkeypatch.setattr("core.agent_storage.AgentStorage", Unavailable)
    execute(action="test")
    assert process_engine._storage is None
    assert log("WARNING") == ["AlarmScheduler storage injection failed: data folder missing"]


# --- AlarmStore ----------------------------------------------------------------------

def test_the_store_reads_and_replaces_an_agents_alarms(process_engine, storage, clock):
    async def body():
        store = AlarmStore()
        assert isinstance(store._storage, AgentStorage)
        old = [record("alm_keep"), record("alm_drop")]
        for r in old:
            storage.alarm_save(AGENT, r)
            process_engine.schedule(AGENT, r)
        assert store.load(AGENT) == old

        changed = record("alm_keep", time="10:30", next_trigger=None)
        added = record("alm_new", mode="weekdays")
        paused = record("alm_paused", enabled=False)
        store.save(AGENT, [changed, added, paused])
        assert [a["alarm_id"] for a in storage.alarm_load(AGENT)] == [
            "alm_keep", "alm_new", "alm_paused"]
        assert stored(storage, "alm_keep")["time"] == "10:30"
        # The engine follows: the dropped alarm no longer fires, the changed one
        # waits for its new time, the paused one has no task.
        assert sorted(process_engine._tasks) == ["alm_keep", "alm_new"]
        assert changed["next_trigger"] == "2024-03-01T10:30:00"

        store.save(AGENT, store.load(AGENT))
        assert [a["alarm_id"] for a in storage.alarm_load(AGENT)] == [
            "alm_keep", "alm_new", "alm_paused"]
        store.save(AGENT, [])
        assert storage.alarm_load(AGENT) == [] and process_engine._tasks == {}
        store.save("team/new", [record("alm_x")])
        assert "team/new" in store.list_all_agents()
    run(body())


def test_a_store_save_that_fails_half_way_loses_no_alarm(storage, monkeypatch):
    for r in (record("alm_a"), record("alm_b")):
        storage.alarm_save(AGENT, r)
    store = AlarmStore()
    real_save = AgentStorage.alarm_save

    def failing(self, agent_path, alarm):
        if alarm["alarm_id"] == "alm_d":
            raise OSError("disk full")
        return real_save(self, agent_path, alarm)

    monkeypatch.setattr(AgentStorage, "alarm_save", failing)
    with pytest.raises(OSError):
        store.save(AGENT, [record("alm_c"), record("alm_d")])
    ids = {a["alarm_id"] for a in storage.alarm_load(AGENT)}
    assert {"alm_a", "alm_b"} <= ids
