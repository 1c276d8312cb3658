"""chatbot.hornpost as the host sees it, against a fake Feishu on 127.0.0.1 (plain
HTTP and TLS with a certificate made here): settings and lifecycle, the token under a
controlled clock, text messages, cards, replies and chat information, the long
connection with its frames, acknowledgements and reconnect waits under a controlled
sleep, the webhook receiver, and the conversion of inbound events."""

import asyncio
import json
import socket

import aiohttp
import pytest

from chatbot import hornpost
from chatbot.base import BaseChatBot, ChatMessage, ChatResponse
from chatbot.hornpost import Hornpost

from chat_hooks import no_secrets, sleeps_fixture, wait_until
from controlled_clock import Clock
from feishu_fake import FakeFeishu, event_frame, make_certificate, message_event
from host_calls import run

LOGGER = "corvane.chatbot.feishu"
SECRET = "s3cret-value"
T0 = 1_700_000_000.0
POST = json.dumps({"title": "T", "content": [[{"tag": "text", "text": "A"}, {"tag": "a", "href": "h"},
                                              {"tag": "text", "text": "B"}], [{"tag": "text", "text": "C"}]]})


sleeps = sleeps_fixture(hornpost)


@pytest.fixture(params=["http", "https"])
def tls(request, tmp_path, monkeypatch):
    if request.param == "http":
        return None
    cert, key = make_certificate(tmp_path)
    monkeypatch.setenv("SSL_CERT_FILE", str(cert))  # the system's trust, as OpenSSL reads it
    return cert, key


def bot_for(fake, **settings):
    bot = Hornpost("cli_test", SECRET, **settings)
    bot.API_BASE = fake.api_base
    return bot


async def started(bot):
    task = asyncio.create_task(bot.start())
    await wait_until(lambda: bot._receiver_task is not None or task.done())
    return task


async def stopped(bot, task):
    await bot.stop()
    await asyncio.wait_for(task, 5)


# --- the class, settings and lifecycle ---------------------------------------------------

def test_class_settings_and_fields_as_the_constructor_leaves_them():
    assert hornpost.HAS_AIOHTTP is True
    assert issubclass(Hornpost, BaseChatBot)
    assert Hornpost.platform_name == "feishu"
    assert Hornpost.API_BASE.startswith("https://") and Hornpost.API_BASE.endswith("/open-apis")
    bot = Hornpost("cli", "sec", receive_mode="webhook", verification_token="v", encrypt_key="e",
                   webhook_port=9000, extra=1)
    assert bot.config == {"receive_mode": "webhook", "verification_token": "v", "encrypt_key": "e",
                          "webhook_port": 9000, "extra": 1}
    assert (bot.app_id, bot.app_secret) == ("cli", "sec")
    assert (bot._receive_mode, bot._verification_token, bot._encrypt_key) == ("webhook", "v", "e")
    assert bot._tenant_access_token == "" and bot._token_expires == 0
    assert bot._session is None and bot._ws_session is None
    assert bot._process_tasks == set() and bot._processed_events == {} and bot._dedup_window == 300
    plain = Hornpost(app_secret="x")
    assert (plain.app_id, plain._receive_mode, plain._verification_token) == ("", "ws", "")
    with pytest.raises(TypeError):
        Hornpost("a", "b", "c")


@pytest.mark.parametrize("credentials, client", [(("cli", ""), True), (("", "sec"), True), (("cli", "sec"), False)],
                         ids=["no_secret", "no_id", "no_client"])
def test_start_returns_at_once_on_a_failed_precondition(credentials, client, log, monkeypatch):
    if not client:
        monkeypatch.setattr(hornpost, "HAS_AIOHTTP", False)
    bot = Hornpost(*credentials)
    run(lambda: asyncio.wait_for(bot.start(), 2))
    assert bot._session is None and bot._running is False
    (line,) = log("ERROR")
    assert line == "Feishu App ID / App Secret not configured" if client else "aiohttp" in line


