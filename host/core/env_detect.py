"""What kind of machine the host runs on; the browser start-up decides by these."""

import os
import sys
from pathlib import Path


def is_termux() -> bool:
    return "TERMUX_VERSION" in os.environ or "com.termux" in os.environ.get("PREFIX", "")


def is_desktop() -> bool:
    """A person's desktop session, as opposed to a server that may have been
    given a virtual or VNC display (which sets DISPLAY but is no desktop)."""
    if sys.platform in ("win32", "darwin"):
        return True
    if is_termux():
        return False
    return any(os.environ.get(v) for v in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                           "WAYLAND_DISPLAY"))


def _in_container() -> bool:
    if Path("/.dockerenv").exists() or Path("/run/.containerenv").exists():
        return True
    try:
        cgroups = Path("/proc/1/cgroup").read_text(errors="replace")
    except OSError:
        return False
    return any(word in cgroups for word in ("docker", "kubepods", "containerd", "lxc"))


def needs_container_args() -> bool:
    """Chromium must run without its sandbox (and shared memory) in a container,
    as root, or under Termux."""
    if sys.platform == "win32":
        return False
    root = hasattr(os, "geteuid") and os.geteuid() == 0
    return root or is_termux() or _in_container()
