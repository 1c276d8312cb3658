"""The host's VNC desktop. None runs here unless CORVANE_VNC_DISPLAY names a display
that may be offered as one (a test's own X server, say)."""

import os


class VNCManager:
    def __init__(self, offered_display=None):
        self.offered_display = offered_display
        self.is_running = False
        self.display = None  # X display text such as ":1" while running

    async def start(self) -> dict:
        if self.is_running:
            return {"success": True, "display": self.display}
        if not self.offered_display:
            return {"success": False, "error": "VNC desktop is not available on this machine"}
        self.is_running = True
        self.display = self.offered_display
        return {"success": True, "display": self.display}


_manager = None


def get_vnc_manager() -> VNCManager:
    global _manager
    if _manager is None:
        _manager = VNCManager(os.environ.get("CORVANE_VNC_DISPLAY") or None)
    return _manager


def reset_vnc_manager() -> None:
    global _manager
    _manager = None
