"""What the chat adapters' tests share: the adapter module's waits recorded and cut
short, its clock put back after each test, a wait on a condition on the loop, and the
check that no secret reaches the log."""

import asyncio

import pytest


class Sleeps:
    """The adapter's waits, recorded and cut short."""

    def __init__(self):
        self.waits = []

    def __call__(self, seconds):
        self.waits.append(seconds)
        return asyncio.sleep(0.002)


def sleeps_fixture(module):
    """An autouse fixture `sleeps` for a test file of `module` (which has the test
    hooks `_set_sleep` and `_set_clock`)."""

    @pytest.fixture(autouse=True)
    def sleeps():
        s = Sleeps()
        module._set_sleep(s)
        yield s
        module._set_clock(None)
        module._set_sleep(None)

    return sleeps


async def wait_until(predicate, timeout=5.0):
    """Polls `predicate` on the loop until it holds; fails the test after `timeout`."""
    loop = asyncio.get_running_loop()
    end = loop.time() + timeout
    while not predicate():
        if loop.time() > end:
            raise AssertionError("condition not met in time")
        await asyncio.sleep(0.005)


def no_secrets(lines, *secrets):
    """No line of the adapter's log holds any of `secrets`."""
    for line in lines:
        for secret in secrets:
            assert secret not in line, line
