"""core.mailrun as the host sees it: records and enumerations, the agent queue on a
real event loop, the queue manager with its idle sweep under a controlled clock, and
the group message bus with its texts exactly as the host's agents receive them."""

import asyncio
import collections.abc
import dataclasses
import enum
import itertools
import re

import pytest

from core import mailrun
from core.mailrun import (GroupMessageBus, IncomingMessage, InterruptDecision, Mailrun,
                          MessagePriority, MessageQueueManager, MessageType, ResumePoint,
                          decide_interrupt, get_message_queue_manager)

from controlled_clock import Clock
from host_calls import run

# Read before any test runs: loading the module makes no manager.
GLOBAL_MANAGER_AT_LOAD = mailrun._global_manager

LOGGER = "corvane.message_queue"
FW = "\uff1a"  # full-width colon of the group texts

_counter = itertools.count()


def unique(prefix="agent"):
    """An agent path no other test uses (the manager is process-wide)."""
    return f"test/{prefix}{next(_counter)}"


def msg(priority=MessagePriority.NORMAL, msg_id=None, msg_type=MessageType.USER_MESSAGE,
        content="hello", **fields):
    if msg_id is not None:
        fields["msg_id"] = msg_id
    return IncomingMessage(msg_type=msg_type, priority=priority, content=content, **fields)


def finish_at_once(coro):
    """The result of a coroutine that completes on its first step, without a loop."""
    with pytest.raises(StopIteration) as stop:
        coro.send(None)
    return stop.value.value


@pytest.fixture
def clock():
    c = Clock(1_700_000_000.0)
    mailrun._set_clock(c)
    yield c
    mailrun._set_clock(None)


# --- enumerations ---------------------------------------------------------------------

@pytest.mark.parametrize("cls, members", [
    (MessagePriority, [("URGENT", "urgent"), ("NORMAL", "normal"), ("LOW", "low")]),
    (MessageType, [("USER_MESSAGE", "user_message"), ("GROUP_MENTION", "group_mention"),
                   ("PRIVATE_MESSAGE", "private_message"), ("REMINDER", "reminder"),
                   ("CASCADE_MENTION", "cascade_mention"),
                   ("GROUP_AGENT_MESSAGE", "group_agent_message")]),
    (InterruptDecision, [("PAUSE_AND_RESPOND", "pause_and_respond"),
                         ("QUEUE_AND_CONTINUE", "queue_and_continue"),
                         ("ABORT_AND_RESPOND", "abort_and_respond"),
                         ("NO_INTERRUPT", "no_interrupt")]),
])
def test_enumerations_are_str_valued_enums(cls, members):
    assert issubclass(cls, enum.Enum) and issubclass(cls, str)
    assert cls.__module__ == "core.mailrun"
    assert [(m.name, m.value) for m in cls] == members
    for name, value in members:
        member = cls[name]
        assert member == value and hash(member) == hash(value)
        assert cls(value) is member
        assert str(member) == f"{cls.__name__}.{name}"
        assert f"{member}" == f"{cls.__name__}.{name}"
    by_member = {m: i for i, m in enumerate(cls)}
    assert by_member[members[0][1]] == 0  # the value text finds the member's entry
    with pytest.raises(ValueError):
        cls(members[0][0])  # a member's name is not its value
    assert members[0][0] not in by_member


# --- records ----------------------------------------------------------------------------

def test_incoming_message_defaults_are_per_record(clock):
    a = msg()
    clock.now += 1
    b = msg()
    assert dataclasses.is_dataclass(IncomingMessage)
    assert [f.name for f in dataclasses.fields(IncomingMessage)] == [
        "msg_type", "priority", "content", "metadata", "timestamp", "msg_id", "sender_id",
        "sender_name", "group_id", "session_id"]
    for m in (a, b):
        assert re.fullmatch(r"[0-9a-f]{12}", m.msg_id)
        assert (m.sender_id, m.sender_name, m.group_id, m.session_id) == ("", "", "", "")
    assert a.msg_id != b.msg_id
    assert (a.timestamp, b.timestamp) == (1_700_000_000.0, 1_700_000_001.0)
    a.metadata["k"] = 1
    assert b.metadata == {}
    assert a != b and dataclasses.replace(a) == a
    positional = IncomingMessage(MessageType.REMINDER, MessagePriority.LOW, "c", {"x": 1}, 5.0, "id")
    assert (positional.metadata, positional.timestamp, positional.msg_id) == ({"x": 1}, 5.0, "id")
    positional.content = "changed"  # plain mutable records
    assert positional.content == "changed"


