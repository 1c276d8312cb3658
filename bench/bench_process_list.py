"""'process-list' of every process against python3-psutil collecting the same fields.

Both sides list every process with pid, name, cpu_percent, memory_percent and status,
sort them by memory and build the same answer. Target: the skill at least 8x faster.
"""

import asyncio
import sys
import time

import psutil

from aiskills.hostprobe import ProcessListSkill
from aiskills.base import SkillResult
from _bench import sized

FIELDS = ["pid", "name", "cpu_percent", "memory_percent", "status"]
RUNS = sized(30, 2)


def psutil_listing():
    entries = []
    for proc in psutil.process_iter(FIELDS):
        try:
            entries.append(proc.info)
        except (psutil.NoSuchProcess, psutil.AccessDenied):
            pass
    entries.sort(key=lambda e: e.get("memory_percent") or 0, reverse=True)
    return SkillResult(success=True, data={"processes": entries, "count": len(entries)},
                       message=f"Found {len(entries)} processes")


async def main():
    skill = ProcessListSkill()
    limit = sys.maxsize
    native = await skill.execute(limit=limit)
    reference = psutil_listing()
    assert native.success, native.error
    print(f"processes: skill {native.data['count']}, psutil {reference.data['count']}")

    def best(fn):
        times = []
        for _ in range(RUNS):
            start = time.perf_counter()
            fn()
            times.append(time.perf_counter() - start)
        return min(times)

    async def one_native():
        await skill.execute(limit=limit)

    native_times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        await one_native()
        native_times.append(time.perf_counter() - start)
    t_native = min(native_times)
    t_psutil = best(psutil_listing)
    print(f"skill  : {t_native * 1000:8.2f} ms per listing (best of {RUNS})")
    print(f"psutil : {t_psutil * 1000:8.2f} ms per listing (best of {RUNS})")
    print(f"ratio psutil/skill: {t_psutil / t_native:.2f} (target >= 8)")


asyncio.run(main())
