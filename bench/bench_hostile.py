"""Single hostile inputs against the host's loop: for each attack, the worst extra
delay of a heartbeat task (sleeps 10 ms in a loop on the host's loop while the attack
runs) and the peak resident memory of the process that suffered it.

Each attack runs in a fresh interpreter of its own, so its memory peak is its own.
The attacks live in bench/hostile/<topic>.py: every `async def attack_<name>(ctx)`
there is one attack, run on the host's loop with the heartbeat going; `BOUNDS` maps a
name to (worst heartbeat delay in ms, peak resident MiB) where it differs from the
default (50 ms, 300 MiB). `ctx.tmp` is a temporary folder of the attack's own.

    PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_hostile.py [TOPIC[:NAME] ...]
"""

import asyncio
import importlib.util
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from _bench import QUICK, child_env  # under the sanitizers: browsers started here get no preload

HERE = Path(__file__).resolve().parent
ATTACKS = HERE / "hostile"
DEFAULT_BOUNDS = (50.0, 300.0)
PER_ATTACK_TIMEOUT = 240


class Context:
    def __init__(self, tmp):
        self.tmp = Path(tmp)
        self.quick = QUICK


def load_topic(topic):
    spec = importlib.util.spec_from_file_location(f"hostile_{topic}", ATTACKS / f"{topic}.py")
    module = importlib.util.module_from_spec(spec)
    sys.path.insert(0, str(ATTACKS))
    spec.loader.exec_module(module)
    return module


def attacks_of(topic):
    module = load_topic(topic)
    return [name[len("attack_"):] for name in vars(module) if name.startswith("attack_")]


async def heartbeat(stop, worst):
    loop = asyncio.get_running_loop()
    while not stop.is_set():
        start = loop.time()
        await asyncio.sleep(0.010)
        worst[0] = max(worst[0], (loop.time() - start - 0.010) * 1000.0)


async def run_one(topic, name):
    module = load_topic(topic)
    attack = getattr(module, f"attack_{name}")
    stop = asyncio.Event()
    worst = [0.0]
    beat = asyncio.create_task(heartbeat(stop, worst))
    await asyncio.sleep(0.05)  # the heartbeat is going before the attack starts
    with tempfile.TemporaryDirectory() as tmp:
        started = time.perf_counter()
        note = await attack(Context(tmp))
        took = time.perf_counter() - started
    stop.set()
    await beat
    peak_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    return {"worst_ms": worst[0], "peak_mib": peak_mib, "seconds": took, "note": note or ""}


def child(target):
    topic, name = target.split(":", 1)
    print(json.dumps(asyncio.run(run_one(topic, name))))


def main(argv):
    if argv[:1] == ["--one"]:
        return child(argv[1])
    topics = sorted(p.stem for p in ATTACKS.glob("*.py") if not p.stem.startswith("_"))
    chosen = []
    for arg in argv or topics:
        topic, _, name = arg.partition(":")
        chosen += [(topic, n) for n in ([name] if name else attacks_of(topic))]
    failed = 0
    print(f"{'attack':52} {'heartbeat':>12} {'bound':>7} {'peak RSS':>10} {'bound':>7}  result")
    for topic, name in chosen:
        bounds = getattr(load_topic(topic), "BOUNDS", {}).get(name, DEFAULT_BOUNDS)
        try:
            out = subprocess.run([sys.executable, __file__, "--one", f"{topic}:{name}"], env=child_env(),
                                 capture_output=True, text=True, timeout=PER_ATTACK_TIMEOUT)
            figures = json.loads(out.stdout.strip().splitlines()[-1]) if out.returncode == 0 else None
        except subprocess.TimeoutExpired:
            out, figures = None, None
        label = f"{topic}:{name}"
        if figures is None:
            failed += 1
            why = "timed out" if out is None else (out.stderr.strip().splitlines() or ["failed"])[-1]
            print(f"{label:52} {'-':>12} {bounds[0]:>5.0f}ms {'-':>10} {bounds[1]:>5.0f}MB  FAIL: {why}")
            continue
        ok = figures["worst_ms"] <= bounds[0] and figures["peak_mib"] <= bounds[1]
        failed += not ok and not QUICK  # a quick run judges no figure
        print(f"{label:52} {figures['worst_ms']:>10.1f}ms {bounds[0]:>5.0f}ms "
              f"{figures['peak_mib']:>8.0f}MB {bounds[1]:>5.0f}MB  {'ok' if ok else 'OVER'}"
              f"{'  ' + figures['note'] if figures['note'] else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]) or 0)