@pytest.mark.parametrize("cls, kwargs", [
    (IncomingMessage, dict(msg_type=MessageType.REMINDER, priority=MessagePriority.LOW)),
    (IncomingMessage, dict(priority=MessagePriority.LOW, content="c")),
    (ResumePoint, dict(session_id="s")),
    (ResumePoint, dict(agent_path="a")),
])
def test_records_require_their_required_fields(cls, kwargs):
    with pytest.raises(TypeError):
        cls(**kwargs)


@pytest.mark.parametrize("kwargs, created, expires", [
    ({}, 1_700_000_000.0, 1_700_086_400.0),
    ({"created_at": 100.0}, 100.0, 86_500.0),
    ({"created_at": 100.0, "expires_at": 5.0}, 100.0, 5.0),
    ({"created_at": 100.0, "expires_at": 0}, 100.0, 86_500.0),
])
def test_resume_point_expiry_rule_at_construction(clock, kwargs, created, expires):
    p = ResumePoint(session_id="s", agent_path="a", **kwargs)
    assert (p.created_at, p.expires_at) == (created, expires)
    assert p.messages_snapshot == [] and p.messages_snapshot is not ResumePoint("s", "a").messages_snapshot
    p.expires_at = 0  # a later assignment is not looked at again
    assert p.expires_at == 0


def test_resume_point_expires_strictly_after_its_instant(clock):
    p = ResumePoint(session_id="s", agent_path="a", expires_at=clock.now + 10)
    clock.now += 10
    assert not p.is_expired()
    clock.now += 0.001
    assert p.is_expired()
    assert ResumePoint(session_id="s", agent_path="a", expires_at=5.0).is_expired()


def test_resume_point_to_dict_and_back(clock):
    p = ResumePoint(session_id="s", agent_path="a", messages_snapshot=[{"role": "user"}],
                    task_summary="t", last_action="x", iteration=4, interrupt_count=1)
    d = p.to_dict()
    assert list(d) == ["session_id", "agent_path", "messages_snapshot", "task_summary",
                       "last_action", "iteration", "interrupt_count", "created_at", "expires_at"]
    assert d["messages_snapshot"] is p.messages_snapshot  # values as they are
    assert ResumePoint.from_dict(d) == p


def test_resume_point_read_back_without_creation_time_is_not_stale(clock):
    # Read back without "created_at", a point counts as made now, not at the epoch.
    p = ResumePoint.from_dict({})
    assert (p.session_id, p.agent_path, p.messages_snapshot) == ("", "", [])
    assert (p.iteration, p.interrupt_count) == (0, 0)
    assert p.created_at == clock.now
    assert p.expires_at == clock.now + 86400
    assert not p.is_expired()
    clock.now += 86400.5
    assert p.is_expired()


def test_resume_point_from_dict_takes_present_keys_as_they_are(clock):
    p = ResumePoint.from_dict({"created_at": 1000.0, "task_summary": None, "other": 1})
    assert (p.created_at, p.expires_at, p.task_summary) == (1000.0, 87400.0, None)
    assert not hasattr(p, "other")
    assert ResumePoint.from_dict({"created_at": 0.0}).expires_at == 86400.0  # explicit epoch kept
    with pytest.raises(TypeError):
        ResumePoint.from_dict({"created_at": None})  # the expiry rule cannot add to it


# --- queue: order, identity, de-duplication ---------------------------------------------------

U, N, L = MessagePriority.URGENT, MessagePriority.NORMAL, MessagePriority.LOW


@pytest.mark.parametrize("pushes, expected", [
    ([("a", L), ("b", N), ("c", U), ("d", N)], "cbda"),
    ([("x", "other"), ("a", L), ("y", None), ("u", U)], "uaxy"),  # unknown ranks last, in order
    ([("a", "urgent"), ("b", U), ("c", "low"), ("d", "normal")], "abdc"),  # value texts rank alike
    ([("a", "URGENT"), ("b", L)], "ba"),  # a member's name is no priority
])
def test_queue_order(pushes, expected):
    async def main():
        q = Mailrun(unique())
        sent = {name: msg(priority, msg_id=name) for name, priority in pushes}
        for m in sent.values():
            await q.push(m)
        assert [m.msg_id for m in q._pending] == list(expected)
        assert await q.peek() is sent[expected[0]]
        got = [await q.pop() for _ in expected]
        assert all(g is sent[name] for g, name in zip(got, expected))  # the very objects
        assert await q.pop() is None
    run(main())


