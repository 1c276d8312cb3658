"""Push then pop of 100,000 messages through core.mailrun's Mailrun, against a
pure-Python queue built on asyncio.PriorityQueue with a de-duplication dict doing the
same work: the id window with its trim, the rank by priority with arrival order kept,
the pending event, the same log call per accepted message.

Both run in the same process on the same loop with the same pre-built messages, once
with the logger's info level off (the host's usual set-up) and once with it on into a
handler that drops the records. Target: ratio at most 0.33 with the info level off, at
most 0.5 with it on.

    PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_mailrun.py
"""

import asyncio
import itertools
import logging
import time

from core import mailrun
from core.mailrun import IncomingMessage, MessagePriority, MessageType
from _bench import sized

N = sized(100_000, 1_000)
ROUNDS = sized(3, 1)
logger = logging.getLogger("corvane.message_queue")


class ReferenceQueue:
    """The same inbox in plain Python."""

    _RANK = {MessagePriority.URGENT: 0, MessagePriority.NORMAL: 1, MessagePriority.LOW: 2}

    def __init__(self, agent_path):
        self.agent_path = agent_path
        self._queue = asyncio.PriorityQueue()
        self._seq = itertools.count()
        self._recent_msg_ids = {}
        self._max_recent_ids = 1000
        self._new_message_event = asyncio.Event()

    async def push(self, message):
        if message.msg_id in self._recent_msg_ids:
            logger.debug(f"[MessageQueue] {self.agent_path} ignoring duplicate message: {message.msg_id}")
            return
        recent = self._recent_msg_ids
        if len(recent) >= self._max_recent_ids:
            for key in list(itertools.islice(recent, self._max_recent_ids // 2)):
                del recent[key]
        recent[message.msg_id] = True
        rank = self._RANK.get(message.priority, 99)
        self._queue.put_nowait((rank, next(self._seq), message))
        self._new_message_event.set()
        logger.info(
            f"[Message queue] {self.agent_path} received new message: type={message.msg_type!s}, "
            f"priority={message.priority!s}, from={message.sender_name or message.sender_id}, "
            f"QueueLength={self._queue.qsize()}")

    async def pop(self):
        if self._queue.empty():
            return None
        message = self._queue.get_nowait()[2]
        if self._queue.empty():
            self._new_message_event.clear()
        return message


def make_messages(n):
    priorities = [MessagePriority.LOW, MessagePriority.NORMAL, MessagePriority.URGENT,
                  MessagePriority.NORMAL]
    return [IncomingMessage(msg_type=MessageType.PRIVATE_MESSAGE, priority=priorities[i % 4],
                            content=f"message {i}", sender_name="bench")
            for i in range(n)]


async def push_then_pop(queue, messages):
    push, pop = queue.push, queue.pop
    start = time.perf_counter()
    for message in messages:
        await push(message)
    out = []
    append = out.append
    for _ in range(len(messages)):
        append(await pop())
    elapsed = time.perf_counter() - start
    assert await pop() is None
    return elapsed, out


async def measure(label, target):
    messages = make_messages(N)
    native_times, python_times = [], []
    for _ in range(ROUNDS):
        t_native, got_native = await push_then_pop(mailrun.Mailrun("bench/agent"), messages)
        t_python, got_python = await push_then_pop(ReferenceQueue("bench/agent"), messages)
        # The same work: the same records come out, in the same order.
        assert all(a is b for a, b in zip(got_native, got_python))
        native_times.append(t_native)
        python_times.append(t_python)
    native, python = min(native_times), min(python_times)
    print(f"[{label}]")
    print(f"  Mailrun (C++)     : {native * 1e3:8.1f} ms  ({native / N * 1e9:6.0f} ns per message)")
    print(f"  Python reference  : {python * 1e3:8.1f} ms  ({python / N * 1e9:6.0f} ns per message)")
    print(f"  ratio C++/Python  : {native / python:.2f} (target <= {target})")


async def main():
    print(f"push then pop of {N} messages, best of {ROUNDS}")
    logger.setLevel(logging.WARNING)
    await measure("log level WARNING: info lines skipped", 0.33)
    logger.setLevel(logging.INFO)
    logger.addHandler(logging.NullHandler())
    logger.propagate = False
    await measure("log level INFO: every push writes its line", 0.5)


asyncio.run(main())
