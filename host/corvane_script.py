"""Runs one of the project's scripts by hand, as `./corvane run-script NAME` does:
imports `scripts.NAME` from the built modules and calls its `main()`.

    corvane_script.py NAME

Exit status: the script's own (0 when main returns), 2 for a usage error.
"""

import importlib
import sys
from pathlib import Path

HOST_DIR = Path(__file__).resolve().parent
DEFAULT_BUILD_PYTHON = HOST_DIR.parent / "build" / "python"
USAGE = "usage: corvane run-script NAME"


def main(argv) -> int:
    if len(argv) != 1 or not argv[0] or argv[0].startswith("-"):
        print(USAGE, file=sys.stderr)
        return 2
    name = argv[0]
    # Both folders hold parts of the same namespace packages (scripts, web, ...).
    for folder in (str(HOST_DIR), str(DEFAULT_BUILD_PYTHON)):
        if folder not in sys.path:
            sys.path.insert(0, folder)
    try:
        module = importlib.import_module(f"scripts.{name}")
    except ModuleNotFoundError as e:
        if e.name not in (f"scripts.{name}", "scripts"):
            raise
        print(f"corvane: no script {name!r} (is it built?)", file=sys.stderr)
        return 2
    module.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