def test_repeated_id_is_dropped(log):
    async def main():
        q = Mailrun("ag")
        first = msg(msg_id="same")
        await q.push(first)
        log.clear()
        await q.push(msg(msg_id="same", priority=U))
        assert log() == ["[MessageQueue] ag ignoring duplicate message: same"]
        assert q._pending == [first] and len(q._recent_msg_ids) == 1
        assert await q.pop() is first
        await q.push(first)  # its id is still in the window
        assert not q.has_pending
        assert q._is_duplicate("same") and not q._is_duplicate("other")
    run(main())


def test_concurrent_pushes_of_one_id_accept_exactly_one():
    async def main():
        q = Mailrun(unique())
        await asyncio.gather(*[q.push(msg(msg_id="x", content=str(i))) for i in range(5)])
        assert [m.content for m in await q.pop_all()] == ["0"]
    run(main())


def test_window_forgets_the_older_half_when_full():
    async def main():
        q = Mailrun(unique())
        for i in range(1000):
            await q.push(msg(msg_id=f"id{i}"))
        assert len(q._recent_msg_ids) == 1000
        await q.push(msg(msg_id="new"))
        ids = list(q._recent_msg_ids)
        assert len(ids) == 501 and ids[0] == "id500" and ids[-1] == "new"
        await q.pop_all()
        await q.push(msg(msg_id="id0"))  # forgotten, so accepted again
        await q.push(msg(msg_id="id500"))  # still remembered
        assert [m.msg_id for m in await q.pop_all()] == ["id0"]
        q._record_msg_id("id500")  # known: keeps its place
        assert list(q._recent_msg_ids)[0] == "id500"
    run(main())


def test_pending_flag_and_pop_all():
    async def main():
        q = Mailrun(unique())
        assert await q.pop_all() == [] and not q.has_pending
        a, b = msg(priority=L), msg(priority=U)
        await q.push(a)
        await q.push(b)
        assert q.has_pending
        assert await q.pop() is b and q.has_pending
        assert await q.pop() is a and not q.has_pending
        await q.push(msg())
        assert len(await q.pop_all()) == 1 and not q.has_pending
    run(main())


def test_push_log_line_shows_type_priority_sender_and_length(log):
    async def main():
        q = Mailrun("agent/x")
        await q.push(msg(priority=U, sender_name="Ann", sender_id="a1"))
        await q.push(msg(priority=L, msg_type=MessageType.REMINDER, sender_id="a1"))
        await q.push(msg(priority="low", msg_type="reminder"))
    run(main())
    assert log("INFO") == [
        "[Message queue] agent/x received new message: type=MessageType.USER_MESSAGE, "
        "priority=MessagePriority.URGENT, from=Ann, QueueLength=1",
        "[Message queue] agent/x received new message: type=MessageType.REMINDER, "
        "priority=MessagePriority.LOW, from=a1, QueueLength=2",
        "[Message queue] agent/x received new message: type=reminder, priority=low, "
        "from=, QueueLength=3",
    ]


def test_push_log_record_is_the_one_logger_info_makes(log, caplog, monkeypatch):
    """The line is built only when the level is on, yet its record names the awaiting
    code as its caller, as logger.info called there would; a replaced info() is used."""
    import logging
    logger = logging.getLogger(LOGGER)

    async def pusher(q, m):
        await q.push(m)

    q = Mailrun("agent/r")
    run(pusher(q, msg(sender_name="Ann")))
    [record] = [r for r in caplog.records if r.name == LOGGER]
    assert (record.levelname, record.funcName, record.filename) == ("INFO", "pusher", "test_mailrun.py")
    assert record.lineno == pusher.__code__.co_firstlineno + 1 and record.args == ()
    run(pusher(q, msg(msg_id="dup")))
    run(pusher(q, msg(msg_id="dup")))
    assert log("DEBUG") == ["[MessageQueue] agent/r ignoring duplicate message: dup"]
    seen = []
    monkeypatch.setattr(logger, "info", seen.append)
    run(pusher(q, msg(sender_name="Bo")))
    assert seen == ["[Message queue] agent/r received new message: type=MessageType.USER_MESSAGE, "
                    "priority=MessagePriority.NORMAL, from=Bo, QueueLength=3"]
    monkeypatch.undo()
    # With the level off nothing is logged, and the push still does its work.
    logger.setLevel(logging.WARNING)
    log.clear()
    run(pusher(q, msg()))
    assert log() == [] and len(q._pending) == 4


