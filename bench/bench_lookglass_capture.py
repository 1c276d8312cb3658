"""Full-screen 1920x1080 screenshot to PNG: the "screenshot" skill against ImageMagick's
`import -window root` on the same display, in one run.

The display is a private Xvfb whose root shows a photo-like picture (ImageMagick's
plasma fractal) under a few xterm windows full of text, so neither side gets a flat
screen to compress. Each side is timed end to end (the skill through its coroutine in
this process, `import` as the program it is) over the same number of runs; the best
and the median are printed. Target: the skill at least 5x faster (medians), with a PNG
no larger than 1.5x the 2.78 MB that the one-threaded libpng writer made of this screen.
"""

import asyncio
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))
from real_parts import XDisplay  # noqa: E402
from x_desktop import Desktop  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from _bench import sized  # noqa: E402

RUNS = sized(15, 2)
PNG_LIMIT = 1.5 * 2.78e6  # bytes


def timed(fn):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def main():
    display = XDisplay("1920x1080x24").start()
    desktop = Desktop(display)
    os.environ["DISPLAY"] = desktop.display
    work = Path(tempfile.mkdtemp(prefix="bench_lookglass_"))
    made = []
    try:
        backdrop = work / "backdrop.png"
        subprocess.run(["convert", "-size", "1920x1080", "-seed", "7", "plasma:fractal", str(backdrop)],
                       check=True)
        # display sets the root's background and exits with 1 even when it worked.
        subprocess.run(["display", "-window", "root", str(backdrop)], env=desktop.env, timeout=60)
        for i, geometry in enumerate(["100x40+40+40", "90x30+700+300", "70x25+1200+600"]):
            desktop.open_window(f"text {i}", geometry)
        for title in list(desktop.windows):
            wid = desktop.window_id(title)
            desktop.run("xdotool", "type", "--window", str(wid), "--delay", "0",
                        "ls -lR /usr/share/doc | head -200\n")
        time.sleep(1.0)

        from aiskills.lookglass import ScreenShotSkill
        skill = ScreenShotSkill()

        def native():
            result = asyncio.run(skill.execute(monitor=1))
            assert result.success, result.error
            made.append(result.data["screenshot_path"])

        reference = work / "import.png"

        def imagemagick():
            subprocess.run(["import", "-window", "root", str(reference)], env=desktop.env, check=True)

        native()
        imagemagick()
        native_best, native_median = timed(native)
        im_best, im_median = timed(imagemagick)
        print(f"screen 1920x1080, {RUNS} runs each")
        print(f"screenshot skill : best {native_best * 1000:7.1f} ms, median {native_median * 1000:7.1f} ms, "
              f"PNG {os.path.getsize(made[-1]) / 1e6:.2f} MB")
        print(f"import -window root: best {im_best * 1000:7.1f} ms, median {im_median * 1000:7.1f} ms, "
              f"PNG {os.path.getsize(reference) / 1e6:.2f} MB")
        print(f"speed-up (medians): {im_median / native_median:.1f}x (target >= 5x)")
        print(f"PNG size: {os.path.getsize(made[-1]) / 1e6:.2f} MB (target <= {PNG_LIMIT / 1e6:.2f} MB)")
    finally:
        for path in made:
            if os.path.exists(path):
                os.remove(path)
        for p in work.iterdir():
            p.unlink()
        work.rmdir()
        desktop.close()
        display.stop()


if __name__ == "__main__":
    main()