def test_stop_of_an_adapter_never_started(log):
    bot = Hornpost("cli", "sec")
    bot._running = True
    run(bot.stop)
    assert bot._running is False
    assert log() == ["Feishu Bot stopped"]


@pytest.mark.parametrize("mode", ["WS", "Webhook", "poll"])
def test_other_receive_modes_select_the_polling_placeholder(mode, log, sleeps):
    async def main():
        fake = await FakeFeishu().start()
        bot = bot_for(fake, receive_mode=mode)
        task = await started(bot)
        await wait_until(lambda: len(log("WARNING")) == 1)
        await asyncio.sleep(0.05)
        await stopped(bot, task)
        await asyncio.wait_for(bot._receiver_task, 1)
        await fake.close()
        return sleeps.waits

    waits = run(main)
    assert log("INFO") == ["Feishu Bot started (polling mode)", "Feishu Bot stopped"]
    assert log("WARNING") == ["Feishu polling mode: This mode requires an additional message forwarding "
                              "service\u3002Suggest using WebSocket mode or Webhook mode\u3002"]
    assert 5 in waits


# --- token and text messages -------------------------------------------------------------

def test_text_messages_go_out_as_the_platform_expects_over_one_connection(log, tls):
    async def main():
        fake = await FakeFeishu(tls).start()
        bot = bot_for(fake, receive_mode="poll")
        task = await started(bot)
        assert await bot.send_message(ChatResponse(chat_id="oc_1", text='\u4f60\u597d "x"'))
        first = fake.messages[0]
        assert first["query"] == {"receive_id_type": "chat_id"}
        assert first["headers"]["Authorization"] == "Bearer t-1"
        assert first["headers"].getall("Content-Type") == ["application/json"]
        content = json.dumps({"text": '\u4f60\u597d "x"'}, ensure_ascii=False)
        assert first["raw"] == json.dumps({"receive_id": "oc_1", "msg_type": "text", "content": content}).encode()

        cjk = "\u4f60" * 5000
        assert await bot.send_message(ChatResponse(chat_id="oc_1", text=cjk))
        assert await bot.send_message(ChatResponse(chat_id="oc_1", text=cjk + "x"))
        assert await bot.send_message(ChatResponse(chat_id="oc_1", text="b" * 5001))
        texts = [json.loads(m["body"]["content"])["text"] for m in fake.messages[1:]]
        assert texts == [cjk, cjk, "b" * 5000]

        before = len(fake.messages)
        assert not await bot.send_message(ChatResponse(chat_id="", text="x"))
        assert len(fake.messages) == before
        for i in range(20):
            assert await bot.send_message(ChatResponse(chat_id="oc_1", text=str(i)))
        assert len(set(fake.peers)) == 1  # token and every send over one kept connection

        fake.message_reply = {"msg": "no code"}
        assert not await bot.send_message(ChatResponse(chat_id="oc_1", text="x"))
        fake.message_reply = lambda: aiohttp.web.Response(text="<html>busy</html>", status=502)
        assert not await bot.send_message(ChatResponse(chat_id="oc_1", text="x"))
        await stopped(bot, task)
        assert not await bot.send_message(ChatResponse(chat_id="oc_1", text="after"))
        await fake.close()

    run(main)
    errors = log("ERROR")
    assert errors[0] == 'Feishu send failed: {"msg": "no code"}'
    assert errors[1].startswith("Feishu send message Exception: ")
    assert errors[2] == "Feishu send message Exception: Session is closed"
    assert log("DEBUG").count("Feishu token refreshed") == 1
    no_secrets(log(), SECRET, "t-1")