def test_push_and_pop_bind_their_arguments_as_python_would():
    async def main():
        q = Mailrun(unique())
        m = msg()
        await q.push(message=m)
        assert await q.pop() is m and await Mailrun.pop(q) is None
        with pytest.raises(TypeError, match=r"Mailrun.push\(\) missing 1 required positional argument: 'message'"):
            q.push()
        with pytest.raises(TypeError, match=r"Mailrun.pop\(\) takes 1 positional argument but 2 were given"):
            q.pop(m)
    run(main())


def test_every_coroutine_is_a_native_coroutine():
    async def main():
        q = Mailrun(unique())
        coros = [q.push(msg()), q.pop(), q.peek(), q.pop_all(), q.wait_for_message(0.01),
                 MessageQueueManager().push_to_agent(unique(), msg()),
                 GroupMessageBus("g").broadcast_user_message("x"),
                 GroupMessageBus("g").broadcast_agent_message("a", "x")]
        for c in coros:
            assert isinstance(c, collections.abc.Coroutine) and asyncio.iscoroutine(c)
        assert coros[0].__qualname__ == "Mailrun.push"
        tasks = [asyncio.create_task(c) for c in coros]
        await asyncio.wait_for(asyncio.gather(*tasks), 5)
    run(main())


# --- queue: waiting -----------------------------------------------------------------------

def test_wait_answers_at_once_while_a_message_is_pending():
    async def main():
        q = Mailrun(unique())
        await q.push(msg())
        await asyncio.sleep(0.01)
        assert finish_at_once(q.wait_for_message()) is True
        assert finish_at_once(q.wait_for_message(0)) is True
        await q.pop()
        assert finish_at_once(q.wait_for_message(0)) is False  # no positive time-out
        assert finish_at_once(q.wait_for_message(-1)) is False
    run(main())


def test_wait_times_out_with_false_after_the_default_second():
    async def main():
        q = Mailrun(unique())
        await q.push(msg())
        await q.pop_all()
        loop = asyncio.get_running_loop()
        start = loop.time()
        assert await q.wait_for_message() is False
        assert 0.9 <= loop.time() - start < 5  # the default second, not forever
        assert await q.wait_for_message(0.02) is False
        assert q._waiter_count == 0
    run(main())


def test_one_push_wakes_every_waiting_consumer():
    async def main():
        q = Mailrun(unique())
        waiters = [asyncio.create_task(q.wait_for_message(10)) for _ in range(4)]
        forever = asyncio.create_task(q.wait_for_message(None))
        await asyncio.sleep(0.01)
        assert q._waiter_count == 5 and not any(w.done() for w in waiters)
        m = msg()
        await q.push(m)
        assert await q.pop() is m  # emptied before the waiters resume ...
        results = await asyncio.wait_for(asyncio.gather(*waiters, forever), 1)
        assert results == [True] * 5  # ... they were woken, so they answer true
        assert q._waiter_count == 0
    run(main())


def test_duplicate_push_wakes_nobody():
    async def main():
        q = Mailrun(unique())
        await q.push(msg(msg_id="d"))
        await q.pop()
        waiter = asyncio.create_task(q.wait_for_message(0.1))
        await asyncio.sleep(0.01)
        await q.push(msg(msg_id="d"))
        assert await waiter is False
    run(main())


def test_cancelled_wait_leaves_no_waiter_behind():
    async def main():
        q = Mailrun(unique())
        task = asyncio.create_task(q.wait_for_message(30))
        await asyncio.sleep(0.01)
        assert q._waiter_count == 1
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        assert q._waiter_count == 0
        with pytest.raises(asyncio.TimeoutError):
            await asyncio.wait_for(q.wait_for_message(30), 0.02)
        assert q._waiter_count == 0
        # The queue still works for the next consumer.
        waiter = asyncio.create_task(q.wait_for_message(5))
        await asyncio.sleep(0)
        await q.push(msg())
        assert await waiter is True
    run(main())


