"""chatbot.wirelet as the host sees it: settings, channel selection and lifecycle; the
WxPusher, HTTP bridge and group-robot sends against fake services on 127.0.0.1; and
real HTTP requests to the two callback servers (signatures, tokens, layouts,
duplicates, bad bodies, health), with a controlled clock and cut-short waits."""

import asyncio
import json
import socket

import pytest
from aiohttp import web

from chatbot import wirelet
from chatbot.base import BaseChatBot, ChatMessage, ChatResponse
from chatbot.wirelet import Wirelet

from chat_hooks import no_secrets, sleeps_fixture, wait_until
from controlled_clock import Clock
from wechat_fakes import FakeWeChat, call, sign
from host_calls import run

LOGGER = "corvane.chatbot.wechat"
SECRET = "cb-s3cret"
APP_TOKEN = "AT_app_token_value"
T0 = 1_700_000_000.0
OK = {"code": 0, "msg": "success"}


sleeps = sleeps_fixture(wirelet)


def started_port(log, prefix):
    for line in log("INFO"):
        if line.startswith(prefix):
            return int(line[len(prefix):].split("/")[0])
    return None


WX_STARTED = "Wxpusher callback server started: 0.0.0.0:"
BRIDGE_STARTED = "WeChat bridge callback server started: http://0.0.0.0:"


async def running(bot, log=None, prefix=None):
    """Starts the adapter as the host does; with `prefix`, waits until its callback
    server listens and answers the port."""
    task = asyncio.create_task(bot.start())
    if prefix is None:
        await wait_until(lambda: bot._running or task.done())
        return task, None
    await wait_until(lambda: started_port(log, prefix) is not None or task.done())
    return task, started_port(log, prefix)


async def stopped(bot, task):
    await bot.stop()
    await asyncio.wait_for(task, 5)


# --- the class, settings and channel selection --------------------------------------------

def test_class_settings_and_fields_as_the_constructor_leaves_them():
    assert wirelet.HAS_AIOHTTP is True
    assert issubclass(Wirelet, BaseChatBot) and Wirelet.platform_name == "wechat"
    bot = Wirelet("AT", "sec", mode="wxpusher", callback_port=9100, callback_token="ct", token="t", extra=1)
    assert bot.config == {"mode": "wxpusher", "callback_port": 9100, "callback_token": "ct", "token": "t", "extra": 1}
    assert (bot.app_id, bot.app_secret, bot.token) == ("AT", "sec", "t")
    assert (bot._mode, bot._callback_port, bot._callback_token) == ("wxpusher", 9100, "ct")
    assert bot._session is None and bot._processed_msg_ids == {} and bot._tasks == set()
    plain = Wirelet()
    assert (plain.app_id, plain.app_secret, plain._callback_port, plain._callback_token) == ("", "", 8100, "")
    with pytest.raises(TypeError):
        Wirelet("a", "b", "c")


@pytest.mark.parametrize("app_id, token, mode, chosen", [
    ("AT", "http://127.0.0.1:3001", "", "wxpusher"),
    ("", "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k", "", "wework_webhook"),
    ("", "http://127.0.0.1:3001", "", "http_bridge"),
    ("", "bare-robot-key", "", "http_bridge"),
    ("", "", "", "http_bridge"),
    ("AT", "", "Wxpusher", "Wxpusher"),  # a given mode is used unchanged
    ("", "", "wework_webhook", "wework_webhook"),
])
def test_channel_selection(app_id, token, mode, chosen):
    settings = {"token": token}
    if mode:
        settings["mode"] = mode
    assert Wirelet(app_id, **settings)._mode == chosen


# --- lifecycle --------------------------------------------------------------------------------

def test_start_without_the_http_package_returns_at_once(log, monkeypatch):
    monkeypatch.setattr(wirelet, "HAS_AIOHTTP", False)
    bot = Wirelet("AT")
    run(lambda: asyncio.wait_for(bot.start(), 2))
    assert bot._session is None and bot._running is False
    (line,) = log("ERROR")
    assert "aiohttp" in line
    assert run(lambda: bot.send_message(ChatResponse(chat_id="c", text="x"))) is False