def test_token_is_renewed_300_seconds_before_the_end_of_its_life(log):
    clock = Clock(T0)
    hornpost._set_clock(clock)

    async def main():
        fake = await FakeFeishu().start()
        bot = bot_for(fake, receive_mode="poll")
        task = await started(bot)
        assert bot._token_expires == T0 + 6900
        clock.now = T0 + 6900
        await bot.send_message(ChatResponse(chat_id="oc", text="a"))
        fetched = [len(fake.token_requests)]
        clock.now = T0 + 6900.5
        await bot.send_message(ChatResponse(chat_id="oc", text="b"))
        fetched.append(len(fake.token_requests))
        auth = [m["headers"]["Authorization"] for m in fake.messages]

        fake.token_replies = [{"code": 0, "tenant_access_token": "t-short", "expire": 300},
                              {"code": 0, "tenant_access_token": "t-bare"}]
        await bot._refresh_token()
        clock.now += 0.001
        await bot._ensure_token()  # a life of 300 s or less is over at once
        lives = bot._token_expires - clock.now
        fake.token_replies = [{"code": 0, "tenant_access_token": "t-odd", "expire": "soon"}]
        clock.now += 7000
        await bot._ensure_token()
        odd = (bot._tenant_access_token, bot._token_expires)
        await stopped(bot, task)
        await fake.close()
        return fetched, auth, lives, odd, json.loads(fake.token_requests[0]["body"])

    fetched, auth, lives, odd, body = run(main)
    assert fetched == [1, 2]
    assert auth == ["Bearer t-1", "Bearer t-2"]
    assert lives == 6900
    assert odd == ("t-odd", T0 + 6900.5 + 0.001 + 6900)  # the token is kept, its old end too
    assert body == {"app_id": "cli_test", "app_secret": SECRET}
    assert log("ERROR") == ["token refresh Exception: expire is not a number"]


def test_a_refused_token_is_fetched_again_and_the_send_goes_out_without_one(log):
    async def main():
        fake = await FakeFeishu().start()
        refused = {"code": 10003, "msg": "invalid app_secret"}
        fake.token_replies = [refused, refused]
        fake.message_reply = {"code": 99991663, "msg": "Invalid access token"}
        bot = bot_for(fake, receive_mode="poll")
        task = await started(bot)
        sent = await bot.send_message(ChatResponse(chat_id="oc", text="x"))
        await stopped(bot, task)
        await fake.close()
        return sent, len(fake.token_requests), fake.messages[0]["headers"]["Authorization"]

    assert run(main) == (False, 2, "Bearer")  # "Bearer " with its blank, as the server reads it
    assert log("ERROR") == ['failed to get token: {"code": 10003, "msg": "invalid app_secret"}'] * 2 + [
        'Feishu send failed: {"code": 99991663, "msg": "Invalid access token"}']


# --- chat information, cards and replies ----------------------------------------------------

