"""One check of core.tickloom's workflow timer over 10,000 stored workflows of 100
agents, in the three states a check meets:

- steady: the minute-by-minute check; every workflow has its cache entry or once mark
  and none is due (the timer's own cost per check);
- first: the first check after a start, where every day-based and interval workflow
  reads its stored last run back (one workflow_load each) and none is due;
- files: the steady check over the stand-in host's AgentStorage (a JSON file per agent,
  read afresh on every call), for scale: there the store's reading dominates.

The store of the first two is an in-memory one with the AgentStorage interface, so the
figures are the timer's. Targets: the steady check under 5 ms, the first under 10 ms.

    PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_tickloom.py
"""

import logging
import os
import statistics
import tempfile
import time
from datetime import datetime

from core.tickloom import TickloomScheduler
from _bench import sized

AGENTS = 100
PER_AGENT = 100
ROUNDS = sized(7, 1)
# Every time of day is midnight, so it has passed whenever the benchmark runs, and
# every workflow has run since: nothing is due, on the machine's own clock.
RAN = datetime.now().isoformat()
STEADY_TARGET_MS = 5.0
FIRST_TARGET_MS = 10.0

# Per agent: the mix of schedules a busy host might hold.
MIX = ([("daily:%02d:%02d", 40), ("weekly:%02d:%02d:0,2,4", 15), ("monthly:%02d:%02d:1,4,15", 10),
        ("weekdays:%02d:%02d", 10), ("once:%02d:%02d", 5)], [("interval::3600", 20)])


def workflows(agent_index):
    records = []
    n = 0
    for pattern, count in MIX[0]:
        for _ in range(count):
            records.append({"id": f"wf{agent_index}-{n}", "name": f"workflow {n}",
                            "schedule": pattern % (0, 0), "enabled": True,
                            "last_run_at": RAN, "run_count": 3})
            n += 1
    for pattern, count in MIX[1]:
        for _ in range(count):
            records.append({"workflow_id": f"wf{agent_index}-{n}", "schedule": pattern,
                            "last_run_at": RAN})
            n += 1
    assert len(records) == PER_AGENT
    return records


class MemoryStorage:
    """AgentStorage's workflow calls over dicts."""

    def __init__(self):
        self.records = {f"bench/agent{a:03d}": workflows(a) for a in range(AGENTS)}
        self.by_id = {(path, r.get("workflow_id") or r.get("id")): r
                      for path, rs in self.records.items() for r in rs}

    def get_all_agent_paths(self):
        return list(self.records)

    def workflow_list(self, agent_path):
        return self.records.get(agent_path, [])

    def workflow_load(self, agent_path, workflow_id):
        return self.by_id.get((agent_path, workflow_id))

    def workflow_update(self, agent_path, workflow_id, changes):
        raise AssertionError("nothing is due in this benchmark")


def timed(fn):
    start = time.perf_counter()
    fn()
    return (time.perf_counter() - start) * 1000.0


def fresh_timer(storage):
    s = TickloomScheduler()
    s.set_storage(storage)
    s._load_once_triggered_from_db()
    return s


def main():
    logging.basicConfig(level=logging.WARNING)  # the host's usual level: no debug lines
    storage = MemoryStorage()
    total = AGENTS * PER_AGENT

    first = []
    steady = []
    for _ in range(ROUNDS):
        s = fresh_timer(storage)
        first.append(timed(s._check_all_workflows))
        steady.append(timed(s._check_all_workflows))
        assert not s._executing and len(s._workflow_cache) == total - AGENTS * 5

    with tempfile.TemporaryDirectory() as folder:
        os.environ["CORVANE_DATA_DIR"] = folder
        from core.agent_storage import AgentStorage
        disk = AgentStorage()
        for path, records in storage.records.items():
            disk._write(path, "workflows", records)
        s = fresh_timer(disk)
        s._check_all_workflows()
        files = [timed(s._check_all_workflows) for _ in range(3)]

    def verdict(ms, target):
        return f"target < {target:.0f} ms: {'met' if ms < target else 'MISSED'}"

    best, first_best = min(steady), min(first)
    print(f"{total} workflows of {AGENTS} agents, best of {ROUNDS}:")
    print(f"  steady check   {best:7.2f} ms  ({best * 1000 / total:.2f} us per workflow; "
          f"median {statistics.median(steady):.2f} ms)  {verdict(best, STEADY_TARGET_MS)}")
    print(f"  first check    {first_best:7.2f} ms  ({first_best * 1000 / total:.2f} us per "
          f"workflow, with {total - AGENTS * 5} stored-run reads)  "
          f"{verdict(first_best, FIRST_TARGET_MS)}")
    print(f"  files (stand-in AgentStorage) {min(files):7.2f} ms  "
          f"({min(files) * 1000 / total:.2f} us per workflow)")

if __name__ == "__main__":
    main()
