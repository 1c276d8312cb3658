"""aiskills.lookglass as the host sees it: screenshots of a real X desktop checked pixel
by pixel against the root colour (xsetroot -solid), the window skills over the real
window front and over crafted records, and the service-session route through the
interactive-session runner with fake powershell and schtasks and a stand-in capture
package in the task's interpreter."""

import os
import stat
import sys
import textwrap

import pytest

import aiskills.lookglass as lookglass
import aiskills.paneward as paneward
from desktop_fakes import Fakes
from x_desktop import missing_programs, read_png, serving
from host_calls import run_skill

LOGGER = "corvane.skills.gui"
MISSING = missing_programs()
needs_x = pytest.mark.skipif(bool(MISSING), reason=f"missing programs: {MISSING}")
ROOT_COLOUR = (0x33, 0x66, 0x99)


def run(cls, **kwargs):
    return run_skill(cls, agent_path="test/agent", **kwargs)


@pytest.fixture(scope="module")
def desktop():
    if MISSING:
        pytest.skip(f"missing programs: {MISSING}")
    windows = {"Editor One": "80x20+20+20", "Mail - Inbox": "60x10+400+40"}
    with serving("1280x800x24", windows, root_colour="#336699") as d:
        yield d


@pytest.fixture
def shots():
    """Screenshot files made by a test, removed afterwards."""
    made = []
    yield made
    for path in made:
        for p in (path, path + ".info"):
            if os.path.exists(p):
                os.remove(p)


def taken(result, shots):
    assert result.success, result.error
    path = result.data["screenshot_path"]
    shots.append(path)
    assert result.files == [path]
    return path


def test_skill_declarations():
    assert [c.name for c in (lookglass.ScreenShotSkill, lookglass.WindowListSkill,
                             lookglass.WindowFocusSkill)] == ["screenshot", "window-list", "window-focus"]
    shot = lookglass.ScreenShotSkill
    assert shot.category == "gui" and shot.dangerous is False
    assert [(p.name, p.type, p.required, p.default) for p in shot.parameters] == [
        ("region", "string", False, ""), ("monitor", "integer", False, 1)]
    focus = lookglass.WindowFocusSkill
    assert focus.dangerous is True
    assert [(p.name, p.type, p.required, p.default) for p in focus.parameters] == [
        ("title", "string", True, None), ("activate", "boolean", False, True),
        ("maximize", "boolean", False, False)]
    assert lookglass.WindowListSkill.__doc__.splitlines()[0] == "Window list - List all currently open windows。"
    assert lookglass.IS_LINUX is True and lookglass.IS_WINDOWS is False


# ---- screenshots of the real display ----


@needs_x
@pytest.mark.parametrize("region", ["1000,600,200,100", " 1000 , 600 ,200, 100 "])
def test_region_capture_is_the_root_colour_pixel_by_pixel(desktop, shots, region):
    result = run(lookglass.ScreenShotSkill, region=region, monitor=7)
    path = taken(result, shots)
    assert path.startswith("/tmp/corvane_gui_screen_") and path.endswith(".png")
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    size = os.path.getsize(path)
    assert result.data == {"screenshot_path": path, "file_size_bytes": size, "width": 200,
                           "height": 100, "region": region, "monitor": 7, "is_black": False,
                           "nonzero_ratio": 1.0}
    assert result.message == f"Screen screenshot saved: {path} ({size} bytes, 200x100)"
    width, height, rows = read_png(path)
    assert (width, height) == (200, 100)
    assert all(row == bytes(ROOT_COLOUR) * 200 for row in rows)


@needs_x
@pytest.mark.parametrize("monitor", [0, 1])
def test_monitor_capture_holds_windows_and_root(desktop, shots, monitor):
    result = run(lookglass.ScreenShotSkill, monitor=monitor)
    path = taken(result, shots)
    assert (result.data["width"], result.data["height"]) == (1280, 800)
    assert result.data["region"] is None and result.data["monitor"] == monitor
    width, height, rows = read_png(path)
    assert (width, height) == (1280, 800)
    assert rows[799][1279 * 3:] == bytes(ROOT_COLOUR)  # no window down there
    assert rows[60] != bytes(ROOT_COLOUR) * 1280      # the xterm at the top left