def test_chat_information_cards_and_replies(log):
    card = {"header": {"title": {"tag": "plain_text", "content": "\u6807\u9898"}}, "elements": [{"tag": "hr"}]}

    async def main():
        fake = await FakeFeishu().start()
        bot = bot_for(fake, receive_mode="poll")
        task = await started(bot)
        out = {"reply": await bot.reply_message("om/1?x#y%z", "r" * 5001),
               "empty_reply": await bot.reply_message("om_2", "")}
        fake.reply_reply = {"code": 230002, "msg": "bot not in chat"}
        out["refused_reply"] = await bot.reply_message("om_3", "x")
        out["card"] = await bot.send_card_message("oc/2", card)
        fake.message_reply = {"code": 1}
        out["refused_card"] = await bot.send_card_message("oc_2", card)
        out["info"] = await bot.get_chat_info("oc/3?#")
        fake.chat_reply = {"code": 0}
        out["no_data"] = await bot.get_chat_info("oc_3")
        fake.chat_reply = {"code": 1}
        out["refused_info"] = await bot.get_chat_info("oc_3")
        broken = lambda: aiohttp.web.Response(text="not json", status=200)
        fake.chat_reply = fake.reply_reply = fake.message_reply = broken
        out["broken"] = (await bot.get_chat_info("x"), await bot.send_card_message("x", {}),
                         await bot.reply_message("x", "y"))
        await stopped(bot, task)
        await fake.close()
        return out, fake

    out, fake = run(main)
    assert out["reply"] and out["empty_reply"] and out["card"]
    assert fake.replies[0]["path"] == "/open-apis/im/v1/messages/om%2F1%3Fx%23y%25z/reply"
    assert fake.replies[0]["body"] == {"msg_type": "text", "content": json.dumps({"text": "r" * 5000})}
    assert fake.replies[1]["body"]["content"] == '{"text": ""}'
    assert fake.replies[0]["headers"]["Authorization"] == "Bearer t-1"
    card_request = fake.messages[0]
    assert card_request["query"] == {"receive_id_type": "chat_id"}
    assert card_request["body"] == {"receive_id": "oc/2", "msg_type": "interactive",
                                    "content": json.dumps(card, ensure_ascii=False)}
    assert not out["refused_reply"] and not out["refused_card"]
    assert out["info"] == {"name": "group"} and out["no_data"] == {} and out["refused_info"] is None
    assert fake.chats[0]["path"] == "/open-apis/im/v1/chats/oc%2F3%3F%23"
    assert "Content-Type" not in fake.chats[0]["headers"]
    assert out["broken"] == (None, False, False)
    errors = log("ERROR")
    assert errors[0] == 'Feishu reply failed: {"code": 230002, "msg": "bot not in chat"}'
    assert [e.split(":")[0] for e in errors[1:]] == [
        "failed to get chat info", "failed to send message card", "Feishu reply message Exception"]


def test_every_call_before_start_answers_its_failure_value(log):
    bot = Hornpost("cli", "sec")

    async def main():
        return (await bot.send_message(ChatResponse(chat_id="oc", text="x")), await bot.get_chat_info("oc"),
                await bot.send_card_message("oc", {}), await bot.reply_message("om", "x"),
                await bot._get_ws_endpoint())

    assert run(main) == (False, None, False, False, "")
    prefixes = [line.split(": ")[0] for line in log("ERROR")]
    assert prefixes == ["token refresh Exception", "failed to get chat info", "token refresh Exception",
                        "failed to send message card", "token refresh Exception",
                        "Feishu reply message Exception", "Exception getting WS endpoint"]


# --- the long connection -----------------------------------------------------------------------

