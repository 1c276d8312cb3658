"""JSON from outside whose reading could grow faster than its size: wide objects and
long lists of empty ones, through the readers that take such text.

- feishu_wide_object / feishu_empty_objects: a forged Feishu callback (no verification
  token set, so the body is read in full) handed to the bot's webhook handler, as its
  web server hands it; the event is read, converted to the host's values and delivered
  to the bot's message handler, which the attack awaits.
- slides_wide_object / slides_empty_objects: the same shapes as a deck's slides, given
  to the PPT skill as text: read by the document skills' JSON reader.
- cdp_wide_eval: a real headless Chromium; one profile's page evaluates a script that
  answers an object of 200,000 members while another profile's eval round trips are
  timed. Every profile's DevTools connection shares one I/O thread, so a slow reading
  there delays them all: the note gives the worst round trip during the attack.
"""

import asyncio
import json
import os
import time

# Imported here, before the heartbeat starts: loading a module is not the attack.
import aiskills.veilor as veilor
from aiskills import slidecraft
from chatbot.hornpost import Hornpost

WIDE_KEYS = 70_000
EMPTY_OBJECTS = 100_000
EVAL_KEYS = 200_000

BOUNDS = {
    # Starting two Chromiums and closing them (close_stealth_browser is a plain call)
    # hold the loop for a while; the note gives the loop's worst delay during the wide
    # eval alone.
    "cdp_wide_eval": (1000.0, 400.0),
}


def _event(extra):
    content = json.dumps({"text": "hi"})
    event = {"sender": {"sender_id": {"user_id": "u_1", "union_id": "on_1", "open_id": "ou_1"},
                        "sender_type": "user"},
             "message": {"message_id": "om_1", "chat_id": "oc_1", "chat_type": "p2p",
                         "message_type": "text", "content": content}}
    event.update(extra)
    return {"schema": "2.0",
            "header": {"event_id": "ev_1", "event_type": "im.message.receive_v1", "app_id": "cli"},
            "event": event}


class _Request:
    def __init__(self, body):
        self._body = body

    async def text(self):
        return self._body


async def _through_webhook(body):
    bot = Hornpost("cli", "sec", receive_mode="webhook")
    delivered = asyncio.get_running_loop().create_future()

    async def on_message(msg):
        if not delivered.done():
            delivered.set_result(msg)

    bot.on_message = on_message
    started = time.perf_counter()
    reply = await bot._handle_webhook(_Request(body))
    msg = await asyncio.wait_for(delivered, 200)
    took = time.perf_counter() - started
    assert reply == {"code": 0}, reply
    return msg, took


async def attack_feishu_wide_object(ctx):
    # Written in a thread: the attack is the reading, not the writing.
    body = await asyncio.to_thread(
        lambda: json.dumps(_event({f"k{i:05d}": i for i in range(WIDE_KEYS)}), separators=(",", ":")))
    msg, took = await _through_webhook(body)
    assert len(msg.raw_data["event"]) == WIDE_KEYS + 2
    return f"{len(body) / 1e6:.2f} MB, {WIDE_KEYS} keys: read and delivered in {took * 1e3:.0f} ms"


async def attack_feishu_empty_objects(ctx):
    body = await asyncio.to_thread(
        lambda: json.dumps(_event({"pad": [{}] * EMPTY_OBJECTS}), separators=(",", ":")))
    msg, took = await _through_webhook(body)
    assert len(msg.raw_data["event"]["pad"]) == EMPTY_OBJECTS
    return f"{len(body) / 1e6:.2f} MB, {EMPTY_OBJECTS} empty objects: read and delivered in {took * 1e3:.0f} ms"


async def _beat(worst):
    loop = asyncio.get_running_loop()
    while True:
        start = loop.time()
        await asyncio.sleep(0.010)
        worst[0] = max(worst[0], (loop.time() - start - 0.010) * 1000.0)


WIDE_SCRIPT = f"const o = {{}}; for (let i = 0; i < {EVAL_KEYS}; i++) o['k' + i] = i; return o;"


async def attack_cdp_wide_eval(ctx):
    os.environ["CORVANE_BROWSER_PROFILES_DIR"] = str(ctx.tmp / "profiles")
    os.environ["CORVANE_DATA_DIR"] = str(ctx.tmp / "data")

    start = [c for c in vars(veilor).values() if getattr(c, "name", None) == "stealth-browser-start"][0]()
    for profile in ("hostile", "bystander"):
        started = await start.execute(profile=profile, headless=True, _agent_path="bench")
        assert started.success, started.error
    hostile, bystander = veilor._browsers["hostile"], veilor._browsers["bystander"]
    try:
        for _ in range(50):  # warm
            await bystander.evaluate("return 1")
        quiet = 0.0
        for _ in range(200):
            t = time.perf_counter()
            await bystander.evaluate("return 1")
            quiet = max(quiet, time.perf_counter() - t)

        lag = [0.0]
        beating = asyncio.ensure_future(_beat(lag))
        await asyncio.sleep(0.05)
        wide = asyncio.ensure_future(hostile.evaluate(WIDE_SCRIPT))
        worst, trips = 0.0, 0
        started = time.perf_counter()
        while not wide.done():
            t = time.perf_counter()
            await bystander.evaluate("return 1")
            worst = max(worst, time.perf_counter() - t)
            trips += 1
        answer = await wide
        took = time.perf_counter() - started
        beating.cancel()
        assert answer.success and answer.output.count(":") >= EVAL_KEYS, answer
    finally:
        veilor.close_stealth_browser("")
    return (f"other profile's eval round trip: worst {worst * 1e3:.1f} ms over {trips} trips "
            f"(quiet: worst {quiet * 1e3:.1f} ms); the wide eval took {took * 1e3:.0f} ms, "
            f"the loop's worst delay meanwhile {lag[0]:.1f} ms")


async def _through_slides(ctx, slides_text):
    started = time.perf_counter()
    result = await slidecraft.PPTCreateSkill().execute(slides=slides_text, output_path=str(ctx.tmp / "deck.pptx"))
    took = time.perf_counter() - started
    assert result.success, result.error
    return took


async def attack_slides_wide_object(ctx):
    # The document skills read their content as the interpreter's json module reads it
    # (docblocks): one slide whose object carries 70,000 members besides its own.
    text = await asyncio.to_thread(lambda: json.dumps(
        [{"type": "content", "title": "t", **{f"k{i:05d}": i for i in range(WIDE_KEYS)}}], separators=(",", ":")))
    took = await _through_slides(ctx, text)
    return f"{len(text) / 1e6:.2f} MB, {WIDE_KEYS} keys: read and the deck made in {took * 1e3:.0f} ms"


async def attack_slides_empty_objects(ctx):
    text = await asyncio.to_thread(lambda: json.dumps(
        [{"type": "content", "title": "t", "pad": [{}] * EMPTY_OBJECTS}], separators=(",", ":")))
    took = await _through_slides(ctx, text)
    return f"{len(text) / 1e6:.2f} MB, {EMPTY_OBJECTS} empty objects: read and the deck made in {took * 1e3:.0f} ms"
