"""The chat adapters' callback servers under connection floods and forged callbacks:
the Feishu webhook receiver (chatbot.hornpost) and the WxPusher and bridge callback
servers (chatbot.wirelet), started through their classes on 127.0.0.1.

The attacking side runs in a child process (this file run as a script), so that the
heartbeat measures what the servers cost the host's loop, not the attacker's own work.
Each attack answers a note with what the attacker saw.

    PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_hostile.py servers
"""

import asyncio
import json
import logging
import resource
import selectors
import socket
import subprocess
import sys
import time

BOUNDS = {
    "flood_2000": (50.0, 300.0),
    "held_idle_and_dribbling": (50.0, 300.0),
    "forged_1mb": (50.0, 300.0),
    "forged_within_limits": (50.0, 300.0),
}

SECRET = "bench-secret"
TOKEN = "bench-token"
FEISHU_TOKEN = "bench-verification"
CLIENT_TIMEOUT = 120.0


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


# --- the servers, on the host's loop -----------------------------------------------------------

class PortCatcher(logging.Handler):
    """Reads the port from the servers' start lines."""

    PREFIXES = {"Feishu webhook server started: http://0.0.0.0:": "feishu",
                "Wxpusher callback server started: 0.0.0.0:": "wx",
                "WeChat bridge callback server started: http://0.0.0.0:": "bridge"}

    def __init__(self):
        super().__init__(logging.INFO)
        self.ports = {}

    def emit(self, record):
        text = record.getMessage()
        for prefix, name in self.PREFIXES.items():
            if text.startswith(prefix):
                self.ports[name] = int(text[len(prefix):].split("/")[0])


async def start_servers():
    catcher = PortCatcher()
    root = logging.getLogger("corvane")
    root.addHandler(catcher)
    root.setLevel(logging.INFO)
    raise_descriptor_limit()
    from chatbot.hornpost import Hornpost
    from chatbot.wirelet import Wirelet

    bots = {"feishu": Hornpost("cli_bench", "app-secret", receive_mode="webhook",
                               verification_token=FEISHU_TOKEN, webhook_port=0),
            "wx": Wirelet("AT_bench", SECRET, callback_port=0),
            "bridge": Wirelet(mode="http_bridge", callback_port=0, callback_token=TOKEN)}
    serve = {"feishu": "_webhook_server", "wx": "_wxpusher_callback_server", "bridge": "_bridge_callback_server"}
    tasks = []
    for name, bot in bots.items():
        bot._running = True
        tasks.append(asyncio.create_task(getattr(bot, serve[name])()))
    deadline = time.monotonic() + 10
    while len(catcher.ports) < 3:
        if time.monotonic() > deadline:
            raise RuntimeError("the callback servers did not start")
        await asyncio.sleep(0.01)
    root.removeHandler(catcher)
    root.setLevel(logging.CRITICAL)  # a flood of warning lines is not what is measured

    async def stop():
        for bot in bots.values():
            bot._running = False
        await asyncio.wait_for(asyncio.gather(*tasks, return_exceptions=True), 10)

    return bots, dict(catcher.ports), stop


