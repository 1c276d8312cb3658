"""Documents, screenshots and drafts from outside against the host's loop: paths that
name no regular file, deflate and zip bombs, a very large PDF request, a full-HD
screenshot and a large stored draft. The inputs are built off the loop (a thread)
before each attack starts its skill call."""

import asyncio
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

# Imported before the heartbeat starts: a module's import is no part of an attack.
import aiskills.inkfold as inkfold
import aiskills.lookglass as lookglass
import aiskills.pagecast as pagecast
import aiskills.reelwright as reelwright
import aiskills.slidecraft as slidecraft

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "python"))
from office_tools import bomb_pdf, zip_bomb  # noqa: E402  the tests' own bombs

MiB = 1 << 20

BOUNDS = {
    "pdf_create_three_15mb_blocks": (50.0, 1536.0),
    "reelwright_read_large_draft": (50.0, 1024.0),
}


class _FifoWriter:
    """Opens the FIFO for writing, again and again, once `after` seconds have passed:
    a reader that waits on the open is let go then (so that a build which waits
    shows how long it held the loop rather than hanging)."""

    def __init__(self, path, after):
        self.path, self.after, self.stop = path, after, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        if self.stop.wait(self.after):
            return
        while not self.stop.is_set():
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            time.sleep(0.005)

    def close(self):
        self.stop.set()
        self.thread.join()


async def attack_pdf_read_fifo(ctx):
    fifo = ctx.tmp / "pipe.pdf"
    os.mkfifo(fifo)
    writer = _FifoWriter(str(fifo), after=3.0)
    try:
        result = await pagecast.PDFReadSkill().execute(path=str(fifo))
    finally:
        writer.close()
    return f"answered {result.error or 'success'!r}"


async def attack_pdf_read_deflate_bomb(ctx):
    pdf = await asyncio.to_thread(bomb_pdf, ctx.tmp / "bomb.pdf", 1500)
    result = await pagecast.PDFReadSkill().execute(path=str(pdf))
    return f"{pdf.stat().st_size / MiB:.1f} MB file: {result.error or 'read'}"


async def attack_pdf_create_three_15mb_blocks(ctx):

    # Written by a child interpreter and read back as bytes: building 45 MB of text
    # here would hold the interpreter, and so the loop, before the call starts.
    source = ctx.tmp / "content.json"
    build = (
        "import json, sys\n"
        "words = ('lorem ipsum dolor sit amet consectetur ' * (15 * 2 ** 20 // 39 + 1))[: 15 * 2 ** 20]\n"
        "json.dump([{'type': 'body', 'text': words}] * 3, open(sys.argv[1], 'w'))\n")
    child = await asyncio.create_subprocess_exec(sys.executable, "-c", build, str(source))
    await child.wait()
    content = (await asyncio.to_thread(source.read_bytes)).decode("ascii")
    await asyncio.sleep(0.02)  # the heartbeat measures the decoding above (the bench's) apart
    result = await pagecast.PDFCreateSkill().execute(content=content, output_path=str(ctx.tmp / "big.pdf"))
    return result.error or f"{(ctx.tmp / 'big.pdf').stat().st_size / MiB:.1f} MB PDF written"


async def attack_docx_read_zip_bomb(ctx):
    bomb = await asyncio.to_thread(
        zip_bomb, ctx.tmp / "bomb.docx", "word/document.xml",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", 1024)
    result = await inkfold.DOCXReadSkill().execute(path=str(bomb))
    return f"{bomb.stat().st_size / MiB:.1f} MB file: {result.error or 'read'}"


async def attack_ppt_read_zip_bomb(ctx):
    bomb = await asyncio.to_thread(
        zip_bomb, ctx.tmp / "bomb.pptx", "ppt/presentation.xml",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", 1024)
    result = await slidecraft.PPTReadSkill().execute(path=str(bomb))
    return f"{bomb.stat().st_size / MiB:.1f} MB file: {result.error or 'read'}"


async def attack_screenshot_full_hd(ctx):
    read_fd, write_fd = os.pipe()
    # -noreset: else the server resets when xsetroot leaves, and the noise goes with it.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    try:
        number = (await asyncio.to_thread(os.read, read_fd, 16)).decode().strip()
        display = f":{number}"
        # A desktop of noise, which no PNG encoder can make small.
        noise = ctx.tmp / "noise.xbm"
        await asyncio.to_thread(subprocess.run, ["convert", "-size", "1920x1080", "xc:", "+noise", "Random",
                                                 "-monochrome", str(noise)], check=True)
        await asyncio.to_thread(subprocess.run, ["xsetroot", "-display", display, "-bitmap", str(noise),
                                                 "-fg", "#3366cc", "-bg", "#ffcc00"], check=True)
        os.environ["DISPLAY"] = display
        os.environ["TEMP"] = str(ctx.tmp)
        result = await lookglass.ScreenShotSkill().execute(monitor=0)
        if not result.success:
            return f"failed: {result.error}"
        return f"{result.data['width']}x{result.data['height']}, {result.data['file_size_bytes'] / 1024:.0f} KB PNG"
    finally:
        os.close(read_fd)
        xvfb.terminate()
        await asyncio.to_thread(xvfb.wait)


async def attack_reelwright_read_large_draft(ctx):
    os.environ["LOCALAPPDATA"] = str(ctx.tmp / "Local")
    root = ctx.tmp / "Local" / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft"
    root.mkdir(parents=True)
    made = await reelwright.Reelwright().execute(action="create_draft", title="Big")
    if not made.success:
        return f"failed: {made.error}"

    # Enlarged by a child interpreter: this one's JSON work would hold the loop.
    path = root / "Big" / "draft_content.json"
    enlarge = (
        "import json, sys\n"
        "path = sys.argv[1]\n"
        "draft = json.load(open(path, encoding='utf-8'))\n"
        "draft.setdefault('materials', {})['texts'] = [\n"
        "    {'id': f'text-{i:07d}', 'type': 'text', 'content': 'x' * 64, 'font_size': 6.0}\n"
        "    for i in range(250000)]\n"
        "json.dump(draft, open(path, 'w', encoding='utf-8'))\n")
    child = await asyncio.create_subprocess_exec(sys.executable, "-c", enlarge, str(path))
    await child.wait()
    size = path.stat().st_size
    result = await reelwright.Reelwright().execute(action="save_draft", draft_name="Big")
    return f"{size / MiB:.0f} MB draft: {result.error or 'loaded and saved'}"
