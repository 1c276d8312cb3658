"""Fake WeChat-side services on 127.0.0.1, written with aiohttp (an independent peer):
the WxPusher send-message API, an HTTP bridge's send endpoint and the enterprise-WeChat
group robot, on one server; and a client for the adapter's own callback servers."""

import hashlib
import json

import aiohttp
from aiohttp import web


class FakeWeChat:
    def __init__(self):
        self.wxpusher = []  # every send-message request: {"headers", "body", "raw"}
        self.wxpusher_reply = {"code": 1000, "msg": "\u5904\u7406\u6210\u529f", "data": [], "success": True}
        self.bridge = []
        self.bridge_reply = {"code": 0}
        self.webhook = []  # every robot request: {"path", "query", "headers", "body", "raw"}
        self.webhook_reply = {"errcode": 0, "errmsg": "ok"}

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    @staticmethod
    def _answer(reply):
        """A JSON reply, or a callable that makes a response of its own."""
        return reply() if callable(reply) else web.json_response(reply)

    @staticmethod
    async def _record(request):
        raw = await request.read()
        return {"path": request.path, "query": dict(request.query), "headers": request.headers,
                "raw": raw, "body": json.loads(raw)}

    async def _wxpusher(self, request):
        self.wxpusher.append(await self._record(request))
        return self._answer(self.wxpusher_reply)

    async def _bridge(self, request):
        self.bridge.append(await self._record(request))
        return self._answer(self.bridge_reply)

    async def _webhook(self, request):
        self.webhook.append(await self._record(request))
        return self._answer(self.webhook_reply)

    async def start(self):
        app = web.Application()
        app.router.add_post("/api/send/message", self._wxpusher)
        app.router.add_post("/bridge/send", self._bridge)
        app.router.add_post("/cgi-bin/webhook/send", self._webhook)
        app.router.add_post("/robot/hook", self._webhook)
        self._runner = web.AppRunner(app)
        await self._runner.setup()
        site = web.TCPSite(self._runner, "127.0.0.1", 0)
        await site.start()
        self.port = site._server.sockets[0].getsockname()[1]
        return self

    async def close(self):
        await self._runner.cleanup()


def sign(body, secret):
    """What WxPusher puts in the "signature" header."""
    text = body.decode() if isinstance(body, bytes) else body
    return hashlib.sha1((text + secret).encode()).hexdigest()


async def call(port, path, body=b"", headers=None, method="POST"):
    """One request to the adapter's callback server: (status, decoded JSON or text)."""
    async with aiohttp.ClientSession() as session:
        async with session.request(method, f"http://127.0.0.1:{port}{path}", data=body,
                                   headers=headers or {}) as reply:
            text = await reply.text()
            try:
                return reply.status, json.loads(text)
            except ValueError:
                return reply.status, text
