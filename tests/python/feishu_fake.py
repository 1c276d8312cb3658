"""A fake Feishu open platform on 127.0.0.1, written with aiohttp (an independent
peer): the token, message, reply and chat APIs, the long-connection endpoint and its
WebSocket, and acknowledgement addresses, over plain HTTP or over TLS with a
certificate made for the test."""

import json
import subprocess
from pathlib import Path

from aiohttp import web


def make_certificate(folder: Path):
    """A self-signed certificate for 127.0.0.1 (and its key), made with openssl."""
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", str(key), "-out", str(cert), "-days", "1", "-subj", "/CN=corvane test",
         "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE"],
        check=True, capture_output=True)
    return cert, key


def message_event(text="hi", *, message_type="text", chat_id="oc_1", message_id="om_1",
                  user_id="u_1", union_id="on_1", chat_type="p2p", content=None):
    """The "event" of an im.message.receive_v1 event as the platform sends it."""
    if content is None:
        content = json.dumps({"text": text}, ensure_ascii=False)
    return {"sender": {"sender_id": {"user_id": user_id, "union_id": union_id, "open_id": "ou_1"},
                       "sender_type": "user"},
            "message": {"message_id": message_id, "chat_id": chat_id, "chat_type": chat_type,
                        "message_type": message_type, "content": content}}


def event_frame(event_id, event=None, *, url=None, event_type="im.message.receive_v1"):
    frame = {"schema": "2.0",
             "header": {"event_id": event_id, "event_type": event_type, "app_id": "cli_test"},
             "event": event if event is not None else message_event()}
    if url is not None:
        frame["url"] = url
    return frame


class FakeFeishu:
    def __init__(self, tls=None):
        self.tls = tls  # (cert, key) or None
        self.token_replies = []  # replies to give, in order; then a fresh token each time
        self.token_requests = []
        self.messages = []  # every message request: {"query", "headers", "body", "raw"}
        self.message_reply = {"code": 0, "data": {"message_id": "om_sent"}}
        self.replies = []
        self.reply_reply = {"code": 0}
        self.chats = []
        self.chat_reply = {"code": 0, "data": {"name": "group"}}
        self.endpoint_reply = None  # None: code 0 and the fake's own socket address
        self.endpoint_requests = []
        self.ws_query = "?ticket=t0p"
        self.ws_reject = None  # a status to refuse the upgrade with
        self.ws_scripts = []  # one coroutine function per connection: script(ws)
        self.ws_upgrades = []  # the Authorization header of each upgrade
        self.ws_open = []
        self.acks = []
        self.ack_status = 200
        self.ack_body = ""
        self.peers = []  # the client port of every API request
        self._tokens = 0

    @property
    def scheme(self):
        return "https" if self.tls else "http"

    def url(self, path):
        return f"{self.scheme}://127.0.0.1:{self.port}{path}"

    @property
    def api_base(self):
        return self.url("/open-apis")

    @property
    def ws_url(self):
        return ("wss" if self.tls else "ws") + f"://127.0.0.1:{self.port}/ws{self.ws_query}"

    def ack_url(self, n):
        return self.url(f"/ack/{n}")

    def _peer(self, request):
        self.peers.append(request.transport.get_extra_info("peername")[1])

    @staticmethod
    def _answer(reply):
        """A JSON reply, or a callable that makes a response of its own."""
        return reply() if callable(reply) else web.json_response(reply)

    async def _token(self, request):
        self._peer(request)
        self.token_requests.append({"headers": dict(request.headers), "body": await request.text()})
        if self.token_replies:
            return self._answer(self.token_replies.pop(0))
        self._tokens += 1
        return web.json_response({"code": 0, "msg": "ok", "tenant_access_token": f"t-{self._tokens}", "expire": 7200})

    async def _message(self, request):
        self._peer(request)
        self.messages.append({"query": dict(request.query), "headers": request.headers,
                              "raw": await request.read(), "body": await request.json()})
        return self._answer(self.message_reply)

    async def _reply(self, request):
        self._peer(request)
        self.replies.append({"path": request.raw_path, "headers": request.headers, "body": await request.json()})
        return self._answer(self.reply_reply)

    async def _chat(self, request):
        self._peer(request)
        self.chats.append({"path": request.raw_path, "headers": request.headers})
        return self._answer(self.chat_reply)

    async def _endpoint(self, request):
        self._peer(request)
        self.endpoint_requests.append(request.headers.get("Authorization"))
        if self.endpoint_reply is not None:
            return self._answer(self.endpoint_reply)
        return web.json_response({"code": 0, "data": {"url": self.ws_url}})

    async def _ws(self, request):
        self.ws_upgrades.append(request.headers.get("Authorization"))
        if self.ws_reject is not None:
            return web.Response(status=self.ws_reject, text="refused")
        ws = web.WebSocketResponse()
        await ws.prepare(request)
        self.ws_open.append(ws)
        script = self.ws_scripts.pop(0) if self.ws_scripts else None
        if script is not None:
            await script(ws)
        if not ws.closed:
            async for _ in ws:  # until the client closes
                pass
        return ws

    async def _ack(self, request):
        self.acks.append({"path": request.path, "headers": dict(request.headers), "body": await request.read()})
        return web.Response(status=self.ack_status, text=self.ack_body)

    async def start(self):
        app = web.Application()
        app.router.add_post("/open-apis/auth/v3/tenant_access_token/internal", self._token)
        app.router.add_post("/open-apis/im/v1/messages", self._message)
        app.router.add_post("/open-apis/im/v1/messages/{message_id}/reply", self._reply)
        app.router.add_get("/open-apis/im/v1/chats/{chat_id}", self._chat)
        app.router.add_get("/open-apis/im/v1/events/ws", self._endpoint)
        app.router.add_get("/ws", self._ws)
        app.router.add_post("/ack/{n}", self._ack)
        self._runner = web.AppRunner(app)
        await self._runner.setup()
        context = None
        if self.tls:
            import ssl
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(str(self.tls[0]), str(self.tls[1]))
        site = web.TCPSite(self._runner, "127.0.0.1", 0, ssl_context=context)
        await site.start()
        self.port = site._server.sockets[0].getsockname()[1]
        return self

    async def close(self):
        await self._runner.cleanup()