def test_long_connection_delivers_acknowledges_and_drops_repeats(log, tls):
    async def main():
        fake = await FakeFeishu(tls).start()
        group = message_event("second ", chat_type="group", message_id="om_2", union_id="")

        async def script(ws):
            await ws.send_json({"schema": "3.0", "header": {"event_type": "connection"}})
            await ws.send_json(event_frame("ev_1", message_event("  first\n"), url=fake.ack_url(1)))
            await ws.send_str("not json {")
            await ws.send_bytes(b"\x00\x01")
            await ws.send_json(event_frame("ev_1", message_event("again"), url=fake.ack_url(2)))
            await ws.send_json(event_frame("ev_2", group))
            await ws.send_json(event_frame("ev_3", {}, url=fake.ack_url(3), event_type="im.chat.updated_v1"))
            await ws.send_json(event_frame("ev_4", message_event(content=POST, message_type="post")))
            await ws.send_json(event_frame("ev_5", message_event("mine", user_id="cli_test")))

        fake.ws_scripts = [script]
        bot = bot_for(fake)
        task = await started(bot)
        await wait_until(lambda: len(bot.received) == 3 and len(fake.acks) == 3)
        await wait_until(lambda: log("DEBUG").count("WS event ACK sent") == 3)
        await asyncio.sleep(0.05)
        ws_session = bot._ws_session
        await stopped(bot, task)
        await asyncio.wait_for(bot._receiver_task, 2)
        await fake.close()
        return bot, fake, ws_session, group

    bot, fake, ws_session, group = run(main)
    first, second, post = bot.received
    assert [m.text for m in bot.received] == ["first", "second", "T\nABC"]
    assert first == ChatMessage(platform="feishu", chat_id="oc_1", user_id="u_1", username="on_1", text="first",
                                is_group=False, reply_to="om_1",
                                raw_data={"event": message_event("  first\n"), "msg_type": "text"})
    assert (second.is_group, second.username, second.reply_to) == (True, "u_1", "om_2")
    assert second.raw_data["event"] == group
    assert post.raw_data["msg_type"] == "post"
    assert sorted(a["path"] for a in fake.acks) == ["/ack/1", "/ack/2", "/ack/3"]
    assert all("Authorization" not in a["headers"] and a["body"] == b"" for a in fake.acks)
    assert fake.endpoint_requests == ["Bearer t-1"] and fake.ws_upgrades == ["Bearer t-1"]
    assert ws_session is not None and ws_session.closed and bot._ws_session is None
    scheme = "wss" if tls else "ws"
    info = log("INFO")
    assert info[:4] == ["Feishu Bot started (WebSocket persistent connection mode)",
                        f"connectioning to Feishu WebSocket: {scheme}://127.0.0.1:{fake.port}/ws...",
                        "Feishu WebSocket connected", "Feishu WebSocket connection confirmation received"]
    assert info[-1] == "Feishu Bot stopped"
    assert not any("reconnecting" in line for line in info)
    (warning,) = log("WARNING")
    assert warning.startswith("WS message parsing failed: ")
    debug = log("DEBUG")
    assert "duplicate event ignored: ev_1" in debug
    assert "received non-message event: im.chat.updated_v1" in debug
    assert log("ERROR") == []
    no_secrets(log(), SECRET, "t-1", "t0p")


def test_reconnect_waits_double_to_30_and_a_connection_resets_them(log, sleeps):
    async def main():
        fake = await FakeFeishu().start()
        fake.ws_reject = 403
        bot = bot_for(fake)
        task = await started(bot)
        waits = lambda: [l for l in log("INFO") if l.endswith("seconds before reconnecting...")]
        await wait_until(lambda: len(waits()) >= 7)

        async def close_at_once(ws):
            await ws.close()

        async def send_a_list(ws):
            await ws.send_json([{"schema": "2.0"}])

        fake.ws_scripts = [close_at_once, send_a_list]
        fake.ws_reject = None
        unknown = lambda: [l for l in log() if l.startswith("Feishu WebSocket unknown Exception: ")]
        await wait_until(lambda: unknown() and log().index(unknown()[0]) + 1 < len(log()))
        await stopped(bot, task)
        await fake.close()
        return waits()

    lines = run(main)
    delays = [int(line.split("seconds")[0]) for line in lines]
    assert delays[:7] == [1, 2, 4, 8, 16, 30, 30]
    after = log()
    connected = after.index("Feishu WebSocket connected")
    assert after[connected + 1:connected + 3] == ["WebSocket connection closed: CLOSE", "1seconds before reconnecting..."]
    second = after.index("Feishu WebSocket connected", connected + 1)
    assert after[second + 1].startswith("Feishu WebSocket unknown Exception: ")
    assert after[second + 2] == "1seconds before reconnecting..."
    assert log("ERROR")[0] == "Feishu WebSocket connection Exception: WebSocket handshake rejected: 403 Forbidden"
    assert set(sleeps.waits) >= {1, 2, 4, 8, 16, 30}