def test_sends_before_start_and_stop_before_start(log):
    bot = Wirelet("AT")
    assert run(lambda: bot.send_message(ChatResponse(chat_id="c", text="x"))) is False
    assert log() == []
    bot._running = True
    run(bot.stop)
    assert bot._running is False and log() == ["WeChat Bot stopped"]


def test_an_unknown_mode_warns_idles_and_refuses_sends(log, sleeps):
    async def main():
        bot = Wirelet("AT", mode="Wxpusher")
        task, _ = await running(bot)
        await wait_until(lambda: len(sleeps.waits) >= 2)
        assert not task.done()
        assert await bot.send_message(ChatResponse(chat_id="c", text="x")) is False
        assert await bot.send_markdown(ChatResponse(chat_id="c", text="x")) is False
        await stopped(bot, task)
        assert bot._session.closed

    run(main)
    assert log("WARNING") == ["Unknown mode: Wxpusher"]
    assert log("ERROR") == ["Unsupported send mode: Wxpusher"] * 2
    assert log("INFO") == ["WeChat Bot stopped"]
    assert set(sleeps.waits) == {1}


def test_wxpusher_without_app_id_cannot_start_and_leaves_nothing_open(log):
    async def main():
        fake = await FakeWeChat().start()
        bot = Wirelet(mode="wxpusher")
        bot.WXPUSHER_SEND_URL = fake.url("/api/send/message")
        await asyncio.wait_for(bot.start(), 2)
        assert bot._running is False and bot._session.closed
        assert await bot.send_message(ChatResponse(chat_id="c", user_id="u", text="x")) is False
        await fake.close()
        return fake

    fake = run(main)
    assert fake.wxpusher == []
    assert log("ERROR") == ["Wxpusher mode requires configuration of app_id (apptoken)"]


# --- WxPusher ---------------------------------------------------------------------------------

def test_wxpusher_sends_text_as_the_service_expects(log):
    async def main():
        fake = await FakeWeChat().start()
        bot = Wirelet(APP_TOKEN)
        bot.WXPUSHER_SEND_URL = fake.url("/api/send/message")
        task, _ = await running(bot)
        assert await bot.send_message(ChatResponse(chat_id="wxpusher_U1", user_id="U1", text="\u4f60\u597d",
                                                   reply_to="m7"))
        assert await bot.send_message(ChatResponse(chat_id="c", text="\u4f60" * 6000))
        first, second = fake.wxpusher
        assert first["headers"]["Content-Type"] == "application/json"
        assert first["raw"] == json.dumps({"apptoken": APP_TOKEN, "content": "\u4f60\u597d", "contenttype": 1,
                                           "uids": ["U1"], "topicIds": [],
                                           "reference": {"msgId": "m7", "type": 1}}).encode()
        assert second["body"]["uids"] == [] and "reference" not in second["body"]
        assert second["body"]["content"] == "\u4f60" * 5000

        # Only the reply's code decides, whatever the HTTP status.
        fake.wxpusher_reply = lambda: web.json_response({"code": 1000}, status=500)
        assert await bot.send_message(ChatResponse(chat_id="c", user_id="U1", text="x"))
        fake.wxpusher_reply = {"code": 1001, "msg": "bad uid"}
        assert await bot.send_message(ChatResponse(chat_id="c", user_id="U1", text="x")) is False
        fake.wxpusher_reply = lambda: web.Response(text="<html>busy</html>", status=502)
        assert await bot.send_message(ChatResponse(chat_id="c", user_id="U1", text="x")) is False
        await stopped(bot, task)
        assert await bot.send_message(ChatResponse(chat_id="c", user_id="U1", text="after")) is False
        await fake.close()

    run(main)
    assert log("INFO") == ["WeChat Bot (Wxpusher mode) started - Apptoken: ...", "WeChat Bot stopped"]
    assert log("WARNING") == [
        "Wxpusher mode not configured with app_secret, cannot receive user messages\u3002For bidirectional "
        "communication, please configure callback address in Wxpusher admin panel\u3002"]
    errors = log("ERROR")
    assert errors[0] == 'Wxpusher send failed: {"code": 1001, "msg": "bad uid"}'
    assert errors[1].startswith("WeChat send message Exception: reply is not JSON")
    assert errors[2] == "WeChat send message Exception: Session is closed"
    no_secrets(log(), APP_TOKEN)


