"""The real parts of this machine that tests drive: an X display of their own (Xvfb,
with a window manager when asked), a small web site on 127.0.0.1, a Chromium started by
hand, a folder for the browser profiles, and the clean-up of browsers a test left
running. Every part picks what it needs
itself (the display number, the port), so tests run side by side; nothing here belongs
to one module."""

import contextlib
import http.server
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"


def wait_until(check, timeout=10.0, step=0.05):
    """check() until it answers something true or `timeout` seconds have passed; its
    last answer."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def end_group(proc, grace=10):
    """SIGTERM to the child's process group first (so Xvfb removes its lock and socket,
    a browser its profile lock), SIGKILL when it lingers."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
            return
        except subprocess.TimeoutExpired:
            pass


class XDisplay:
    """Xvfb on a display it picks itself, announced through -displayfd once it accepts
    connections, and openbox on it when `window_manager` is set. While it runs (`with`),
    DISPLAY names it; the old value comes back afterwards."""

    def __init__(self, size="1280x800x24", window_manager=True):
        self.size = size
        self.window_manager = window_manager
        self.display = None
        self.wm = None  # the window manager's process, while it runs
        self._procs = []
        self._saved = None

    def start(self):
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets when its last client leaves, and a client
        # connecting meanwhile (the window manager, while the readiness probe's xprop has
        # just left) is turned away.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size,
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        self._procs.append(xvfb)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number.isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not come up")
        self.display = f":{number}"
        self._saved = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.display
        if self.window_manager:
            said = tempfile.TemporaryFile()
            # Openbox says why it stops on its standard output.
            self.wm = subprocess.Popen(["openbox"], stdout=said, stderr=said, start_new_session=True)
            self._procs.append(self.wm)
            # Ready once it has announced itself on the root window; generous, since on a
            # loaded machine the window manager can take many seconds to start. One that
            # ends first says why.
            announced = wait_until(lambda: self.wm.poll() is not None or "window id" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout,
                timeout=60)
            if not announced or self.wm.poll() is not None:
                code = self.wm.poll()
                said.seek(0)
                why = said.read().decode(errors="replace").strip()[-2000:]
                self.stop()
                raise RuntimeError(f"openbox did not start (exit status {code}): {why}")
        return self

    def stop(self):
        for proc in reversed(self._procs):
            end_group(proc)
        self._procs.clear()
        self.wm = None
        if self.display is not None:
            if self._saved is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = self._saved
            self.display = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Site:
    """A threaded HTTP server on 127.0.0.1 (a free port the system picks) serving
    `routes`: path (without the query) -> the page's text, or (text, [(header, value),
    ...]); a page is HTML unless its headers name another Content-Type. Any other path
    is a 404. Every request's path and User-Agent is recorded."""

    def __init__(self, routes):
        self.routes = dict(routes)
        self.requests = []
        self.user_agents = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.requests.append(self.path)
                site.user_agents.append(self.headers.get("User-Agent", ""))
                page = site.routes.get(urllib.parse.urlsplit(self.path).path)
                if page is None:
                    self.send_error(404)
                    return
                body, headers = page if isinstance(page, tuple) else (page, [])
                data = body.encode("utf-8") if isinstance(body, str) else body
                self.send_response(200)
                if not any(name.lower() == "content-type" for name, _ in headers):
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self.base = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def url(self, path):
        return self.base + path

    def saw(self, prefix):
        return [r for r in self.requests if r.startswith(prefix)]

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def processes_naming(folder, words=("chrom", "firefox")):
    """The pids of processes whose command line names `folder` and one of `words`."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cmdline = (entry / "cmdline").read_bytes().decode("utf-8", "replace")
        except OSError:
            continue
        if str(folder) in cmdline and any(w in cmdline for w in words):
            found.append(int(entry.name))
    return found


def kill_browsers_under(folder, words=("chrom", "firefox")):
    """Ends every browser whose command line names `folder` (a profile folder of the
    test's), with its whole process group."""
    for pid in processes_naming(folder, words):
        try:
            os.killpg(os.getpgid(pid), signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


@contextlib.contextmanager
def browser_profiles(folder):
    """The host's browser profiles kept in `folder` (CORVANE_BROWSER_PROFILES_DIR) while it
    runs (`with`); afterwards every browser left running on them is ended and the old
    setting comes back."""
    old = os.environ.get("CORVANE_BROWSER_PROFILES_DIR")
    os.environ["CORVANE_BROWSER_PROFILES_DIR"] = str(folder)
    try:
        yield folder
    finally:
        kill_browsers_under(folder)
        if old is None:
            os.environ.pop("CORVANE_BROWSER_PROFILES_DIR", None)
        else:
            os.environ["CORVANE_BROWSER_PROFILES_DIR"] = old


def start_chromium(user_data_dir, headless=True):
    """Debian's Chromium started by hand on `user_data_dir` with a DevTools port it picks
    itself: (the process, its port). End it with end_group()."""
    argv = [CHROMIUM, f"--user-data-dir={user_data_dir}", "--remote-debugging-port=0", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync", "about:blank"]
    if headless:
        argv.insert(1, "--headless=new")
    if os.geteuid() == 0:
        argv.insert(1, "--no-sandbox")  # Chromium refuses root with its sandbox
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    announced = wait_until(lambda: devtools_active_port(user_data_dir), 30, 0.05)
    if not announced:
        end_group(proc)
        raise RuntimeError("Chromium gave no DevTools port")
    return proc, announced[0]


def devtools_active_port(user_data_dir):
    """(port, browser path) from the folder's DevToolsActivePort once Chromium has written
    it whole, else None. Chromium writes it in place, so a read can catch it empty or cut
    short: it is whole when its second line is the browser's path with its full GUID."""
    try:
        lines = (Path(user_data_dir) / "DevToolsActivePort").read_text().splitlines()
    except (OSError, UnicodeDecodeError):
        return None
    if len(lines) < 2 or not lines[0].isdigit():
        return None
    path = lines[1].strip()
    if not re.fullmatch(r"/devtools/browser/[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}", path):
        return None
    return int(lines[0]), path
