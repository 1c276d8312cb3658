"""A private X desktop for the window and screen tests: the shared X display (Xvfb on a
display it picks itself, openbox) with titled xterm windows. Also a small PNG reader
(zlib only), so captures are checked by code that shares nothing with the writer."""

import contextlib
import os
import shutil
import struct
import subprocess
import zlib

from real_parts import XDisplay, end_group, wait_until

NEEDED = ("Xvfb", "openbox", "xterm", "xdotool", "xprop", "xwininfo", "xsetroot", "wmctrl")


def missing_programs():
    return [p for p in NEEDED if shutil.which(p) is None]


class Desktop:
    def __init__(self, x):
        self.x = x
        self.display = x.display
        self.wm = x.wm
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("LD_PRELOAD", None)
        self.windows = {}  # title -> xterm process

    def run(self, *argv, check=False):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30)
        if check:
            assert done.returncode == 0, (argv, done.stderr)
        return done.stdout

    def managed_titles(self):
        return [line.split(None, 3)[3] for line in self.run("wmctrl", "-l").splitlines()
                if len(line.split(None, 3)) == 4]

    def open_window(self, title, geometry, command=("sleep", "3600"), options=()):
        """An xterm with a fixed title running `command` (with further xterm `options`),
        once the window manager has taken it (openbox announces itself a little before it
        manages new windows: such a window is started again)."""
        for _ in range(5):
            proc = subprocess.Popen(
                ["xterm", "-T", title, "-geometry", geometry, "-xrm", "XTerm*allowTitleOps: false",
                 *options, "-e", *command],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            if wait_until(lambda: title in self.managed_titles(), timeout=15):
                self.windows[title] = proc
                return self.window_id(title)
            end_group(proc)
        raise RuntimeError(f"window {title!r} was not managed")

    def close_window(self, title):
        proc = self.windows.pop(title)
        end_group(proc)
        wait_until(lambda: title not in self.managed_titles(), timeout=5)

    def window_id(self, title):
        ids = self.run("xdotool", "search", "--name", f"^{title}$").split()
        assert ids, title
        return int(ids[0])

    def active_title(self):
        return self.run("xdotool", "getactivewindow", "getwindowname").strip()

    def frame_extents(self, wid):
        """left, right, top, bottom, as the window manager set them."""
        text = self.run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS")
        return [int(v) for v in text.split("=")[1].split(",")]

    def wm_state(self, wid):
        return self.run("xprop", "-id", str(wid), "_NET_WM_STATE")

    def client_geometry(self, wid):
        """x, y, width, height of the client area in root coordinates (xwininfo)."""
        fields = {}
        for line in self.run("xwininfo", "-id", str(wid)).splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def close(self):
        for proc in list(self.windows.values()):
            end_group(proc)


@contextlib.contextmanager
def serving(screen, windows, root_colour=None):
    """A desktop with these windows (title: geometry), made the DISPLAY of this process
    while it lasts."""
    with XDisplay(screen) as x:
        desktop = Desktop(x)
        try:
            if root_colour:
                desktop.run("xsetroot", "-solid", root_colour, check=True)
            for title, geometry in windows.items():
                desktop.open_window(title, geometry)
            yield desktop
        finally:
            desktop.close()


def read_png(path):
    """(width, height, rows): 8-bit RGB rows as bytes."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 2, 0), header
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, rows