@needs_x
def test_two_captures_in_one_second_keep_two_files(desktop, shots):
    first = taken(run(lookglass.ScreenShotSkill, region="0,0,10,10"), shots)
    second = taken(run(lookglass.ScreenShotSkill, region="0,0,10,10"), shots)
    assert first != second and os.path.exists(first) and os.path.exists(second)
    path = lookglass._generate_screenshot_path()
    assert path.startswith("/tmp/corvane_gui_screen_") and not os.path.exists(path)


@needs_x
@pytest.mark.parametrize("kwargs, error", [
    ({"monitor": 2}, "Monitor number 2 Invalid，Available range: 0-1"),
    ({"monitor": -1}, "Monitor number -1 Invalid，Available range: 0-1"),
    ({"region": "1,2,3"}, "Region format error, should be 'left,top,width,height', got: 1,2,3"),
    ({"region": "1,2,3,4,"}, "Region format error, should be 'left,top,width,height', got: 1,2,3,4,"),
    ({"region": "a,b,c,d"}, "Region coordinates must be integers: a,b,c,d"),
])
def test_bad_monitor_and_region_texts(desktop, log, kwargs, error):
    result = run(lookglass.ScreenShotSkill, **kwargs)
    assert (result.success, result.error) == (False, error)
    assert log() == []


@needs_x
@pytest.mark.parametrize("region, reason", [
    ("1200,700,100,200", "capture region 1200,700,100,200 is not within the screen (1280x800)"),
    ("-10,0,50,50", "capture region -10,0,50,50 is not within the screen (1280x800)"),
    ("0,0,0,5", "capture region 0,0,0,5 has no area"),
    ("0,0,10,-5", "capture region 0,0,10,-5 has no area"),
    ("99999999999,0,10,10", "capture region 99999999999,0,10,10 is not within the screen (1280x800)"),
])
def test_off_screen_and_empty_regions_fail_without_a_crash(desktop, log, region, reason):
    result = run(lookglass.ScreenShotSkill, region=region)
    assert (result.success, result.error) == (False, f"Screen screenshot failed: {reason}")
    assert log("ERROR") == [f"Screen screenshot failed: {reason}"]


@needs_x
def test_an_all_black_capture_is_a_success_with_a_warning(desktop, shots, log):
    desktop.run("xsetroot", "-solid", "black", check=True)
    try:
        result = run(lookglass.ScreenShotSkill, region="1000,600,100,100")
    finally:
        desktop.run("xsetroot", "-solid", "#336699", check=True)
    taken(result, shots)
    assert result.data["is_black"] is True and result.data["nonzero_ratio"] == 0.0
    assert result.message == (
        "⚠ Screenshot suspected all black (100x100)，Desktop session may be disconnected!Please "
        "ensure remote desktop (RDP) connection is active，or use tscon <session_id> "
        "/dest:console to keep desktop active。")
    assert log("WARNING") == ["[screenshot] Screenshot suspected all black (non-zero=0.0000)，"
                              "Desktop session may be disconnected"]


def test_without_a_display_the_capture_fails(monkeypatch, log):
    monkeypatch.delenv("DISPLAY", raising=False)
    result = run(lookglass.ScreenShotSkill)
    assert (result.success, result.error) == (False, "Screen screenshot failed: no X display: DISPLAY is not set")
    assert log("ERROR") == [result.error]


# ---- the window skills on the real desktop ----


@needs_x
def test_window_list_and_focus_on_the_desktop(desktop):
    listed = run(lookglass.WindowListSkill)
    assert listed.success
    assert listed.message.splitlines()[0] == "Found 2 windows:"
    assert listed.data["count"] == 2 and listed.data["filter"] is None
    assert listed.data["platform"] == "linux" and listed.data["detection_source"] == "pygetwindow"

    one = run(lookglass.WindowListSkill, filter="mail")
    assert one.message.startswith('Found 1 window: "Mail - Inbox" (')
    assert one.message.endswith('[via pygetwindow]\n→ Use window-focus(title="Mail - Inbox") focus this window')

    focused = run(lookglass.WindowFocusSkill, title="Editor", maximize=True)
    assert focused.success, focused.error
    assert focused.message == "Focused window: Editor One (1280x800) [via pygetwindow]"
    assert focused.data == {"title": "Editor One", "left": 0, "top": 0, "width": 1280, "height": 800,
                            "activated": True, "maximized": True, "source": "pygetwindow"}
    assert desktop.active_title() == "Editor One"

    looked = run(lookglass.WindowFocusSkill, title="Mail", activate=False, maximize=True)
    assert looked.message.startswith("Found window: Mail - Inbox (")
    assert (looked.data["activated"], looked.data["maximized"]) == (False, False)
    assert desktop.active_title() == "Editor One"

    missing = run(lookglass.WindowFocusSkill, title="zzz")
    assert missing.error == ("Not found or cannot focus containing 'zzz' window（Tried "
                             "pygetwindow/PowerShell/Win32API three-tier fallback）")
    assert run(lookglass.WindowFocusSkill, title="zzz", activate=False).error == \
        "Not found containing 'zzz' window"
    assert run(lookglass.WindowFocusSkill).error == "Missing required parameter: title"


