"""Importing every built module, as the host does at start-up. Target: under 50 ms.

Each run is a fresh interpreter that first loads the host's own modules (a real host
has them loaded already), then times the imports of ours alone.
"""

import os
import pathlib
import subprocess
import sys

from _bench import child_env, sized

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("CORVANE_BUILD_PYTHON", ROOT / "build" / "python"))
names = [f"{p.parent.name}.{p.name.split('.')[0]}" for p in sorted(BUILD.glob("*/*.so"))]

child = f"""
import importlib, time
import asyncio, json, enum, dataclasses, logging, platform
import aiskills.base, core.logger
start = time.perf_counter()
for name in {names!r}:
    importlib.import_module(name)
print(time.perf_counter() - start)
"""

runs = []
for _ in range(sized(7, 1)):
    out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                         check=True, env=child_env(PYTHONPATH=f"{BUILD}:{ROOT / 'host'}"))
    runs.append(float(out.stdout.strip()))
best = min(runs)
print(f"modules: {len(names)} ({', '.join(names)})")
print(f"import all: {best * 1000:.2f} ms best of {len(runs)} "
      f"(median {sorted(runs)[len(runs) // 2] * 1000:.2f} ms); target < 50 ms, "
      f"ratio to target {best * 1000 / 50:.2f}")
