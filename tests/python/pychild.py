"""Environment for a child interpreter that loads our extension modules.

Under the sanitizer build the runtime must come first in such a child too; conftest
keeps the preload aside so other child programs (shells, browsers) run without it.
"""

import os


def python_env(base=None, **overrides):
    env = dict(os.environ if base is None else base)
    preload = os.environ.get("CORVANE_SANITIZER_PRELOAD")
    if preload:
        env["LD_PRELOAD"] = preload
    env.update(overrides)
    return env