@pytest.mark.parametrize("reply, first_error", [
    ({"code": 0, "data": {"url": ""}}, 'WS response has no URL: {"code": 0, "data": {"url": ""}}'),
    ({"code": 1, "msg": "denied", "data": {"url": "wss://x/ws?ticket=abc"}},
     'failed to get WS endpoint: {"code": 1, "msg": "denied", "data": {"url": "wss://x/ws?..."}}'),
    (lambda: aiohttp.web.Response(text="down", status=503), "Exception getting WS endpoint: "),
], ids=["no_url", "refused", "not_json"])
def test_a_missing_address_waits_5_seconds_without_touching_the_delay(reply, first_error, log, sleeps):
    async def main():
        fake = await FakeFeishu().start()
        fake.endpoint_reply = reply
        bot = bot_for(fake)
        task = await started(bot)
        await wait_until(lambda: len(log("ERROR")) >= 4)
        await stopped(bot, task)
        await fake.close()

    run(main)
    errors = log("ERROR")
    assert errors[0].startswith(first_error)
    assert errors[1] == "failed to get WebSocket address, retrying in 5 seconds"
    assert 5 in sleeps.waits
    assert not any("reconnecting" in line for line in log("INFO"))


def test_acknowledgements_report_their_outcome_and_go_only_to_http(log):
    async def main():
        fake = await FakeFeishu().start()
        fake.ack_status, fake.ack_body = 500, "oops"

        async def script(ws):
            await ws.send_json(event_frame("ev_a", url=fake.ack_url(1)))
            await ws.send_json(event_frame("ev_b", url="ws://127.0.0.1:9/steal"))
            await ws.send_json(event_frame("ev_c", url="file:///etc/passwd"))

        fake.ws_scripts = [script]
        bot = bot_for(fake)
        task = await started(bot)
        await wait_until(lambda: len(bot.received) == 3 and len(log("WARNING")) == 1 and len(log("ERROR")) == 2)
        await stopped(bot, task)
        await fake.close()
        return fake.acks

    acks = run(main)
    assert [a["path"] for a in acks] == ["/ack/1"]
    assert log("WARNING") == ["WS ACK failed (500): oops"]
    assert log("ERROR") == ["WS ACK Exception: the acknowledgement address is not an http or https address"] * 2


def test_failed_processing_lets_a_redelivery_through_and_stop_cancels_what_runs(log):
    async def main():
        fake = await FakeFeishu().start()
        release = asyncio.Event()
        calls = []

        async def on_message(msg):
            calls.append(msg.text)
            if len(calls) == 1:
                raise RuntimeError("agent unavailable")
            await release.wait()

        async def script(ws):
            await ws.send_json(event_frame("ev_1", message_event("once")))
            await asyncio.sleep(0.2)
            await ws.send_json(event_frame("ev_1", message_event("twice")))

        fake.ws_scripts = [script]
        bot = bot_for(fake)
        bot.on_message = on_message
        task = await started(bot)
        await wait_until(lambda: len(calls) == 2)
        running = list(bot._process_tasks)
        await stopped(bot, task)
        await asyncio.sleep(0)
        await fake.close()
        return calls, running, bot

    calls, running, bot = run(main)
    assert calls == ["once", "twice"]
    assert log("ERROR") == ["processing Feishu message event failed: agent unavailable"]
    assert len(running) == 1 and running[0].cancelled()
    assert bot._process_tasks == set()
    assert "ev_1" in bot._processed_events


# --- the webhook receiver ------------------------------------------------------------------------

def webhook_port(log):
    for line in log("INFO"):
        if line.startswith("Feishu webhook server started: http://0.0.0.0:"):
            return int(line.rsplit(":", 1)[1].split("/")[0])
    return None


def callback(token=None, event_id="ev_1", event_type="im.message.receive_v1", text="hi"):
    header = {"event_type": event_type, "event_id": event_id}
    if token is not None:
        header["token"] = token
    if event_id is None:
        del header["event_id"]
    return {"schema": "2.0", "header": header, "event": message_event(text)}


async def post(port, body, method="POST", path="/feishu/webhook"):
    async with aiohttp.ClientSession() as s:
        data = body if isinstance(body, (str, bytes)) else json.dumps(body)
        async with s.request(method, f"http://127.0.0.1:{port}{path}", data=data) as r:
            text = await r.text()
            return r.status, (json.loads(text) if r.content_type == "application/json" else text)