def test_wxpusher_markdown(log):
    async def main():
        fake = await FakeWeChat().start()
        bot = Wirelet(APP_TOKEN)
        bot.WXPUSHER_SEND_URL = fake.url("/api/send/message")
        assert await bot.send_markdown(ChatResponse(chat_id="c", text="x")) is False  # before start
        task, _ = await running(bot)
        assert await bot.send_markdown(ChatResponse(chat_id="c", user_id="U1", text="**b**" * 1200, reply_to="m"))
        fake.wxpusher_reply = {"code": 1002}
        assert await bot.send_markdown(ChatResponse(chat_id="c", text="x")) is False
        await stopped(bot, task)
        await fake.close()
        return fake

    fake = run(main)
    first, second = (r["body"] for r in fake.wxpusher)
    assert first == {"apptoken": APP_TOKEN, "content": ("**b**" * 1200)[:5000], "contenttype": 3, "uids": ["U1"]}
    assert second["uids"] == []
    assert log("ERROR") == ["Wxpusher markdown send failed: no HTTP session is open"]


def wx_body(data=None, **top):
    body = {"action": "send", "type": "msg"} if data is not None else {}
    if data is not None:
        body["data"] = data
    body.update(top)
    return json.dumps(body, ensure_ascii=False).encode()


def message(msg_id, content, sender="UID_1", **more):
    return {"from": sender, "msgId": msg_id, "content": content, **more}


async def wx_call(port, body, secret=SECRET, header="signature"):
    headers = {} if secret is None else {header: sign(body, secret)}
    return await call(port, "/wxpusher/callback", body, headers)


