"""chatbot.hornpost against a pure-Python adapter written with python3-aiohttp that does
the same work, in one run:

- sends: 1,000 text messages, one after the other, to a fake Feishu over one kept-alive
  connection (each send checks the token, cuts the text, writes the JSON body, reads
  the JSON reply);
- events: 10,000 event frames on the long connection, timed from the moment the fake
  platform is told to send them until the host's message handler has received the
  last one; every frame carries an acknowledgement address, and the time until the
  last acknowledgement was answered is given too.

The fake platform runs in processes of its own (a small polling HTTP server for the
open API and the acknowledgements, an aiohttp WebSocket server for the frames), so
both adapters face the same peers and neither pays for them. The reference keeps its
de-duplication window in an ordered dict purged from the front (the plain full scan
of the map on every mark would cost it seconds here, which is not what is compared).
The round trip of bare bytes to the same peer is printed as well: it is the floor that
both clients stand on (the peer's work, the loopback, waking the loop). Target: at least
3x faster for both, the sends in every round (the spread of the rounds is printed).

    PYTHONPATH=build/python:host /usr/bin/python3 bench/bench_hornpost.py
"""

import asyncio
import json
import logging
import os
import subprocess
import sys
import time
from collections import OrderedDict

from _bench import sized

SENDS = sized(1_000, 20)
FRAMES = sized(10_000, 100)
ROUNDS = sized(5, 1)


# --- the fake platform, in processes of its own ------------------------------------------

def api_answer(path):
    if path.startswith("/ack/"):
        return b""
    if path.startswith("/open-apis/auth/"):
        return b'{"code": 0, "tenant_access_token": "t-bench", "expire": 7200}'
    if path.startswith("/open-apis/im/v1/events/ws"):
        return json.dumps({"code": 0, "data": {"url": api_answer.ws_url}}).encode()
    return b'{"code": 0, "msg": "success", "data": {"message_id": "om_x"}}'


api_answer.ws_url = ""


def serve_api():
    """Just enough HTTP/1.1 with kept-alive connections: the token, the message API, the
    long-connection endpoint and the acknowledgement addresses. While busy it polls its
    sockets without sleeping, so what the clients wait for is their own work, not the
    time a sleeping server takes to wake."""
    import selectors
    import socket
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1024)
    listener.setblocking(False)
    print(listener.getsockname()[1], flush=True)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    buffers = {}
    last = time.perf_counter()
    while True:
        # Polls while busy; sleeps once idle for a millisecond, so it burns no core for nothing.
        ready = selector.select(0 if time.perf_counter() - last < 0.001 else None)
        if ready:
            last = time.perf_counter()
        for key, _ in ready:
            sock = key.fileobj
            if sock is listener:
                conn, _ = listener.accept()
                conn.setblocking(False)
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                selector.register(conn, selectors.EVENT_READ)
                buffers[conn] = b""
                continue
            try:
                data = sock.recv(1 << 16)
            except BlockingIOError:
                continue
            except ConnectionError:
                data = b""
            if not data:
                selector.unregister(sock)
                sock.close()
                del buffers[sock]
                continue
            buffer = buffers[sock] + data
            out = []
            while True:
                end = buffer.find(b"\r\n\r\n")
                if end < 0:
                    break
                # Header names as these clients write them: "Content-Length" (Beast) or
                # "Content-Length" / "content-length" (aiohttp).
                head = buffer[:end] + b"\r"
                at = head.find(b"ength: ")
                length = int(head[at + 7:head.find(b"\r", at)]) if at > 0 else 0
                if len(buffer) < end + 4 + length:
                    break
                buffer = buffer[end + 4 + length:]
                path = head[head.find(b" ") + 1:head.find(b" HTTP/")].decode("latin-1")
                if path.startswith("/config/"):
                    api_answer.ws_url = f"ws://127.0.0.1:{path.rsplit('/', 1)[1]}/ws"
                body = api_answer(path)
                out.append(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                           % (len(body), body))
            buffers[sock] = buffer
            if out:
                sock.setblocking(True)
                sock.sendall(b"".join(out))
                sock.setblocking(False)


