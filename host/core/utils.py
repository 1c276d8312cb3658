"""Small helpers shared by the host's modules."""

import os
from datetime import datetime
from pathlib import Path


def timestamp() -> str:
    """The current local time as ISO 8601 text."""
    return datetime.now().isoformat()


def data_dir() -> Path:
    """The host's data folder: CORVANE_DATA_DIR, else ./data. Read at each call so
    that a test (or a second host in one process) can point it elsewhere."""
    configured = os.environ.get("CORVANE_DATA_DIR", "").strip()
    return Path(configured) if configured else Path.cwd() / "data"