def test_wxpusher_callbacks_over_http(log):
    async def main():
        bot = Wirelet(APP_TOKEN, SECRET, callback_port=0)
        task, port = await running(bot, log, WX_STARTED)
        assert port
        body = wx_body(message("m1", " hello ", fromname="Ann"))
        assert await wx_call(port, body, secret=None) == (200, {"code": -1, "msg": "signatureerror"})
        assert await wx_call(port, body, secret="other") == (200, {"code": -1, "msg": "signatureerror"})
        assert bot.received == [] and bot._processed_msg_ids == {}
        assert await wx_call(port, body, header="SIGNATURE") == (200, OK)
        await wait_until(lambda: len(bot.received) == 1)
        assert await wx_call(port, body) == (200, {"code": 0})  # a redelivery

        for verify, answer in [(SECRET, {"code": 0, "msg": "ok"}), ("nope", {"code": -1, "msg": "Verification failed"})]:
            got = await wx_call(port, wx_body(action="appverify", data={"verifytoken": verify}))
            assert got == (200, answer)
        assert await wx_call(port, wx_body(action="appverify")) == (200, {"code": -1, "msg": "Verification failed"})

        assert await wx_call(port, wx_body(message("m2", " \u3000\t "))) == (200, {"code": 0})
        for n, content in enumerate(["123", "true", '{"content": "inner"}', '{"other": 1}', 42]):
            assert await wx_call(port, wx_body(message(f"s{n}", content))) == (200, OK)
        assert await wx_call(port, wx_body(message("", "no id"))) == (200, OK)
        assert await wx_call(port, wx_body(message("", "no id"))) == (200, OK)
        assert await wx_call(port, wx_body(action="subscribe", type="follow")) == (200, OK)

        status, reply = await wx_call(port, b"{not json")
        assert status == 200 and reply["code"] == -1 and "parse error" in reply["msg"]
        assert (await wx_call(port, wx_body(type="msg", data=[1])))[1]["code"] == -1

        assert (await call(port, "/wxpusher/callback", method="GET"))[0] == 405
        assert (await call(port, "/wxpusher/other", body))[0] == 404
        assert await call(port, "/wxpusher/health", method="GET") == (
            200, {"status": "ok", "mode": "wxpusher", "running": True})
        await wait_until(lambda: len(bot.received) == 8)
        await stopped(bot, task)
        return bot

    bot = run(main)
    first = bot.received[0]
    assert isinstance(first, ChatMessage)
    assert (first.platform, first.chat_id, first.user_id, first.username, first.text, first.is_group) == (
        "wechat", "wxpusher_UID_1", "UID_1", "Ann", "hello", False)
    assert first.reply_to is None
    assert first.raw_data == {"wxpusher_data": message("m1", " hello ", fromname="Ann")}
    assert [m.text for m in bot.received[1:6]] == ["123", "true", "inner", '{"other": 1}', "42"]
    assert all(m.username == "UID_1" for m in bot.received[1:])
    assert set(bot._processed_msg_ids) == {"m1", "m2", "s0", "s1", "s2", "s3", "s4"}
    assert log("WARNING") == ["Wxpusher signature verification failed"] * 2
    errors = log("ERROR")
    assert len(errors) == 2 and all(e.startswith("Wxpusher callback processing failed: ") for e in errors)
    info = log("INFO")
    assert info[0] == "WeChat Bot (Wxpusher mode) started - Apptoken: ..."
    assert info[1].startswith(WX_STARTED)
    no_secrets(log(), APP_TOKEN, SECRET)


def test_a_message_whose_handling_failed_gets_through_again(log):
    async def main():
        bot = Wirelet(APP_TOKEN, SECRET, callback_port=0)
        calls = []

        async def flaky(msg):
            calls.append(msg.text)
            if len(calls) == 1:
                raise RuntimeError("agent busy")

        bot.on_message = flaky
        task, port = await running(bot, log, WX_STARTED)
        body = wx_body(message("m1", "hello"))
        assert await wx_call(port, body) == (200, OK)
        await wait_until(lambda: log("ERROR"))
        assert bot._processed_msg_ids == {}
        assert await wx_call(port, body) == (200, OK)
        await wait_until(lambda: len(calls) == 2)
        await wait_until(lambda: not any(t.get_coro().__qualname__ == "Wirelet._handle_message" for t in bot._tasks))
        assert await wx_call(port, body) == (200, {"code": 0})
        await stopped(bot, task)
        return calls

    assert run(main) == ["hello", "hello"]
    assert log("ERROR") == ["WeChat message handling failed: agent busy"]


def test_message_tasks_are_kept_until_they_end(log):
    async def main():
        bot = Wirelet(APP_TOKEN, SECRET, callback_port=0)
        release = asyncio.Event()

        async def slow(msg):
            await release.wait()

        bot.on_message = slow
        task, port = await running(bot, log, WX_STARTED)
        assert len(bot._tasks) == 1  # the callback server
        for n in range(3):
            assert await wx_call(port, wx_body(message(f"m{n}", "x"))) == (200, OK)
        await wait_until(lambda: len(bot.received) == 3)
        assert len(bot._tasks) == 4
        release.set()
        await wait_until(lambda: len(bot._tasks) == 1)
        await stopped(bot, task)
        await wait_until(lambda: not bot._tasks)

    run(main)


def free_port():
    with socket.socket() as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