def serve_ws(api_port):
    from aiohttp import web

    async def main():
        frames = []
        for i in range(FRAMES):
            event = {"sender": {"sender_id": {"user_id": "u_1", "union_id": "on_1"}},
                     "message": {"message_id": f"om_{i}", "chat_id": "oc_1", "chat_type": "group",
                                 "message_type": "text", "content": json.dumps({"text": f"message {i}"})}}
            frames.append(json.dumps({"schema": "2.0", "url": f"http://127.0.0.1:{api_port}/ack/{i}",
                                      "header": {"event_id": f"ev_{i}", "event_type": "im.message.receive_v1"},
                                      "event": event}))
        sockets = []
        go = asyncio.Event()

        async def ws(request):
            socket = web.WebSocketResponse()
            await socket.prepare(request)
            sockets.append(socket)
            async for _ in socket:
                pass
            return socket

        async def trigger(request):
            for frame in frames:
                await sockets[-1].send_str(frame)
            return web.Response(text="sent")

        app = web.Application()
        app.router.add_get("/ws", ws)
        app.router.add_post("/go", trigger)
        runner = web.AppRunner(app)
        await runner.setup()
        site = web.TCPSite(runner, "127.0.0.1", 0)
        await site.start()
        print(site._server.sockets[0].getsockname()[1], flush=True)
        await go.wait()
    asyncio.run(main())


# --- the reference adapter: the same work in Python on aiohttp --------------------------------

class Reference:
    def __init__(self, base, app_id, app_secret, logger):
        import aiohttp
        self.aiohttp = aiohttp
        self.API_BASE = base
        self.app_id, self.app_secret = app_id, app_secret
        self.logger = logger
        self._tenant_access_token = ""
        self._token_expires = 0
        self._session = None
        self._ws_session = None
        self._process_tasks = set()
        self._processed_events = OrderedDict()
        self._dedup_window = 300
        self._running = False
        self.on_message = None

    async def open(self):
        self._session = self.aiohttp.ClientSession(timeout=self.aiohttp.ClientTimeout(total=30))
        self._running = True
        await self._refresh_token()

    async def close(self):
        self._running = False
        if self._ws_session is not None:
            await self._ws_session.close()
        await self._session.close()

    async def _refresh_token(self):
        try:
            async with self._session.post(f"{self.API_BASE}/auth/v3/tenant_access_token/internal",
                                          json={"app_id": self.app_id, "app_secret": self.app_secret}) as resp:
                data = await resp.json(content_type=None)
            if data.get("code") == 0:
                self._tenant_access_token = data["tenant_access_token"]
                self._token_expires = time.time() + data.get("expire", 7200) - 300
                self.logger.debug("Feishu token refreshed")
            else:
                self.logger.error(f"failed to get token: {data}")
        except Exception as e:
            self.logger.error(f"token refresh Exception: {e}")

    async def _ensure_token(self):
        if time.time() > self._token_expires:
            await self._refresh_token()

    async def send_message(self, chat_id, text):
        if not self._session or not chat_id:
            return False
        await self._ensure_token()
        try:
            body = {"receive_id": chat_id, "msg_type": "text",
                    "content": json.dumps({"text": text[:5000]}, ensure_ascii=False)}
            headers = {"Authorization": f"Bearer {self._tenant_access_token}", "Content-type": "application/json"}
            async with self._session.post(f"{self.API_BASE}/im/v1/messages", params={"receive_id_type": "chat_id"},
                                          headers=headers, json=body) as resp:
                data = await resp.json(content_type=None)
            if data.get("code") == 0:
                return True
            self.logger.error(f"Feishu send failed: {data}")
        except Exception as e:
            self.logger.error(f"Feishu send message Exception: {e}")
        return False

    async def _get_ws_endpoint(self):
        async with self._session.get(f"{self.API_BASE}/im/v1/events/ws",
                                     headers={"Authorization": f"Bearer {self._tenant_access_token}"}) as resp:
            data = await resp.json(content_type=None)
        return data.get("data", {}).get("url", "")

    async def _ws_listen(self, connected):
        await self._ensure_token()
        url = await self._get_ws_endpoint()
        async with self._session.ws_connect(url, headers={"Authorization": f"Bearer {self._tenant_access_token}"},
                                            heartbeat=30, max_msg_size=10 * 1024 * 1024) as ws:
            self._ws_session = ws
            connected.set()
            async for msg in ws:
                if not self._running:
                    break
                if msg.type == self.aiohttp.WSMsgType.TEXT:
                    try:
                        data = json.loads(msg.data)
                    except json.JSONDecodeError as e:
                        self.logger.warning(f"WS message parsing failed: {e}")
                        continue
                    await self._handle_ws_event(data)
                elif msg.type in (self.aiohttp.WSMsgType.CLOSED, self.aiohttp.WSMsgType.ERROR):
                    break

    def _task(self, coro):
        task = asyncio.get_running_loop().create_task(coro)
        self._process_tasks.add(task)
        task.add_done_callback(self._process_tasks.discard)

    async def _handle_ws_event(self, data):
        if data.get("schema", "") != "2.0":
            return
        if "url" in data:
            self._task(self._send_ws_ack(data["url"]))
        event = data.get("event", {})
        header = data.get("header", {})
        if header.get("event_type") == "im.message.receive_v1":
            event_id = header.get("event_id", "")
            if self._is_duplicate(event_id):
                self.logger.debug(f"duplicate event ignored: {event_id}")
                return
            self._mark_processed(event_id)
            self._task(self._process_message_event(event))

    async def _send_ws_ack(self, ack_url):
        try:
            async with self._session.post(ack_url) as resp:
                if resp.status == 200:
                    self.logger.debug("WS event ACK sent")
                else:
                    self.logger.warning(f"WS ACK failed ({resp.status}): {await resp.text()}")
        except Exception as e:
            self.logger.error(f"WS ACK Exception: {e}")

    def _is_duplicate(self, event_id):
        return bool(event_id) and event_id in self._processed_events

    def _mark_processed(self, event_id):
        if not event_id:
            return
        events = self._processed_events
        events[event_id] = time.time()
        events.move_to_end(event_id)
        now = time.time()
        while events:
            first = next(iter(events))
            if now - events[first] <= self._dedup_window:
                break
            del events[first]

    async def _process_message_event(self, event):
        from chatbot.base import ChatMessage
        try:
            sender_id = event.get("sender", {}).get("sender_id", {})
            user_id, union_id = sender_id.get("user_id", ""), sender_id.get("union_id", "")
            message = event.get("message", {})
            msg_type = message.get("message_type", message.get("msg_type", "text"))
            content = message.get("content", "{}")
            try:
                text = json.loads(content).get("text", "")
            except json.JSONDecodeError:
                text = content
            if msg_type != "text":
                return
            if user_id == self.app_id:
                return
            msg = ChatMessage(platform="feishu", chat_id=message.get("chat_id", ""), user_id=user_id,
                              username=union_id or user_id, text=text.strip(),
                              is_group=message.get("chat_type", "p2p") == "group",
                              reply_to=message.get("message_id", ""),
                              raw_data={"event": event, "msg_type": msg_type})
            await self.on_message(msg)
        except Exception as e:
            self.logger.error(f"processing Feishu message event failed: {e}")