# ---- the window skills' texts, over crafted records ----


def record(title, active=False, visible=True, **extra):
    return dict(title=title, left=1, top=2, width=30, height=40, visible=visible, active=active,
                source="powershell", **extra)


@pytest.fixture
def listing(monkeypatch):
    def use(records):
        monkeypatch.setattr(paneward, "list_all_windows", lambda: records)
    return use


def test_window_list_summary_cuts_at_fifteen(listing):
    windows = [record(f"w{i}") for i in range(1, 16)]
    listing(windows)
    lines = run(lookglass.WindowListSkill).message.splitlines()
    assert lines[0] == "Found 15 windows:" and lines[1] == '  1. "w1" (30x40, visible)'
    assert len(lines) == 18 and not any(l.startswith("  ... and ") for l in lines)
    assert lines[-2] == '→ Use window-focus(title="window title") to focus target window'
    assert lines[-1] == "[Detection method: powershell]"

    windows = [record(f"w{i}") for i in range(1, 21)]
    windows[19] = record("the active one", active=True, visible=False)
    windows[1] = record("", active=True)  # dropped: no title
    listing(windows)
    result = run(lookglass.WindowListSkill)
    lines = result.message.splitlines()
    assert lines[16] == "  ... and 4 more windows"
    assert lines[17] == '→ Current active window: "the active one"'
    assert result.data["count"] == 19 and len(result.data["windows"]) == 19


def test_window_list_single_and_empty_records(listing):
    listing([{"title": "Bare"}])
    result = run(lookglass.WindowListSkill)
    assert result.message == ('Found 1 window: "Bare" (0x0, Position=(0,0), inactive, hidden) [via ?]\n'
                              '→ Use window-focus(title="Bare") focus this window')
    assert result.data["detection_source"] is None
    listing([{"title": ""}, {"left": 3}])
    result = run(lookglass.WindowListSkill)
    assert result.success and result.data == {"windows": [], "count": 0, "filter": None,
                                              "platform": sys.platform, "detection_source": None}
    assert result.message.splitlines() == [
        "No open windows found currently。Possible reasons:",
        "  1. Target application uses non-standard window management",
        "  2. Window detection temporarily limited",
        "Suggestion: Try launching the target application first，then use window-focus to focus。"]
    listing([record("a"), record("b", active=True, visible=False)])
    assert '  2. "b" (30x40, active)' in run(lookglass.WindowListSkill).message.splitlines()
    listing(["not a record"])
    result = run(lookglass.WindowListSkill)
    assert result.error == "List windows failed: 'str' object has no attribute 'get'"


def test_window_focus_answer_without_geometry_is_an_error(monkeypatch, log):
    monkeypatch.setattr(paneward, "focus_window_by_title", lambda title, maximize=False: {"title": title})
    result = run(lookglass.WindowFocusSkill, title="x")
    assert result.error == "Window focus failed: 'left'"
    assert log("ERROR") == ["Window focus failed: 'left'"]


# ---- the service-session route ----

FAKE_MSS = textwrap.dedent("""\
    import os
    BLACK = bool(os.environ.get("FAKE_MSS_BLACK"))

    class _Shot:
        def __init__(self, m):
            self.size = (m["width"], m["height"])
            self.rgb = bytes(m["width"] * m["height"] * 3) if BLACK else b"\\x10" * (m["width"] * m["height"] * 3)

    class mss:
        monitors = [{"left": 0, "top": 0, "width": 8, "height": 4},
                    {"left": 0, "top": 0, "width": 4, "height": 4},
                    {"left": 4, "top": 0, "width": 4, "height": 2}]
        def __enter__(self):
            return self
        def __exit__(self, *exc):
            return False
        def grab(self, m):
            with open(os.environ["FAKE_MSS_GRABBED"], "w") as f:
                f.write(str(self.monitors.index(m)))
            return _Shot(m)
""")
FAKE_MSS_TOOLS = textwrap.dedent("""\
    import os
    def to_png(rgb, size, output):
        open(output, "wb").write(b"PNG" + bytes(len(rgb) // 3))
        if os.environ.get("FAKE_MSS_FAIL_AFTER_PNG"):
            raise OSError("disk gone")
""")