def test_stop_frees_the_port_and_a_second_start_binds_it_again(log):
    async def main():
        bot = Wirelet(APP_TOKEN, SECRET, callback_port=0)
        task, port = await running(bot, log, WX_STARTED)
        await stopped(bot, task)
        assert await bot._health_check(None) == {"status": "ok", "mode": "wxpusher", "running": False}
        with socket.socket() as probe:  # nothing listens any more
            assert probe.connect_ex(("127.0.0.1", port)) != 0
        bot._callback_port = port
        log.clear()
        task, again = await running(bot, log, WX_STARTED)
        assert again == port
        assert await call(port, "/wxpusher/health", method="GET") == (
            200, {"status": "ok", "mode": "wxpusher", "running": True})
        await stopped(bot, task)

    run(main)


@pytest.mark.parametrize("mode", ["wxpusher", "http_bridge"])
def test_a_callback_server_that_cannot_listen_ends_start(mode, log):
    async def main():
        with socket.socket() as taken:
            taken.bind(("0.0.0.0", 0))
            taken.listen()
            port = taken.getsockname()[1]
            bot = Wirelet(APP_TOKEN if mode == "wxpusher" else "", SECRET, mode=mode, callback_port=port)
            await asyncio.wait_for(bot.start(), 5)
            assert bot._running is False and bot._session.closed
            return port

    port = run(main)
    name = "Wxpusher callback server" if mode == "wxpusher" else "WeChat bridge callback server"
    (error,) = log("ERROR")
    assert error.startswith(f"{name} failed to start: cannot listen on 0.0.0.0:{port}: ")
    assert not any("callback server started" in line for line in log("INFO"))


def test_callback_port_that_is_no_port(log):
    bot = Wirelet(APP_TOKEN, SECRET, callback_port="eighty")
    run(lambda: asyncio.wait_for(bot.start(), 5))
    assert log("ERROR") == ["Wxpusher callback server failed to start: callback_port eighty is not a port"]
    assert bot._running is False


# A body the JSON reader would refuse (or spend time on) if it ever read it.
NOT_JSON = b"{" * 40_000
DEEP = b"[" * 60_000


@pytest.mark.parametrize("mode, path, headers, refusal", [
    ("wxpusher", "/wxpusher/callback", {}, {"code": -1, "msg": "signatureerror"}),
    ("wxpusher", "/wxpusher/callback", {"signature": "0" * 40}, {"code": -1, "msg": "signatureerror"}),
    ("http_bridge", "/wechat/callback", {}, {"code": 403}),
    ("http_bridge", "/wechat/callback", {"Authorization": "Bearer wrong"}, {"code": 403}),
])
def test_a_wrong_header_secret_is_refused_before_the_body_is_read(mode, path, headers, refusal, log):
    async def main():
        bot = Wirelet(APP_TOKEN, SECRET, mode=mode, callback_port=0, callback_token="ct-1")
        task, port = await running(bot, log, WX_STARTED if mode == "wxpusher" else BRIDGE_STARTED)
        got = [await call(port, path, body, headers) for body in (NOT_JSON, DEEP, b"")]
        direct = [await (bot._handle_wxpusher_callback if mode == "wxpusher" else bot._handle_bridge_callback)(
            Request(body.decode(), headers)) for body in (NOT_JSON, DEEP)]
        # Past what the platform sends, the body is refused by its size alone.
        too_big = await call(port, path, b"x" * (300 * 1024), headers)
        await stopped(bot, task)
        return got, direct, too_big

    got, direct, too_big = run(main)
    assert got == [(200, refusal)] * 3 and direct == [refusal] * 2
    assert too_big[0] == 413
    warning = "Wxpusher signature verification failed" if mode == "wxpusher" else "bridgecallback token Verification failed"
    assert log("WARNING").count(warning) == 5
    assert log("ERROR") == []


class Request:
    """What the web server hands a handler: the body as text and the headers."""

    def __init__(self, body, headers):
        self._body, self.headers = body, headers

    async def text(self):
        return self._body