def test_unfinished_wait_closed_by_its_owner_leaves_no_waiter():
    async def main():
        q = Mailrun(unique())
        coro = q.wait_for_message(30)
        future = coro.send(None)  # now suspended on a loop future
        assert isinstance(future, asyncio.Future) and q._waiter_count == 1
        coro.close()
        assert q._waiter_count == 0
    run(main())


# --- queue: interrupt and resume point -----------------------------------------------------

def test_interrupt_flag_and_decision(log):
    q = Mailrun("ag")
    assert not q.has_interrupt and q._interrupt_decision is None
    q.set_interrupt(InterruptDecision.PAUSE_AND_RESPOND)
    q.set_interrupt(InterruptDecision.ABORT_AND_RESPOND)
    assert q.has_interrupt and q._interrupt_decision is InterruptDecision.ABORT_AND_RESPOND
    q.clear_interrupt()
    assert not q.has_interrupt and q._interrupt_decision is None
    assert log() == ["[MessageQueue] ag set interrupt: InterruptDecision.PAUSE_AND_RESPOND",
                     "[MessageQueue] ag set interrupt: InterruptDecision.ABORT_AND_RESPOND"]


@pytest.mark.parametrize("count, expected", [(None, True), (0, True), (2, True), (3, False), (9, False)])
def test_can_interrupt_while_below_the_limit(count, expected):
    q = Mailrun(unique())
    assert Mailrun.MAX_INTERRUPT_COUNT == 3 and q.MAX_INTERRUPT_COUNT == 3
    if count is not None:
        # Expired points count like any other.
        q.save_resume_point(ResumePoint(session_id="s", agent_path="a", interrupt_count=count,
                                        expires_at=1.0))
    assert q.can_interrupt() is expected


def test_resume_point_is_saved_replaced_and_cleared(log):
    async def main():
        q = Mailrun("ag")
        await q.push(msg())
        first = ResumePoint(session_id="s1", agent_path="ag", task_summary="x" * 200)
        second = ResumePoint(session_id="s2", agent_path="ag")
        q.save_resume_point(first)
        q.save_resume_point(second)
        assert q.get_resume_point() is second
        q.clear_resume_point()
        assert q.get_resume_point() is None
        assert q.has_pending and not q.has_interrupt  # independent of each other
    run(main())
    assert log("INFO")[1:] == [
        "[Resume point] ag Save resume point: session=s1, summary=" + "x" * 80 + "...",
        "[Resume point] ag Save resume point: session=s2, summary=...",
    ]


# --- manager -------------------------------------------------------------------------------

def test_manager_registry(clock):
    async def main():
        mgr = MessageQueueManager()
        assert not mgr.has_queue("a") and mgr._queues == {}
        q = mgr.get_queue("a")
        clock.now += 5
        assert mgr.get_queue("a") is q and mgr._last_access == {"a": clock.now}
        clock.now += 5
        mgr.has_queue("a")
        mgr.get_all_queues()
        assert mgr._last_access == {"a": clock.now - 5}  # neither stamps
        m = msg()
        await mgr.push_to_agent("b", m)
        assert mgr._last_access["b"] == clock.now
        assert await mgr.get_queue("b").peek() is m
        everything = mgr.get_all_queues()
        assert list(everything) == ["a", "b"] and everything["a"] is q
        everything.clear()
        assert mgr.has_queue("a")
        assert mgr.remove_queue("a") is True and mgr.remove_queue("a") is False
        fresh = mgr.get_queue("b")
        assert fresh is mgr.get_queue("b")
    run(main())


def test_push_to_agent_does_nothing_until_awaited():
    mgr = MessageQueueManager()
    coro = mgr.push_to_agent("lazy", msg())
    assert not mgr.has_queue("lazy")
    coro.close()