async def attacker(*args):
    """Runs this file as the attacking child and answers its JSON report."""
    proc = await asyncio.create_subprocess_exec(sys.executable, __file__, *map(str, args),
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = await asyncio.wait_for(proc.communicate(), CLIENT_TIMEOUT + 30)
    if proc.returncode != 0:
        raise RuntimeError(err.decode(errors="replace").strip().splitlines()[-1:] or "attacker failed")
    return json.loads(out.decode().strip().splitlines()[-1])


# --- the attacks -----------------------------------------------------------------------------

async def attack_flood_2000(ctx):
    """2,000 connections at once, each with one ordinary request (the bridge's health)."""
    bots, ports, stop = await start_servers()
    try:
        report = await attacker("flood", ports["bridge"], 200 if ctx.quick else 2000)
    finally:
        await stop()
    return (f"{report['answered']}/{report['total']} answered, {report['closed']} closed unanswered, "
            f"{report['timed_out']} timed out, all done in {report['seconds']:.2f} s")


async def attack_held_idle_and_dribbling(ctx):
    """1,024 idle and 100 header-dribbling connections held (each reopened when the server
    closes it) while a legitimate signed callback is timed."""
    bots, ports, stop = await start_servers()
    try:
        report = await attacker("held", ports["feishu"], 1024, 100)
    finally:
        await stop()
    return (f"legitimate callback: {report['legit']} after {report['seconds']:.3f} s; "
            f"attacker held {report['held']} at the end, reopened {report['reopened']}")


async def attack_forged_1mb(ctx):
    """A forged 1 MB callback with a wrong secret to each server."""
    bots, ports, stop = await start_servers()
    try:
        report = await attacker("forged", ports["feishu"], ports["wx"], ports["bridge"], 1_000_000)
    finally:
        await stop()
    return "; ".join(f"{name}: {r['answer']} in {r['seconds'] * 1000:.0f} ms" for name, r in report.items())


async def attack_forged_within_limits(ctx):
    """Forged callbacks with a wrong secret, each just within the size its server now
    takes (Feishu 512 KiB, bridge 256 KiB, WxPusher 64 KiB)."""
    bots, ports, stop = await start_servers()
    try:
        report = await attacker("forged", ports["feishu"], ports["wx"], ports["bridge"], 500_000, 250_000, 60_000)
    finally:
        await stop()
    return "; ".join(f"{name}: {r['answer']} in {r['seconds'] * 1000:.0f} ms" for name, r in report.items())


# --- the attacking child ---------------------------------------------------------------------

def request(method, path, body=b"", headers=None):
    lines = [f"{method} {path} HTTP/1.1", "Host: 127.0.0.1"]
    for name, value in (headers or {}).items():
        lines.append(f"{name}: {value}")
    if body or method == "POST":
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def exchange(port, data, timeout=CLIENT_TIMEOUT):
    """One request on a connection of its own: the status line and body, or what ended it."""
    started = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(data)
        got = b""
        while b"\r\n\r\n" not in got:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        head, _, rest = got.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        while len(rest) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            rest += chunk
        status = head.split(b"\r\n")[0].decode(errors="replace") if head else "closed unanswered"
        return f"{status} {rest[:80].decode(errors='replace')}".strip(), time.perf_counter() - started
    except (ConnectionError, socket.timeout) as e:
        return f"{type(e).__name__}", time.perf_counter() - started
    finally:
        s.close()


def flood(port, total):
    sel = selectors.DefaultSelector()
    data = request("GET", "/wechat/health")
    state = {}
    started = time.perf_counter()
    for _ in range(total):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        state[s] = {"sent": False, "got": b""}
    # Every connection made (the system completes them before the server takes them),
    # then every request sent.
    for s in state:
        sel.register(s, selectors.EVENT_WRITE)
    connected = set()
    while len(connected) < total and time.monotonic() - started < 30:
        connected |= {key.fileobj for key, _ in sel.select(timeout=1)}
    answered = closed = 0
    done = []
    deadline = time.monotonic() + 60
    while state and time.monotonic() < deadline:
        for key, events in sel.select(timeout=1):
            s, st = key.fileobj, state[key.fileobj]
            try:
                if not st["sent"]:
                    s.send(data)
                    st["sent"] = True
                    sel.modify(s, selectors.EVENT_READ)
                    continue
                chunk = s.recv(65536)
            except (ConnectionError, BlockingIOError, OSError):
                chunk = b""
            if chunk:
                st["got"] += chunk
                if b"\r\n\r\n" not in st["got"]:
                    continue
            if st["got"].startswith(b"HTTP/1.1 200"):
                answered += 1
            else:
                closed += 1
            # Kept open, as a client's pool keeps its connections, until every one is done.
            sel.unregister(s)
            done.append(s)
            del state[s]
    for s in done:
        s.close()
    return {"total": total, "answered": answered, "closed": closed, "timed_out": len(state),
            "seconds": time.perf_counter() - started}


def held(port, idle, dribbling):
    """Holds `idle` silent and `dribbling` slow connections, reopening each the server
    closes, then times one legitimate callback while they are held."""
    sel = selectors.DefaultSelector()
    dribble = b"POST /feishu/webhook HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + b"a" * 100000
    conns = {}
    reopened = [0]

    def open_one(kind):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        conns[s] = {"kind": kind, "at": 0}
        sel.register(s, selectors.EVENT_READ)

    for _ in range(idle):
        open_one("idle")
    for _ in range(dribbling):
        open_one("dribble")

    def pump(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for key, _ in sel.select(timeout=0.05):
                s = key.fileobj
                try:
                    if s.recv(65536):
                        continue
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    pass
                kind = conns.pop(s)["kind"]
                sel.unregister(s)
                s.close()
                reopened[0] += 1
                open_one(kind)
            for s, st in list(conns.items()):
                if st["kind"] == "dribble" and st["at"] < len(dribble):
                    try:
                        st["at"] += s.send(dribble[st["at"]:st["at"] + 1])
                    except (BlockingIOError, InterruptedError, OSError):
                        pass

    pump(2.0)
    body = json.dumps({"schema": "2.0", "header": {"token": FEISHU_TOKEN, "event_type": "other",
                                                   "event_id": "e1"}, "event": {}}).encode()
    result = {}

    import threading

    def legit():
        result["answer"], result["seconds"] = exchange(port, request("POST", "/feishu/webhook", body))

    t = threading.Thread(target=legit)
    t.start()
    while t.is_alive():
        pump(0.1)
    return {"legit": result["answer"], "seconds": result["seconds"], "held": len(conns),
            "reopened": reopened[0]}


def forged(feishu, wx, bridge, size, bridge_size=None, wx_size=None):
    """Bodies of `size` bytes (less than the 1 MiB a server took before) of many small
    values, costly to parse and to convert."""

    def items(n):
        return b",".join([b'{"k":[1,2,{"x":"y"}]}'] * ((n - 100) // 22))

    out = {}
    body = b'{"header":{"token":"wrong","event_type":"im.message.receive_v1"},"event":{},"pad":[' + items(size) + b"]}"
    out["feishu"] = exchange(feishu, request("POST", "/feishu/webhook", body))
    body = b'{"action":"send","type":"msg","data":[' + items(wx_size or size) + b"]}"
    out["wxpusher"] = exchange(wx, request("POST", "/wxpusher/callback", body, {"signature": "0" * 40}))
    body = b'{"action":"send","type":"msg","data":[' + items(bridge_size or size) + b"]}"
    out["bridge"] = exchange(bridge, request("POST", "/wechat/callback", body, {"Authorization": "Bearer wrong"}))
    return {name: {"answer": a, "seconds": s} for name, (a, s) in out.items()}


if __name__ == "__main__":
    raise_descriptor_limit()
    what, *rest = sys.argv[1:]
    numbers = [int(x) for x in rest]
    report = {"flood": flood, "held": held, "forged": forged}[what](*numbers)
    print(json.dumps(report))