def test_webhook_answers_challenges_checks_tokens_and_drops_repeats(log):
    async def main():
        fake = await FakeFeishu().start()
        bot = bot_for(fake, receive_mode="webhook", verification_token="vt-1", webhook_port=0)
        task = await started(bot)
        await wait_until(lambda: webhook_port(log) is not None)
        port = webhook_port(log)
        out = [await post(port, {"challenge": {"c": [1, "\u4f60"]}, "token": "wrong"}),
               await post(port, callback()),
               await post(port, callback(token="nope")),
               await post(port, callback(token="vt-1", text="one")),
               await post(port, callback(token="vt-1", text="one again")),
               await post(port, callback(token="vt-1", event_type="contact.user.created_v3", event_id="ev_9")),
               await post(port, callback(token="vt-1", event_id=None, text="no id")),
               await post(port, callback(token="vt-1", event_id=None, text="no id"))]
        await wait_until(lambda: len(bot.received) == 3)
        bad = [await post(port, body) for body in ["", "not json", "[1]", '"text"', "5", "null",
                                                    json.dumps({"header": "x", "token": "vt-1"})]]
        routed = [await post(port, "{}", method="GET"), await post(port, "{}", path="/other")]
        await stopped(bot, task)
        await fake.close()
        return out, bad, routed, bot

    out, bad, routed, bot = run(main)
    assert out == [(200, {"challenge": {"c": [1, "\u4f60"]}}), (200, {"code": 403}), (200, {"code": 403}),
                   (200, {"code": 0}), (200, {"code": 0}), (200, {"code": 0}), (200, {"code": 0}),
                   (200, {"code": 0})]
    assert [m.text for m in bot.received] == ["one", "no id", "no id"]
    assert log("WARNING") == ["Webhook Verification token does not match"] * 2
    assert bad == [(200, {"code": 500})] * 7
    assert [e.split(": ")[0] for e in log("ERROR")] == ["Webhook processing failed"] * 7
    assert routed[0][0] == 405 and routed[1][0] == 404


def test_webhook_without_token_warns_and_frees_its_port_on_stop(log):
    async def main():
        fake = await FakeFeishu().start()
        bot = bot_for(fake, receive_mode="webhook", webhook_port=0)
        task = await started(bot)
        await wait_until(lambda: webhook_port(log) is not None)
        port = webhook_port(log)
        assert await post(port, callback(event_id="e1")) == (200, {"code": 0})
        assert await post(port, {"header": "x"}) == (200, {"code": 500})
        await wait_until(lambda: len(bot.received) == 1)
        await stopped(bot, task)
        with pytest.raises(aiohttp.ClientConnectionError):
            await post(port, callback())
        log.clear()
        bot.config["webhook_port"] = port  # the same port again
        task = await started(bot)
        await wait_until(lambda: webhook_port(log) is not None)
        again = await post(port, callback(event_id="e1"))  # still a duplicate: the map outlives restarts
        await stopped(bot, task)
        await fake.close()
        return port, again

    port, again = run(main)
    assert webhook_port(log) == port and again == (200, {"code": 0})
    assert log("WARNING") == [f"Feishu webhook has no verification_token: anyone who can reach port {port} "
                              "can post events as any Feishu user"]


def test_webhook_bodies_are_bounded_and_a_wrong_token_in_a_large_one_is_refused(log):
    async def main():
        fake = await FakeFeishu().start()
        bot = bot_for(fake, receive_mode="webhook", verification_token="vt-1", webhook_port=0)
        task = await started(bot)
        await wait_until(lambda: webhook_port(log) is not None)
        port = webhook_port(log)
        large = callback(token="wrong")
        large["pad"] = [{"k": [1, {"x": "y"}]}] * 20_000  # some 400 KB to parse
        refused = await post(port, large)
        direct = await bot._handle_webhook(Request(json.dumps(large)))
        too_big = await post(port, "x" * (600 * 1024))
        challenge = await bot._handle_webhook(Request(json.dumps({"challenge": "c1"})))
        await stopped(bot, task)
        await fake.close()
        return refused, direct, too_big, challenge

    refused, direct, too_big, challenge = run(main)
    assert refused == (200, {"code": 403}) and direct == {"code": 403}
    assert too_big[0] == 413
    assert challenge == {"challenge": "c1"}
    assert log("WARNING") == ["Webhook Verification token does not match"] * 2
    assert log("ERROR") == []