@pytest.mark.parametrize("idle_for, limit, removed", [
    (3600, None, False),      # exactly the default limit stays
    (3600.5, None, True),
    (3600.5, 0, True),        # 0 means the default too
    (5, -1, True),            # a negative limit takes every idle queue
    (7200, 10_000, False),
])
def test_sweep_limits(clock, log, idle_for, limit, removed):
    mgr = MessageQueueManager()
    mgr.get_queue("idle")
    clock.now += idle_for
    log.clear()
    assert (mgr.cleanup_idle() if limit is None else mgr.cleanup_idle(limit)) == int(removed)
    assert mgr.has_queue("idle") is not removed
    assert log() == (["MessageQueueManager: cleaned 1 idle queues"] if removed else [])


def test_sweep_reads_the_instance_limit_and_logs_once(clock, log):
    mgr = MessageQueueManager()
    assert mgr._MAX_IDLE_SECONDS == 3600
    for path in "abc":
        mgr.get_queue(path)
    mgr._MAX_IDLE_SECONDS = 10
    clock.now += 11
    log.clear()
    assert mgr.cleanup_idle() == 3 and mgr._queues == {}
    assert log() == ["MessageQueueManager: cleaned 3 idle queues"]


def test_sweep_never_loses_a_pending_message(clock):
    async def main():
        mgr = MessageQueueManager()
        m = msg()
        await mgr.push_to_agent("busy", m)
        mgr.get_queue("empty")
        clock.now += 10_000
        assert mgr.cleanup_idle() == 1
        assert mgr.has_queue("busy") and not mgr.has_queue("empty")
        assert await mgr.get_queue("busy").pop() is m
    run(main())


def test_sweep_keeps_queues_their_consumers_use(clock):
    async def main():
        mgr = MessageQueueManager()
        polled = mgr.get_queue("polled")   # the consumer keeps this object and reads it
        waiting = mgr.get_queue("waiting")
        mgr.get_queue("forgotten")
        for _ in range(3):
            clock.now += 3000
            await polled.pop_all()
            polled.has_pending
        task = asyncio.create_task(waiting.wait_for_message(None))
        await asyncio.sleep(0)
        clock.now += 3000
        assert mgr.cleanup_idle() == 1
        assert set(mgr.get_all_queues()) == {"polled", "waiting"}
        # A producer reaching the waiting agent later still wakes it.
        await mgr.push_to_agent("waiting", msg())
        assert await asyncio.wait_for(task, 1) is True
    run(main())


def test_global_manager_is_made_on_first_use(monkeypatch):
    assert GLOBAL_MANAGER_AT_LOAD is None
    manager = get_message_queue_manager()
    assert isinstance(manager, MessageQueueManager)
    assert get_message_queue_manager() is manager is mailrun._global_manager
    # The slot is read at each call: emptied, the next call fills it anew.
    monkeypatch.setattr(mailrun, "_global_manager", None)
    fresh = get_message_queue_manager()
    assert fresh is not manager and mailrun._global_manager is fresh


@pytest.mark.parametrize("message, point", [
    (msg(priority=U, msg_type=MessageType.USER_MESSAGE), None),
    (msg(priority=L, msg_type=MessageType.GROUP_MENTION),
     ResumePoint(session_id="s", agent_path="a", interrupt_count=3)),
])
def test_decide_interrupt_always_queues(message, point):
    assert decide_interrupt(message, point) is InterruptDecision.QUEUE_AND_CONTINUE
    assert decide_interrupt(message) == "queue_and_continue"


# --- group bus ----------------------------------------------------------------------------

@pytest.fixture
def group():
    """A bus with members A, B and C on fresh agent paths."""
    bus = GroupMessageBus(unique("group"))
    paths = [unique(n) for n in "abc"]
    for path, name in zip(paths, ["Alice", "Bob", "Carol"]):
        bus.register_member(path, name)
    return bus, paths


def pending_of(path):
    async def take():
        return await get_message_queue_manager().get_queue(path).pop_all()
    return run(take())


