"""The shape of an attack file (files starting with "_" are not run)."""

import asyncio

BOUNDS = {"nothing": (50.0, 300.0)}


async def attack_nothing(ctx):
    await asyncio.sleep(0.1)
    return "idle loop"
