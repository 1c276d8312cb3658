"""Native steps awaited off the host's loop: the loop goes on while a step works, a
cancelled await leaves the step to finish, a step's error reaches the coroutine as
the same C++ exception, and many steps share the few workers."""

import asyncio

import _offload_probe as probe


def test_the_loop_goes_on_while_a_step_sleeps():
    async def main():
        before = probe.finished_steps()
        seen = []

        async def heartbeat():
            while True:
                seen.append(probe.finished_steps() - before)
                await asyncio.sleep(0.01)

        beat = asyncio.ensure_future(heartbeat())
        answer = await probe.sleep_then(0.5, "done")
        beat.cancel()
        return answer, seen

    answer, seen = asyncio.run(main())
    assert answer == "done"
    # Beats ran while the step was still sleeping (a step on the loop lets none run).
    assert seen.count(0) > 1


def test_the_loop_can_answer_a_step_it_waits_for():
    async def main():
        step = asyncio.ensure_future(probe.wait_for_gate())
        await asyncio.sleep(0.05)
        probe.open_gate()
        return await step

    assert asyncio.run(main()) is True


def test_a_cancelled_await_lets_the_step_finish():
    async def main():
        before = probe.finished_steps()
        task = asyncio.ensure_future(probe.sleep_then(0.2, "late"))
        await asyncio.sleep(0.05)
        task.cancel()
        try:
            await task
        except asyncio.CancelledError:
            cancelled = True
        else:
            cancelled = False
        mid = probe.finished_steps() - before
        # The dropped result does not disturb a later await on the same loop.
        after = await probe.sleep_then(0.3, "next")
        return cancelled, mid, probe.finished_steps() - before, after

    cancelled, mid, finished, after = asyncio.run(main())
    assert cancelled
    assert mid == 0
    assert finished == 2
    assert after == "next"


def test_a_step_error_reaches_the_coroutine_as_the_same_type():
    assert asyncio.run(probe.failing_step("bad input")) == "invalid_argument: bad input"


def test_many_steps_at_once_share_the_few_workers():
    async def main():
        return await asyncio.gather(*(probe.sleep_then(0.01, f"v{i}") for i in range(200)))

    assert asyncio.run(main()) == [f"v{i}" for i in range(200)]
    assert 1 <= probe.pool_threads() <= 4


def test_what_a_step_captured_is_gone_before_the_coroutine_goes_on():
    # A failed document's half-written file is removed by its capture's destructor:
    # the answer must not come before it.
    assert asyncio.run(probe.capture_gone_before_resume()) is True