@pytest.mark.parametrize("broadcast_type, priority, text", [
    ("final_response", N, "[Group chat] Alice replied: done"),
    ("tool_result", L, "[Group chat] Alice ExecuteToolinvocation" + FW + "done"),
    ("text_delta", L, "[Group chat] Alice" + FW + "done"),
    ("anything", L, "[Group chat] Alice" + FW + "done"),
])
def test_agent_broadcast_reaches_the_others(group, log, broadcast_type, priority, text):
    bus, (a, b, c) = group
    log.clear()
    run(bus.broadcast_agent_message(a, "done", broadcast_type))
    assert pending_of(a) == []
    got_b, got_c = pending_of(b), pending_of(c)
    for [m] in (got_b, got_c):
        assert (m.msg_type, m.priority, m.content) == (MessageType.GROUP_AGENT_MESSAGE, priority, text)
        assert (m.sender_id, m.sender_name, m.group_id, m.metadata) == (a, "Alice", bus.group_id, {})
    assert got_b[0] is not got_c[0] and got_b[0].msg_id != got_c[0].msg_id
    assert log()[-1] == (f"[Group chatbus] Broadcast Alice message to 2 members "
                         f"(type={broadcast_type}, content=done...)")


def test_agent_broadcast_default_type_is_final_response(group):
    bus, (a, b, c) = group
    run(bus.broadcast_agent_message(a, "hi"))
    assert [m.content for m in pending_of(b)] == ["[Group chat] Alice replied: hi"]


def test_finished_and_unregistered_senders(group):
    bus, (a, b, c) = group
    bus.mark_finished(b)
    assert bus.is_member_finished(b) and not bus.is_member_finished(a)
    assert bus.active_members == {a: "Alice", c: "Carol"}
    run(bus.broadcast_agent_message(a, "1"))
    assert pending_of(b) == [] and len(pending_of(c)) == 1
    # A finished sender still speaks under its registered name.
    run(bus.broadcast_agent_message(b, "2"))
    assert [m.content for m in pending_of(a)] == ["[Group chat] Bob replied: 2"]
    assert len(pending_of(c)) == 1
    # An unregistered sender's path stands for its name, and everyone active hears it.
    stranger = unique("stranger")
    run(bus.broadcast_agent_message(stranger, "3"))
    for path in (a, c):
        [m] = pending_of(path)
        assert (m.sender_name, m.content) == (stranger, f"[Group chat] {stranger} replied: 3")


def test_nothing_to_send_pushes_and_logs_nothing(log):
    bus = GroupMessageBus(unique("group"))
    solo = unique()
    run(bus.broadcast_user_message("x"))
    run(bus.broadcast_agent_message(solo, "x"))
    bus.register_member(solo, "Solo")
    log.clear()
    run(bus.broadcast_agent_message(solo, "x"))  # the sender is the only active member
    assert log() == [] and pending_of(solo) == []


@pytest.mark.parametrize("sender, text", [
    (None, "[Group chatnew message] User" + FW + "hey"),
    ("Dana", "[Group chatnew message] Dana" + FW + "hey"),
    ("", "[Group chatnew message] " + FW + "hey"),
])
def test_user_broadcast_reaches_every_active_member(group, log, sender, text):
    bus, paths = group
    bus.mark_finished(paths[2])
    log.clear()
    run(bus.broadcast_user_message("hey") if sender is None else bus.broadcast_user_message("hey", sender))
    for path in paths[:2]:
        [m] = pending_of(path)
        assert (m.msg_type, m.priority, m.content, m.sender_id) == (MessageType.USER_MESSAGE, U, text, "user")
        assert (m.sender_name, m.group_id) == ("User" if sender is None else sender, bus.group_id)
    assert pending_of(paths[2]) == []
    assert log()[-1] == "[Group chatbus] BroadcastUsermessage to 2 members: hey..."


def test_user_message_stands_ahead_of_agent_output(group):
    bus, (a, b, c) = group
    run(bus.broadcast_agent_message(a, "tool", "tool_result"))
    run(bus.broadcast_agent_message(a, "reply"))
    run(bus.broadcast_user_message("person"))
    assert [m.priority for m in pending_of(b)] == [U, N, L]


def test_long_content_is_pushed_whole_and_logged_cut(group, log):
    bus, (a, b, c) = group
    content = "中" * 200
    log.clear()
    run(bus.broadcast_agent_message(a, content))
    run(bus.broadcast_user_message(content))
    contents = [m.content for m in pending_of(b)]
    assert contents == ["[Group chatnew message] User" + FW + content,
                        "[Group chat] Alice replied: " + content]
    bus_lines = [line for line in log() if line.startswith("[Group chatbus]")]
    assert bus_lines == [
        "[Group chatbus] Broadcast Alice message to 2 members (type=final_response, content="
        + "中" * 80 + "...)",
        "[Group chatbus] BroadcastUsermessage to 3 members: " + "中" * 80 + "...",
    ]


