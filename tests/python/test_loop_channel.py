"""Handing work and results from other threads to the asyncio loop: order, loop
futures completed elsewhere, cancellation, streams, loops without descriptor watches,
and an HTTP exchange awaited on the loop."""

import asyncio
import threading

import pytest
from aiohttp import web

import _net_probe as probe
from host_calls import run


class ProactorLike(asyncio.SelectorEventLoop):
    """A loop that cannot watch descriptors, as the Windows proactor loop: wake-ups
    then go through call_soon_threadsafe."""

    def add_reader(self, *args):
        raise NotImplementedError


@pytest.mark.parametrize("loop_class", [None, ProactorLike], ids=["selector", "threadsafe"])
def test_posted_work_runs_on_the_loop_in_order(loop_class):
    async def main():
        return await probe.post_many(10000)

    order, elsewhere = run(main, loop_class=loop_class)
    assert order == list(range(10000))
    assert elsewhere == 0


@pytest.mark.parametrize("loop_class", [None, ProactorLike], ids=["selector", "threadsafe"])
def test_futures_completed_from_threads_and_streams(loop_class):
    async def main():
        values = await asyncio.gather(*(probe.complete_later(0.01 * i, f"v{i}") for i in range(20)))
        items, batches = await probe.stream(5000)
        return values, items, batches

    values, items, batches = run(main, loop_class=loop_class)
    assert values == [f"v{i}" for i in range(20)]
    assert items == list(range(5000))
    assert 1 <= batches <= 5001


@pytest.mark.parametrize("loop_class", [None, ProactorLike], ids=["selector", "threadsafe"])
def test_answers_expected_soon_come_in_whether_the_loop_still_spins_or_sleeps(loop_class):
    delays = [0, 0.00005, 0.0002, 0.001, 0.02]

    async def main():
        together = await asyncio.gather(*(probe.complete_soon(d, f"v{i}") for i, d in enumerate(delays)))
        one_by_one = [await probe.complete_soon(d, f"w{d}") for d in delays]
        # Once the spin is over, results from threads wake the loop as before.
        await asyncio.sleep(0.01)
        late = await probe.complete_later(0.01, "late")
        order, _ = await probe.post_many(2000)
        selector = getattr(asyncio.get_running_loop(), "_selector", None)
        turns = None
        if selector is not None:
            # An idle loop after an answer sleeps again: no turn after turn without waiting.
            await probe.complete_soon(0, "x")
            select, turns = selector.select, []
            selector.select = lambda timeout=None: (turns.append(timeout), select(timeout))[1]
            await asyncio.sleep(0.05)
            selector.select = select
            turns = sum(1 for t in turns if t == 0)
        return together, one_by_one, late, order, turns

    together, one_by_one, late, order, turns = run(main, loop_class=loop_class)
    assert together == [f"v{i}" for i in range(len(delays))]
    assert one_by_one == [f"w{d}" for d in delays]
    assert late == "late" and order == list(range(2000))
    assert turns is None or turns < 1000


def test_cancelling_the_awaiting_task_runs_the_cancel_hook():
    async def main():
        before = probe.cancelled_hooks()
        task = asyncio.ensure_future(probe.complete_later(5, "late"))
        await asyncio.sleep(0.05)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        return probe.cancelled_hooks() - before

    assert run(main) == 1


def test_a_loop_that_closed_drops_late_results():
    loop = asyncio.new_event_loop()
    task = loop.create_task(probe.complete_later(0.2, "never"))
    loop.run_until_complete(asyncio.sleep(0.01))
    task.cancel()
    loop.run_until_complete(asyncio.sleep(0))
    loop.close()
    # The completing thread finds the loop closed; nothing may crash.
    threading.Event().wait(0.4)


def test_http_exchange_awaited_on_the_loop():
    async def main():
        seen = []

        async def hello(request):
            seen.append(threading.get_ident())
            if request.path == "/slow":
                await asyncio.sleep(2)
            return web.Response(text="hi " + request.query.get("n", ""))

        app = web.Application()
        app.router.add_get("/hello", hello)
        app.router.add_get("/slow", hello)
        runner = web.AppRunner(app)
        await runner.setup()
        site = web.TCPSite(runner, "127.0.0.1", 0)
        await site.start()
        port = site._server.sockets[0].getsockname()[1]
        try:
            got = await asyncio.gather(*(probe.http_get(f"http://127.0.0.1:{port}/hello?n={i}", 5) for i in range(50)))
            late = await probe.http_get(f"http://127.0.0.1:{port}/slow", 0.1)
        finally:
            await runner.cleanup()
        return got, late, seen

    got, late, seen = run(main)
    assert got == [(200, f"hi {i}") for i in range(50)]
    assert late[0] == 0 and "timed out" in late[1]
    assert len(seen) == 51