def test_handlers_called_directly_answer_the_same_objects():
    async def main():
        bot = Wirelet(APP_TOKEN, SECRET)
        body = wx_body(message("d1", "direct")).decode()
        assert await bot._handle_wxpusher_callback(Request(body, {"Signature": sign(body, SECRET)})) == OK
        assert await bot._handle_wxpusher_callback(Request(body, {})) == {"code": -1, "msg": "signatureerror"}
        bridge = Wirelet(mode="http_bridge", callback_token="tok")
        text = json.dumps({"from": "a", "text": "hi", "id": "b1"})
        assert await bridge._handle_bridge_callback(Request(text, {"authorization": "Bearer tok"})) == {"code": 0}
        assert await bridge._handle_bridge_callback(Request(text, {})) == {"code": 403}
        await asyncio.sleep(0.01)
        return bot, bridge

    bot, bridge = run(main)
    assert [m.text for m in bot.received] == ["direct"] and [m.text for m in bridge.received] == ["hi"]
    assert Wirelet._wxpusher_sign("ab", "c") == "a9993e364706816aba3e25717850c26c9cd0d89d"


# --- HTTP bridge ------------------------------------------------------------------------------

def bridge_bot(fake, **settings):
    return Wirelet(token=fake.url("/bridge//"), callback_port=0, **settings)


def test_bridge_sends_to_the_bridge(log):
    async def main():
        fake = await FakeWeChat().start()
        bot = bridge_bot(fake, callback_token="ct-1")
        task, _ = await running(bot, log, BRIDGE_STARTED)
        assert await bot.send_message(ChatResponse(chat_id="wx_c", user_id="wx_u", text="\u4f60" * 9000))
        assert await bot.send_message(ChatResponse(chat_id="wx_c", text="to chat"))
        assert await bot.send_message(ChatResponse(chat_id="r@chatroom", text="room", metadata={"is_group": True}))
        first, second, third = fake.bridge
        assert first["path"] == "/bridge/send" and first["headers"]["Authorization"] == "Bearer ct-1"
        assert first["body"] == {"to": "wx_u", "message": "\u4f60" * 9000, "type": "text"}
        assert second["body"]["to"] == "wx_c"
        assert third["body"] == {"to": "", "message": "room", "type": "text", "room": "r@chatroom"}

        outcomes = []
        for reply in [{"success": True, "code": 9}, {"code": 9}, {}, {"code": 9, "success": False},
                      lambda: web.json_response({"code": 0}, status=500), lambda: web.Response(text="nope")]:
            fake.bridge_reply = reply
            outcomes.append(await bot.send_message(ChatResponse(chat_id="c", user_id="u", text="x")))
        assert outcomes == [True, True, True, False, False, False]
        assert await bot.send_message(ChatResponse(chat_id="c", text="x", metadata=None)) is False
        fake.bridge_reply = {"code": 0}
        assert await bot.send_markdown(ChatResponse(chat_id="c", user_id="u", text="*md*"))
        assert fake.bridge[-1]["body"] == {"to": "u", "message": "*md*", "type": "text"}
        await stopped(bot, task)
        await fake.close()

    run(main)
    errors = log("ERROR")
    assert errors[:2] == ["HTTP bridge send failed: 200", "HTTP bridge send failed: 500"]
    assert errors[2].startswith("HTTP bridge send Exception: reply is not JSON")
    assert errors[3].startswith("WeChat send message Exception: ")
    assert log("INFO")[0] == "WeChat Bot (HTTP bridge mode) started: " + f"http://127.0.0.1:{fake_port(log)}/bridge//"


def fake_port(log):
    line = log("INFO")[0]
    return int(line.split("127.0.0.1:")[1].split("/")[0])