@pytest.fixture
def service_session(tmp_path, monkeypatch):
    """The host as a Windows service: session 0, schtasks running the task with python3,
    the task's interpreter given a stand-in capture package."""
    fakes = Fakes(tmp_path, monkeypatch)
    fakes.install("powershell", "schtasks")
    package = tmp_path / "task_site" / "mss"
    package.mkdir(parents=True)
    (package / "__init__.py").write_text(FAKE_MSS)
    (package / "tools.py").write_text(FAKE_MSS_TOOLS)
    temp = tmp_path / "temp"
    temp.mkdir()
    monkeypatch.setenv("TEMP", str(temp))
    fakes.set(FAKE_PS_SESSION="0", FAKE_TASK_PYTHONPATH=tmp_path / "task_site",
              FAKE_MSS_GRABBED=tmp_path / "grabbed")
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    # The screenshots go to TEMP, as on the service's own machine, not to the /tmp that
    # every copy of this suite running at once shares.
    monkeypatch.setattr(sys, "platform", "win32")
    monkeypatch.setattr(paneward, "_session0_cache", None)
    fakes.grabbed = tmp_path / "grabbed"
    fakes.temp = temp
    return fakes


def test_session_zero_capture_through_the_interactive_session(service_session, shots, log):
    result = run(lookglass.ScreenShotSkill, region="1,2,3,4", monitor=2)
    path = taken(result, shots)
    assert os.path.dirname(path) == str(service_session.temp)
    assert service_session.grabbed.read_text() == "2"
    assert result.data == {"screenshot_path": path, "file_size_bytes": 3 + 8, "width": 4, "height": 2,
                           "is_black": False, "nonzero_ratio": 1.0}
    assert result.message == f"Screen screenshot saved (interactive session): {path} (11 bytes, 4x2)"
    assert not os.path.exists(path + ".info")
    assert log("INFO") == ["[screenshot] Detected Session 0，Screenshot via interactive session"]

    # An out-of-range number takes the primary monitor there; a black picture is reported.
    service_session.set(FAKE_MSS_BLACK=1)
    result = run(lookglass.ScreenShotSkill, monitor=3)
    taken(result, shots)
    assert service_session.grabbed.read_text() == "1"
    assert result.data["is_black"] is True
    assert result.message == ("⚠ Screenshot suspected all black，Desktop session may be disconnected!"
                              "Please ensure remote desktop connection is active。")


def test_session_zero_paths_and_monitor_never_become_code(service_session, shots, monkeypatch):
    # A TEMP whose name would end a raw string literal still yields a working script.
    odd = service_session.temp / 'we"ird'
    odd.mkdir()
    with monkeypatch.context() as odd_temp:
        odd_temp.setenv("TEMP", str(odd))
        result = run(lookglass.ScreenShotSkill)
    path = taken(result, shots)
    assert path.startswith(str(odd) + os.sep + "corvane_gui_screen_")

    before = len(service_session.calls("schtasks"))
    result = run(lookglass.ScreenShotSkill, monitor="1; import os")
    assert result.error == "Screen screenshot failed: 'str' object cannot be interpreted as an integer"
    assert len(service_session.calls("schtasks")) == before


def test_session_zero_script_failing_after_the_png_counts_as_black(service_session, shots):
    service_session.set(FAKE_MSS_FAIL_AFTER_PNG=1)
    result = run(lookglass.ScreenShotSkill)
    taken(result, shots)
    assert result.data == {"screenshot_path": result.data["screenshot_path"], "file_size_bytes": 0,
                           "width": 0, "height": 0, "is_black": True, "nonzero_ratio": 0}


def test_session_zero_without_the_capture_package(service_session):
    service_session.set(FAKE_TASK_PYTHONPATH=service_session.temp)  # no mss there
    result = run(lookglass.ScreenShotSkill)
    assert (result.success, result.error) == (
        False, "Interactive session screenshot failed，Desktop session may be unavailable")
