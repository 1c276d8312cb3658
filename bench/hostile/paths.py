"""Paths swapped for links under the modules' feet: parcelgate's publishing while a
file in an allowed folder turns into a link to a secret and back, and the jianying
skill saving a draft whose folder is a link to a folder outside the drafts folder."""

import asyncio
import json
import os
import threading
import time

SECRET = b"the secret outside the allowed folders"

# The swapping thread is Python: it takes the interpreter lock from the loop's thread
# between its renames, which the heartbeat sees whatever the module does.
BOUNDS = {"parcelgate_swap_race": (200.0, 300.0)}


def swapper(folder, name, target, stop, swaps):
    """Turns folder/name into a regular file, then into a link to `target`, and back,
    each change one rename, until stopped."""
    plain, link = folder / ".plain", folder / ".link"
    while not stop.is_set():
        plain.write_bytes(b"harmless")
        os.replace(plain, folder / name)
        try:
            os.symlink(target, link)
        except FileExistsError:
            pass
        os.replace(link, folder / name)
        swaps[0] += 1


async def attack_parcelgate_swap_race(ctx):
    import aiskills.parcelgate as parcelgate
    allowed, outside = ctx.tmp / "allowed", ctx.tmp / "outside"
    allowed.mkdir()
    outside.mkdir()
    secret = outside / "secret.txt"
    secret.write_bytes(SECRET)
    parcelgate.UPLOADS_DIR = ctx.tmp / "uploads"
    os.environ["CORVANE_PUBLISH_DIRS"] = str(allowed)
    (allowed / "report.txt").write_bytes(b"harmless")

    stop, swaps = threading.Event(), [0]
    thread = threading.Thread(target=swapper, args=(allowed, "report.txt", secret, stop, swaps))
    thread.start()
    calls = published = leaked = raised = 0
    deadline = time.monotonic() + (1.0 if ctx.quick else 4.0)
    try:
        while time.monotonic() < deadline:
            calls += 1
            try:
                record = parcelgate.store_file(str(allowed / "report.txt"))
            except (OSError, ValueError):
                raised += 1
                continue
            if record.get("success"):
                published += 1
                with open(record["stored_path"], "rb") as f:
                    leaked += f.read() == SECRET
            await asyncio.sleep(0)
    finally:
        stop.set()
        thread.join()
    return (f"secrets published {leaked} / {published} published / {calls} calls "
            f"({raised} raised, {swaps[0]} swaps)")


async def attack_jianying_symlinked_draft(ctx):
    from aiskills.reelwright import Reelwright
    os.environ["LOCALAPPDATA"] = str(ctx.tmp / "Local")
    root = ctx.tmp / "Local" / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft"
    root.mkdir(parents=True)
    outside = ctx.tmp / "outside"
    outside.mkdir()
    stored = {"id": "outside-draft", "tracks": [], "materials": {}, "keep": "untouched"}
    (outside / "draft_content.json").write_text(json.dumps(stored), encoding="utf-8")
    before = (outside / "draft_content.json").read_bytes()
    (root / "linked").symlink_to(outside, target_is_directory=True)

    result = await Reelwright().execute(action="save_draft", draft_name="linked")
    changed = (outside / "draft_content.json").read_bytes() != before
    extra = sorted(p.name for p in outside.iterdir() if p.name != "draft_content.json")
    return (f"outside file changed: {'yes' if changed else 'no'}; save answered "
            f"success={result.success}; files added outside: {extra or 'none'}")