# --- the runs ---------------------------------------------------------------------------------

class Counter:
    def __init__(self, target):
        self.target, self.count, self.done = target, 0, asyncio.Event()

    async def __call__(self, msg):
        self.count += 1
        if self.count == self.target:
            self.done.set()


async def trigger(ws_port):
    reader, writer = await asyncio.open_connection("127.0.0.1", ws_port)
    writer.write(b"POST /go HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
    await writer.drain()
    return writer


async def measure(send, counter, tasks):
    """The sends one after the other, then the frames: until the handler has the last
    one, and until no acknowledgement (or other task) is left running."""
    t = time.perf_counter()
    for i in range(SENDS):
        assert await send("oc_1", f"reply {i}")
    sends = time.perf_counter() - t
    t = time.perf_counter()
    writer = await trigger(WS_PORT[0])
    await counter.done.wait()
    handled = time.perf_counter() - t
    while tasks():
        await asyncio.sleep(0.001)
    acked = time.perf_counter() - t
    writer.close()
    return sends, handled, acked


WS_PORT = [0]


async def run_native(api_port, ws_port):
    from chatbot import hornpost
    from chatbot.base import ChatResponse
    bot = hornpost.Hornpost("cli_bench", "secret", receive_mode="ws")
    bot.API_BASE = f"http://127.0.0.1:{api_port}/open-apis"
    counter = Counter(FRAMES)
    bot.on_message = counter
    start = asyncio.create_task(bot.start())
    while bot._ws_session is None:
        await asyncio.sleep(0.01)
    figures = await measure(lambda chat, text: bot.send_message(ChatResponse(chat_id=chat, text=text)), counter,
                            lambda: bot._process_tasks)
    await bot.stop()
    await start
    return figures


async def run_reference(api_port, ws_port):
    ref = Reference(f"http://127.0.0.1:{api_port}/open-apis", "cli_bench", "secret", logging.getLogger("bench.ref"))
    counter = Counter(FRAMES)
    ref.on_message = counter
    await ref.open()
    connected = asyncio.Event()
    listen = asyncio.create_task(ref._ws_listen(connected))
    await connected.wait()
    figures = await measure(ref.send_message, counter, lambda: ref._process_tasks)
    await ref.close()
    listen.cancel()
    return figures


def start_server(*args):
    proc = subprocess.Popen([sys.executable, __file__, *args], stdout=subprocess.PIPE, text=True)
    return proc, int(proc.stdout.readline())


async def tell_ws_port(api_port, ws_port):
    reader, writer = await asyncio.open_connection("127.0.0.1", api_port)
    writer.write(b"POST /config/%d HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n" % ws_port)
    await reader.readuntil(b"\r\n\r\n")
    writer.close()


def one_round(runner):
    # Fresh peers for each run: nothing of one run is left for the next.
    api_proc, api_port = start_server("--api")
    ws_proc, ws_port = start_server("--ws", str(api_port))
    try:
        asyncio.run(tell_ws_port(api_port, ws_port))
        WS_PORT[0] = ws_port
        return asyncio.run(runner(api_port, ws_port))
    finally:
        for proc in (api_proc, ws_proc):
            proc.kill()
            proc.wait()


async def run_floor(api_port, ws_port):
    """The same round trips with no client at all: bare bytes on an asyncio stream."""
    reader, writer = await asyncio.open_connection("127.0.0.1", api_port)
    request = b"POST /open-apis/im/v1/messages HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"
    t = time.perf_counter()
    for _ in range(SENDS):
        writer.write(request)
        head = await reader.readuntil(b"\r\n\r\n")
        await reader.readexactly(int(head.split(b"Content-Length: ")[1].split(b"\r")[0]))
    floor = time.perf_counter() - t
    writer.close()
    return floor, 0, 0


def main():
    logging.basicConfig(level=logging.WARNING)
    results = {"native": [], "aiohttp": [], "floor": []}
    for _ in range(ROUNDS):
        results["native"].append(one_round(run_native))
        results["aiohttp"].append(one_round(run_reference))
        results["floor"].append(one_round(run_floor))
    best = {name: [min(r[i] for r in runs) for i in range(3)] for name, runs in results.items()}
    n, r = best["native"], best["aiohttp"]
    print(f"(the peer's own round trip, bare bytes on an asyncio stream: {best['floor'][0] / SENDS * 1e6:.0f} us)")
    rounds = [a[0] / h[0] for h, a in zip(results["native"], results["aiohttp"])]
    print(f"{SENDS} sends over one connection:  hornpost {n[0]:.3f} s ({n[0] / SENDS * 1e6:.0f} us each), "
          f"aiohttp {r[0]:.3f} s ({r[0] / SENDS * 1e6:.0f} us each), ratio {r[0] / n[0]:.1f}x, "
          f"rounds {min(rounds):.1f}x to {max(rounds):.1f}x (target >= 3x in every round)")
    print(f"{FRAMES} frames to the handler:    hornpost {n[1]:.3f} s ({n[1] / FRAMES * 1e6:.1f} us each), "
          f"aiohttp {r[1]:.3f} s ({r[1] / FRAMES * 1e6:.1f} us each), ratio {r[1] / n[1]:.1f}x (target >= 3x)")
    print(f"{FRAMES} frames, all acknowledged: hornpost {n[2]:.3f} s, aiohttp {r[2]:.3f} s, "
          f"ratio {r[2] / n[2]:.1f}x (target >= 3x)")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--api":
        serve_api()
    elif len(sys.argv) > 1 and sys.argv[1] == "--ws":
        serve_ws(int(sys.argv[2]))
    else:
        main()
