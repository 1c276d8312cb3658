"""What the benchmarks share.

Quick mode: with CORVANE_BENCH_QUICK=1 each benchmark runs a few iterations only, so
the test suite can start every one of them and see it finish. The figures of a quick
run mean nothing and none is judged.

Under the sanitizer build the test suite starts a benchmark with the sanitizer runtime
preloaded, which our modules need; the programs a benchmark starts (Xvfb, browsers)
must not inherit it. As in the tests, it is kept aside in CORVANE_SANITIZER_PRELOAD
for child interpreters that load our modules.
"""

import os

QUICK = bool(os.environ.get("CORVANE_BENCH_QUICK"))

if os.environ.get("CORVANE_SANITIZED") and "LD_PRELOAD" in os.environ:
    os.environ["CORVANE_SANITIZER_PRELOAD"] = os.environ.pop("LD_PRELOAD")


def sized(full, quick):
    """`full` in a real run, `quick` in quick mode."""
    return quick if QUICK else full


def child_env(**overrides):
    """The environment of a child interpreter that loads our modules."""
    env = dict(os.environ)
    preload = env.get("CORVANE_SANITIZER_PRELOAD")
    if preload:
        env["LD_PRELOAD"] = preload
    env.update(overrides)
    return env
