"""Every benchmark under bench/ starts and runs to its end in quick mode
(CORVANE_BENCH_QUICK=1: a few iterations each), so that none stops working unseen. No
figure is judged here: speed goals are the benchmarks' own business, run by hand."""

import os
import pathlib
import subprocess
import sys

import pytest

from pychild import python_env

BENCH = pathlib.Path(__file__).resolve().parents[2] / "bench"
# Found by name, so a benchmark added later is run too.
BENCHMARKS = sorted(BENCH.glob("bench_*.py"))
# Inside the per-case watchdog of conftest, so a hang fails here with the output so far.
LIMIT = max(30.0, float(os.environ.get("CORVANE_TEST_TIMEOUT") or 120) - 15)


def test_the_benchmarks_are_found():
    assert {"bench_process_list", "bench_mailrun", "bench_hostile"} <= {p.stem for p in BENCHMARKS}


@pytest.mark.parametrize("bench", BENCHMARKS, ids=lambda p: p.stem)
def test_benchmark_runs_in_quick_mode(bench):
    env = python_env(CORVANE_BENCH_QUICK="1")
    try:
        done = subprocess.run([sys.executable, str(bench)], cwd=BENCH.parent, env=env,
                              capture_output=True, text=True, timeout=LIMIT,
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"{bench.name} still running after {LIMIT:.0f} s in quick mode:\n"
                    f"{e.stdout or ''}\n{e.stderr or ''}")
    assert done.returncode == 0, f"{bench.name} exited {done.returncode}:\n{done.stdout}\n{done.stderr}"
    assert done.stdout.strip(), f"{bench.name} printed nothing"