class Request:
    """What the web server hands the handler: the body as text."""

    def __init__(self, body):
        self._body = body

    async def text(self):
        return self._body


def test_webhook_that_cannot_listen_says_so_and_never_says_started(log):
    holder = socket.socket()
    holder.bind(("0.0.0.0", 0))
    holder.listen()
    port = holder.getsockname()[1]

    async def main():
        fake = await FakeFeishu().start()
        bot = bot_for(fake, receive_mode="webhook", verification_token="v", webhook_port=port)
        task = await started(bot)
        await wait_until(lambda: bot._receiver_task.done())
        await stopped(bot, task)
        await fake.close()

    try:
        run(main)
    finally:
        holder.close()
    (error,) = log("ERROR")
    assert error.startswith(f"Feishu webhook server failed to start: cannot listen on 0.0.0.0:{port}: ")
    assert webhook_port(log) is None


# --- inbound events ----------------------------------------------------------------------------------

@pytest.mark.parametrize("event, text", [
    (message_event("  spaced  \n"), "spaced"),
    (message_event(content="plain words "), "plain words"),
    ({"message": {"message_type": "text"}}, ""),
    (message_event(content=POST, message_type="post"), "T\nABC"),
    (message_event(content=json.dumps({"content": [[{"tag": "text", "text": "A"}]]}), message_type="post"), "A"),
    (message_event(content="{oops", message_type="post"), "[Rich text message]"),
    ({"message": {"msg_type": "text", "content": '{"text": "old name"}'}}, "old name"),
], ids=["trimmed", "not_json", "no_content", "post", "post_untitled", "post_broken", "msg_type"])
def test_message_events_become_chat_messages(event, text):
    bot = Hornpost("cli_test", SECRET)
    run(lambda: bot._process_message_event(event))
    (msg,) = bot.received
    assert msg.text == text
    assert msg.raw_data["event"] is event


def test_events_that_reach_nothing(log):
    bot = Hornpost("cli_test", SECRET)

    async def main():
        await bot._process_message_event(message_event(message_type="image", content='{"image_key": "k"}'))
        await bot._process_message_event(message_event("mine", user_id="cli_test"))
        await bot._process_message_event(message_event(content="[1]", message_type="image"))
        await bot._process_message_event({"sender": "nobody"})

    run(main)
    assert bot.received == []
    assert log("DEBUG") == ["ignore non-text message type: image"]
    assert [e.split(": ")[0] for e in log("ERROR")] == ["processing Feishu message event failed"] * 2


def test_de_duplication_window_under_a_controlled_clock():
    clock = Clock(T0)
    hornpost._set_clock(clock)
    bot = Hornpost("cli", "sec")
    bot._mark_processed("")
    assert bot._processed_events == {} and not bot._is_duplicate("")
    bot._mark_processed("a")
    clock.now = T0 + 400
    assert bot._is_duplicate("a")  # no purge without a mark
    clock.now = T0 + 300
    bot._mark_processed("b")
    assert bot._is_duplicate("a")  # exactly 300 s old stays
    clock.now = T0 + 600.5
    bot._mark_processed("c")
    assert not bot._is_duplicate("a") and not bot._is_duplicate("b") and bot._is_duplicate("c")
    assert bot._processed_events == {"c": T0 + 600.5}
    assert bot._extract_post_text({"title": "T", "content": [[{"tag": "text", "text": 5}]]}) == "[Rich text message]"