def test_bridge_without_address_receives_but_does_not_send(log):
    async def main():
        bot = Wirelet(mode="http_bridge", callback_port=0)
        task, port = await running(bot, log, BRIDGE_STARTED)
        assert await bot.send_message(ChatResponse(chat_id="c", text="x")) is False
        got = await call(port, "/wechat/callback", json.dumps({"from": "a", "text": "hi"}),
                         {"Authorization": "Bearer anything"})
        assert got == (200, {"code": 0})
        await wait_until(lambda: bot.received)
        await stopped(bot, task)

    run(main)
    warnings = log("WARNING")
    assert warnings[0] == ("HTTP bridge mode not configured with API address (token)\u3002Please set the WeChat "
                           "bridge service address (e.g. http://127.0.0.1:3001)\u3002")
    port = started_port(log, BRIDGE_STARTED)
    assert warnings[1] == (f"WeChat bridge callback server has no callback_token: anyone who can reach port {port} "
                           "can post messages as any WeChat user")
    assert log("ERROR") == []


def test_bridge_callbacks_over_http(log):
    async def main():
        fake = await FakeWeChat().start()
        bot = bridge_bot(fake, callback_token="ct-1")
        task, port = await running(bot, log, BRIDGE_STARTED)
        right = {"Authorization": "Bearer ct-1"}

        async def post(body, headers=right):
            return await call(port, "/wechat/callback", body if isinstance(body, str) else json.dumps(body), headers)

        wechaty = {"from": "wx_a", "text": " hi ", "room": "r@chatroom", "name": "Ann", "id": "w1"}
        for headers in [{}, {"Authorization": "Bearer other"}, {"Authorization": "ct-1"}]:
            assert await post(wechaty, headers) == (200, {"code": 403})
        assert await post(wechaty) == (200, {"code": 0})
        assert await post(wechaty) == (200, {"code": 0})  # a redelivery
        assert await post({"data": {"isgroup": 1, "fromgroup": "g@chatroom", "fromuser": "wx_b", "content": "yo",
                                    "msgId": "c1"}}) == (200, {"code": 0})
        assert await post({"user_id": "u", "message": "general", "chat_id": "cid", "msg_id": "g1"}) == (200, {"code": 0})
        assert await post({"message": "", "text": "ignored", "msg_id": "g2"}) == (200, {"code": 0})
        assert await post({"event": "x"}) == (200, {"code": 0})
        status, reply = await post("{not json")
        assert status == 200 and reply["code"] == 500 and "parse error" in reply["msg"]
        assert await post({"from": "a", "text": 5, "id": "t1"}) == (
            200, {"code": 500, "msg": "the message text is not a text"})
        assert (await call(port, "/wechat/callback", method="GET"))[0] == 405
        assert await call(port, "/wechat/health", method="GET") == (
            200, {"status": "ok", "mode": "http_bridge", "running": True})
        await wait_until(lambda: len(bot.received) == 3)
        await stopped(bot, task)
        await fake.close()
        return bot

    bot = run(main)
    room, group, general = bot.received
    assert (room.chat_id, room.user_id, room.username, room.text, room.is_group, room.reply_to) == (
        "r@chatroom", "wx_a", "Ann", "hi", True, "w1")
    assert room.raw_data == {"bridge_data": {"from": "wx_a", "text": " hi ", "room": "r@chatroom", "name": "Ann",
                                             "id": "w1"}}
    assert (group.chat_id, group.user_id, group.is_group) == ("g@chatroom", "wx_b", True)
    assert (general.chat_id, general.user_id, general.username, general.is_group) == ("cid", "u", "u", False)
    assert set(bot._processed_msg_ids) == {"w1", "c1", "g1", "g2"}
    assert log("WARNING") == ["bridgecallback token Verification failed"] * 3
    assert log("DEBUG") == ['Unrecognized bridge message format: ["event"]']
    errors = log("ERROR")
    assert len(errors) == 2 and all(e.startswith("bridge callback processing failed: ") for e in errors)
    no_secrets(log(), "ct-1")