def test_bus_membership_log_lines_and_cleanup(log):
    gid = unique("group")
    bus = GroupMessageBus(gid)
    a = unique()
    bus.register_member(a)
    bus.register_member(a, "Renamed")
    nameless = unique()
    bus.register_member(nameless, None)
    assert bus._members == {a: "Renamed", nameless: nameless}
    run(bus.broadcast_user_message("kept"))
    bus.mark_finished(a)
    bus.cleanup()
    assert bus.active_members == {} and bus._members == {} and bus._finished_agents == set()
    run(bus.broadcast_user_message("lost"))
    for path in (a, nameless):
        assert [m.content for m in pending_of(path)] == ["[Group chatnew message] User" + FW + "kept"]
    bus.register_member(a, "Back")  # still usable
    assert bus.active_members == {a: "Back"}
    assert [line for line in log() if line.startswith("[GroupChatBus]")] == [
        f"[GroupChatBus] Created group message bus: group_id={gid}",
        f"[GroupChatBus] Registered member: {a} ({a})",
        f"[GroupChatBus] Registered member: Renamed ({a})",
        f"[GroupChatBus] Registered member: {nameless} ({nameless})",
        f"[GroupChatBus] Cleaned up group message bus: group_id={gid}",
        f"[GroupChatBus] Registered member: Back ({a})",
    ]


def test_one_agent_in_two_groups_gets_both():
    agent, other = unique(), unique()
    first, second = GroupMessageBus(unique("g")), GroupMessageBus(unique("g"))
    for bus in (first, second):
        bus.register_member(agent)
        bus.register_member(other)
    run(first.broadcast_agent_message(other, "one"))
    run(second.broadcast_agent_message(other, "two"))
    assert [m.group_id for m in pending_of(agent)] == [first.group_id, second.group_id]
    assert first._queue_mgr is second._queue_mgr is get_message_queue_manager()


class FlakyManager:
    """The real manager, except that pushes to `failing` raise, and every push first
    lets the loop run (so other tasks can act mid-broadcast)."""

    def __init__(self, failing=(), during=None):
        self.real = get_message_queue_manager()
        self.failing = set(failing)
        self.during = during

    async def push_to_agent(self, agent_path, message):
        await asyncio.sleep(0)
        if self.during:
            self.during()
            self.during = None
        if agent_path in self.failing:
            raise RuntimeError("queue is gone")
        await self.real.push_to_agent(agent_path, message)


def test_failed_push_still_reaches_the_others_and_is_logged(group, log):
    bus, (a, b, c) = group
    d = unique("d")
    bus.register_member(d, "Dan")
    bus._queue_mgr = FlakyManager(failing={b})
    log.clear()
    run(bus.broadcast_agent_message(a, "news"))
    run(bus.broadcast_user_message("hello"))
    assert pending_of(b) == []
    assert [len(pending_of(p)) for p in (c, d)] == [2, 2]
    assert log("ERROR") == [f"[Group chatbus] Failed to deliver message to {b}: RuntimeError: queue is gone"] * 2
    assert "[Group chatbus] Broadcast Alice message to 2 members (type=final_response, content=news...)" in log()
    assert "[Group chatbus] BroadcastUsermessage to 3 members: hello..." in log()


def test_cancelled_broadcast_stops():
    async def main(bus, paths):
        bus._queue_mgr = FlakyManager()
        task = asyncio.create_task(bus.broadcast_user_message("x"))
        await asyncio.sleep(0)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
    bus = GroupMessageBus(unique("g"))
    paths = [unique() for _ in range(3)]
    for p in paths:
        bus.register_member(p)
    run(main(bus, paths))
    assert [len(pending_of(p)) for p in paths] == [0, 0, 0]


def test_broadcast_keeps_the_recipients_it_started_with(group):
    bus, (a, b, c) = group
    late = unique("late")
    def meanwhile():
        bus.mark_finished(c)
        bus.register_member(late)
    bus._queue_mgr = FlakyManager(during=meanwhile)
    run(bus.broadcast_agent_message(a, "x"))
    assert [len(pending_of(p)) for p in (b, c, late)] == [1, 1, 0]