def test_parse_bridge_message_called_directly():
    bot = Wirelet(mode="http_bridge")
    msg = bot._parse_bridge_message({"data": {"fromgroup": "g", "msg": "text", "newMsgId": 12}})
    assert (msg.chat_id, msg.user_id, msg.text, msg.is_group, msg.reply_to) == ("g", "g", "text", False, 12)
    assert bot._parse_bridge_message({"data": {"fromgroup": "g", "msg": "text", "newMsgId": 12}}) is None
    assert bot._parse_bridge_message({"nothing": 1}) is None
    assert bot._processed_msg_ids == {12: pytest.approx(bot._processed_msg_ids[12])}


# --- group robot --------------------------------------------------------------------------------

def test_group_robot_sends_text_and_markdown_within_its_limits(log):
    key = "robot-key&x=1"

    async def main():
        fake = await FakeWeChat().start()
        bot = Wirelet(mode="wework_webhook", token=key)
        bot.WEWORK_WEBHOOK_URL = fake.url("/cgi-bin/webhook/send?key=")
        task, _ = await running(bot)
        assert await bot.send_message(ChatResponse(chat_id="c", user_id="zhangsan", text="hi"))
        assert await bot.send_message(ChatResponse(chat_id="c", text="\u4f60" * 5000))
        assert await bot.send_markdown(ChatResponse(chat_id="c", user_id="zhangsan", text="\u4f60" * 5000))
        assert await bot.send_message(ChatResponse(chat_id="c", text="# x", parse_mode="Markdown"))
        assert await bot.send_markdown(ChatResponse(chat_id="c", text="a" * 5000))
        fake.webhook_reply = {"errmsg": "no code"}
        assert await bot.send_message(ChatResponse(chat_id="c", text="x")) is False
        fake.webhook_reply = lambda: web.Response(text="gateway", status=502)
        assert await bot.send_message(ChatResponse(chat_id="c", text="x")) is False
        bot.token = fake.url("/robot/hook?key=full")  # a whole address, used as it is
        fake.webhook_reply = {"errcode": 0}
        assert await bot.send_message(ChatResponse(chat_id="c", text="full"))
        bot.token = ""
        assert await bot.send_message(ChatResponse(chat_id="c", text="none")) is False
        await stopped(bot, task)
        await fake.close()
        return fake

    fake = run(main)
    sent = fake.webhook
    assert all(r["query"] == {"key": key} for r in sent[:7])
    assert sent[0]["body"] == {"msgtype": "text", "text": {"content": "hi", "mentioned_list": ["zhangsan"]}}
    assert sent[1]["body"] == {"msgtype": "text", "text": {"content": "\u4f60" * 682}}  # 2046 bytes
    assert sent[2]["body"] == {"msgtype": "markdown", "markdown": {"content": "\u4f60" * 1365}}  # 4095 bytes
    assert sent[3]["body"]["msgtype"] == "text"
    assert sent[4]["body"]["markdown"]["content"] == "a" * 4096
    assert (sent[7]["path"], sent[7]["query"]) == ("/robot/hook", {"key": "full"})
    assert len(sent) == 8
    assert log("INFO")[0] == "Enterprise WeChat Webhook mode started (push only)"
    errors = log("ERROR")
    assert errors[0] == 'Enterprise WeChat Webhook send failed: {"errmsg": "no code"}'
    assert errors[1].startswith("WeChat send message Exception: reply is not JSON")
    no_secrets(log(), "robot-key", "full")


# --- de-duplication --------------------------------------------------------------------------------

def test_ids_leave_the_map_only_when_a_later_mark_finds_them_older_than_300_seconds():
    clock = Clock(T0)
    wirelet._set_clock(clock)
    bot = Wirelet(mode="http_bridge")
    bot._mark_msg_processed("old")
    clock.now = T0 + 1
    bot._mark_msg_processed("edge")
    clock.now = T0 + 301
    assert bot._is_duplicate_msg("old")  # still kept: only a mark purges
    bot._mark_msg_processed("new")
    assert bot._processed_msg_ids == {"edge": T0 + 1, "new": T0 + 301}
    bot._mark_msg_processed("")
    assert not bot._is_duplicate_msg("") and len(bot._processed_msg_ids) == 2
