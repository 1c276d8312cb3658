"""aiskills.paneward as the desktop skills use it: the window front on a real X desktop
(Xvfb, openbox, xterm windows, checked through EWMH and xdotool), the Windows and macOS
back-ends and the interactive-session runner through fake programs with the platform
flags forced, and no X server at all."""

import signal
import time

import pytest

import aiskills.paneward as paneward
from desktop_fakes import Fakes
from x_desktop import missing_programs, serving, wait_until

LOGGER = "corvane.paneward"
MISSING = missing_programs()
needs_x = pytest.mark.skipif(bool(MISSING), reason=f"missing programs: {MISSING}")

TITLES = {"Editor One": "80x20+50+60", "Google Chrome - Notes": "80x20+500+80",
          "Terminal - bash": "60x10+300+400"}


@pytest.fixture(scope="module")
def desktop():
    if MISSING:
        pytest.skip(f"missing programs: {MISSING}")
    with serving("1280x800x24", TITLES) as d:
        yield d


@pytest.fixture
def no_x(monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)


@pytest.fixture
def fakes(tmp_path, monkeypatch):
    monkeypatch.setenv("TEMP", str(tmp_path))
    return Fakes(tmp_path, monkeypatch)


# ---- the alias table ----


def test_alias_table_and_expansion():
    table = paneward.APP_TITLE_ALIASES
    assert list(table) == ["Jianying", "Jianying Pro", "WeChat", "Chrome", "Edge", "Word", "Excel",
                           "PowerPoint", "Notepad", "Calculator", "VSCode", "Terminal",
                           "File Manager", "Mars"]
    assert paneward.expand_app_name("Chrome") == ["Google Chrome", "Chrome"]
    assert paneward.expand_app_name("Jianying") == ["Jianying Pro", "Jianying", "JianYingPro",
                                                    "JianYing", "JianyingPro", "CapCut"]
    assert paneward.expand_app_name("WeChat") == ["WeChat", "WeChat"]
    assert paneward.expand_app_name("Chrome") is table["Chrome"]  # the stored list itself
    for keyword in ("chrome", " Chrome", "Unknown app", ""):
        assert paneward.expand_app_name(keyword) == [keyword]
    assert paneward.IS_WINDOWS is False and paneward.IS_MACOS is False
    assert paneward.logger.name == LOGGER


# ---- the desktop back-end on a real X desktop ----


@needs_x
def test_list_reports_frames_titles_and_the_active_window(desktop):
    windows = paneward.list_all_windows()
    assert [w["title"] for w in windows] == list(TITLES)
    for w in windows:
        assert list(w) == ["title", "left", "top", "width", "height", "visible", "active", "source"]
        assert w["source"] == "pygetwindow" and w["visible"] is True
        wid = desktop.window_id(w["title"])
        x, y, width, height = desktop.client_geometry(wid)
        left, right, top, bottom = desktop.frame_extents(wid)
        assert (w["left"], w["top"], w["width"], w["height"]) == (
            x - left, y - top, width + left + right, height + top + bottom)
    assert [w["title"] for w in windows if w["active"]] == [desktop.active_title()]
    assert paneward._list_via_pygetwindow() == windows


@needs_x
def test_find_matches_aliases_and_case_once_per_window(desktop, log):
    found = paneward.find_windows_fuzzy("Chrome")  # "Google Chrome", then "Chrome"
    assert [w["title"] for w in found] == ["Google Chrome - Notes"]
    assert [w["title"] for w in paneward.find_windows_fuzzy("eDiToR")] == ["Editor One"]
    assert [w["title"] for w in paneward.find_windows_fuzzy("Terminal")] == ["Terminal - bash"]
    assert len(paneward.find_windows_fuzzy("")) == len(TITLES)
    assert paneward._find_via_pygetwindow([]) == []
    assert paneward.find_windows_fuzzy("no such window") == []
    assert log("WARNING") == ["[paneward] All tiers failed to find windows for: no such window"]


@needs_x
def test_focus_activates_and_maximizes(desktop):
    info = paneward.focus_window_by_title("Terminal")
    assert list(info) == ["title", "left", "top", "width", "height", "source"]
    assert info["title"] == "Terminal - bash" and info["source"] == "pygetwindow"
    assert desktop.active_title() == "Terminal - bash"

    info = paneward.focus_window_by_title("editor one", maximize=True)
    assert desktop.active_title() == "Editor One"
    wid = desktop.window_id("Editor One")
    assert "_NET_WM_STATE_MAXIMIZED_VERT" in desktop.wm_state(wid)
    assert (info["left"], info["top"], info["width"], info["height"]) == (0, 0, 1280, 800)
    active = [w for w in paneward.list_all_windows() if w["active"]]
    assert [w["title"] for w in active] == ["Editor One"]


@needs_x
def test_focus_restores_a_minimized_window(desktop):
    wid = desktop.window_id("Google Chrome - Notes")
    desktop.run("xdotool", "windowminimize", str(wid), check=True)
    assert wait_until(lambda: "_NET_WM_STATE_HIDDEN" in desktop.wm_state(wid), timeout=5)
    listed = {w["title"]: w for w in paneward.list_all_windows()}
    assert listed["Google Chrome - Notes"]["visible"] is True  # minimized still counts as visible
    assert paneward.focus_window_by_title("Google Chrome")["title"] == "Google Chrome - Notes"
    assert "_NET_WM_STATE_HIDDEN" not in desktop.wm_state(wid)
    assert desktop.active_title() == "Google Chrome - Notes"


@needs_x
def test_a_window_the_manager_does_not_activate_is_not_reported_focused(desktop, log):
    paneward.focus_window_by_title("Editor One")
    desktop.wm.send_signal(signal.SIGSTOP)  # a manager that does not answer
    try:
        started = time.monotonic()
        assert paneward.focus_window_by_title("Terminal - bash") is None
        assert time.monotonic() - started < 5
    finally:
        desktop.wm.send_signal(signal.SIGCONT)
    assert log("DEBUG") == [
        '[pygetwindow] focus failed: the window manager did not activate "Terminal - bash"']
    assert log("WARNING") == []


@needs_x
def test_a_closed_window_leaves_the_listing(desktop):
    desktop.open_window("Short Lived", "20x5+900+600")
    assert "Short Lived" in [w["title"] for w in paneward.list_all_windows()]
    desktop.close_window("Short Lived")
    assert "Short Lived" not in [w["title"] for w in paneward.list_all_windows()]
    assert paneward.focus_window_by_title("Short Lived") is None


# ---- no X server ----


@pytest.mark.parametrize("display, reason", [
    (None, "no X display: DISPLAY is not set"),
    (":64999", 'cannot open X display ":64999"'),
])
def test_without_an_x_server_every_tier_is_empty(monkeypatch, log, display, reason):
    if display is None:
        monkeypatch.delenv("DISPLAY", raising=False)
    else:
        monkeypatch.setenv("DISPLAY", display)
    assert paneward.list_all_windows() == []
    assert paneward.find_windows_fuzzy("Chrome") == []
    assert paneward.focus_window_by_title("Chrome", maximize=True) is None
    assert log("DEBUG") == [f"[pygetwindow] list failed: {reason}",
                            f"[pygetwindow] find failed: {reason}",
                            f"[pygetwindow] focus failed: {reason}"]
    assert log("WARNING") == ["[paneward] All tiers failed to list windows",
                              "[paneward] All tiers failed to find windows for: Chrome"]


# ---- Windows: PowerShell and Win32 through fake programs ----

PS_LINES = ("Untitled - Notepad|10|20|300|200|True\n"
            "It's Notepad ‘2’|-8|-8|1936|1056|False\n"
            "Calc|1|2|3|4|False")


def test_windows_tiers_in_order_with_fake_powershell(no_x, fakes, monkeypatch, log):
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    fakes.install("powershell")
    fakes.set(FAKE_PS_LIST=PS_LINES)
    found = paneward.find_windows_fuzzy("Notepad")
    assert [w["title"] for w in found] == ["Untitled - Notepad", "It's Notepad ‘2’"]
    assert found[0] == {"title": "Untitled - Notepad", "left": 10, "top": 20, "width": 300,
                        "height": 200, "visible": True, "active": True, "source": "powershell"}
    assert found[1]["left"] == -8 and found[1]["active"] is False
    call = fakes.calls("powershell")[0]
    assert call[1:] == ["-NoProfile", "-Command", paneward._PS_LIST_SCRIPT]

    # A failing PowerShell passes on to Win32, which this system cannot reach.
    fakes.set(FAKE_PS_EXIT=1)
    log.clear()
    assert paneward.list_all_windows() == []
    assert log("DEBUG") == ["[pygetwindow] list failed: no X display: DISPLAY is not set",
                            "[win32gui] list failed: user32.dll cannot be loaded on this system"]
    assert log("WARNING") == ["[paneward] All tiers failed to list windows"]


def test_powershell_focus_quotes_the_title(no_x, fakes, monkeypatch):
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    fakes.install("powershell")
    fakes.set(FAKE_PS_LIST="x'; Start-Process calc; '|1|2|3|4|False\n" + PS_LINES)
    info = paneward.focus_window_by_title("Start-Process", maximize=1)
    assert info["title"] == "x'; Start-Process calc; '" and info["source"] == "powershell"
    script = fakes.calls("powershell")[-1][-1]
    assert "$targetTitle = 'x''; Start-Process calc; '''\n" in script
    assert "[WinFocus]::ShowWindow($hwnd, 3)  # SW_MAXIMIZE" in script

    info = paneward._focus_via_powershell(["notepad ‘2"])
    assert info["title"] == "It's Notepad ‘2’"
    script = fakes.calls("powershell")[-1][-1]
    assert "$targetTitle = 'It''s Notepad ‘‘2’’'\n" in script
    assert "SW_MAXIMIZE" not in script
    before = len(fakes.calls("powershell"))
    assert paneward._focus_via_powershell(["nowhere"]) is None
    assert len(fakes.calls("powershell")) == before + 1  # the listing only


@needs_x
def test_a_window_on_the_desktop_keeps_powershell_unasked(desktop, fakes, monkeypatch):
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    fakes.install("powershell")
    found = paneward.find_windows_fuzzy("Editor")
    assert [(w["title"], w["source"]) for w in found] == [("Editor One", "pygetwindow")]
    assert fakes.calls("powershell") == []


# ---- macOS: AppleScript through a fake osascript ----


def test_macos_tiers_with_fake_osascript(no_x, fakes, monkeypatch):
    monkeypatch.setattr(paneward, "IS_MACOS", True)
    fakes.install("osascript")
    fakes.set(FAKE_OSA_LIST='Finder|Downloads|42, My "App"|Doc \\ 1|7\n')
    found = paneward.find_windows_fuzzy("doc")
    assert found == [{"title": "Doc \\ 1", "left": 0, "top": 0, "width": 0, "height": 0,
                      "visible": True, "active": False, "source": "applescript",
                      "process_name": 'My "App"'}]
    info = paneward.focus_window_by_title("doc", maximize=True)
    assert info == found[0]
    script = fakes.calls("osascript")[-1][-1]
    assert 'tell application "My \\"App\\""\n    activate' in script
    assert 'set index of window "Doc \\\\ 1" to 1' in script
    fakes.set(FAKE_OSA_EXIT=1)
    assert paneward._list_via_applescript() == []


# ---- the session probe and the interactive-session runner ----


def test_session_probe_runs_once_per_process(fakes, monkeypatch):
    assert paneward._is_session0() is False and fakes.calls() == []  # off Windows
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    monkeypatch.setattr(paneward, "_session0_cache", None)
    fakes.install("powershell")
    fakes.set(FAKE_PS_SESSION="0")
    assert paneward._is_session0() is True
    fakes.remove("powershell")
    assert paneward._is_session0() is True  # cached
    assert len(fakes.calls("powershell")) == 1
    monkeypatch.setattr(paneward, "_session0_cache", None)
    assert paneward._is_session0() is False  # no PowerShell at all
    assert paneward._session0_cache is False


def test_runner_runs_the_task_and_reads_its_output(fakes, monkeypatch, tmp_path, log):
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    fakes.install("schtasks")
    code = ("print('hello')\nprint('\u00e9t\u00e9')\nimport sys; sys.stdout.flush()\n"
            "sys.stdout.buffer.write(b'cp\\xe9\\r\\nend\\r')\n")
    started = time.monotonic()
    out = paneward._run_in_interactive_session(code, timeout=15)
    assert out == "hello\n\u00e9t\u00e9\ncp\ufffd\nend\n"
    assert time.monotonic() - started < 14  # ended by the output, not by the time limit
    calls = [c[1:] for c in fakes.calls("schtasks")]
    bat = str(tmp_path / "_corvane_gui_task.bat")
    assert calls == [["/delete", "/tn", "CorvaneGUI", "/f"],
                     ["/create", "/tn", "CorvaneGUI", "/tr", f'cmd.exe /c "{bat}"', "/sc", "once",
                      "/st", "00:00", "/ru", "Administrator", "/it", "/f"],
                     ["/run", "/tn", "CorvaneGUI"],
                     ["/delete", "/tn", "CorvaneGUI", "/f"]]
    assert (tmp_path / "_corvane_gui_task.py").read_text() == code
    output = f"{tmp_path}/_corvane_gui_output.txt"
    assert (tmp_path / "_corvane_gui_task.bat").read_bytes() == (
        f'@echo off\r\npython "{tmp_path}/_corvane_gui_task.py" > "{output}.part" 2>&1\r\n'
        f'move /y "{output}.part" "{output}" >nul\r\n').encode()
    assert not (tmp_path / "_corvane_gui_output.txt").exists()
    assert log() == []


def test_runner_reads_the_output_of_a_script_that_takes_its_time(fakes, monkeypatch):
    # The output file appears when the script has ended, not when it starts writing.
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    fakes.install("schtasks")
    code = "import time\nprint('first', flush=True)\ntime.sleep(2.5)\nprint('last')\n"
    assert paneward._run_in_interactive_session(code, timeout=15) == "first\nlast\n"


def test_runner_without_output_waits_and_warns(fakes, monkeypatch, log):
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    fakes.install("schtasks")
    fakes.set(FAKE_TASK_NEVER=1, FAKE_SCHTASKS_CREATE_EXIT=1)
    assert paneward._run_in_interactive_session("print(1)", 2) == ""
    assert log("WARNING") == ["[interactive_session] schtasks create failed: ERROR: Access is denied.\n",
                              "[interactive_session] No output after waiting 2s"]
    assert [c[1] for c in fakes.calls("schtasks")] == ["/delete", "/create", "/run", "/delete"]


def test_runner_reports_a_missing_schtasks_and_stays_off_windows(fakes, monkeypatch, tmp_path, log):
    assert paneward._run_in_interactive_session("print(1)") == ""
    assert list(tmp_path.glob("_corvane_gui_*")) == []  # off Windows nothing is written
    monkeypatch.setattr(paneward, "IS_WINDOWS", True)
    monkeypatch.setenv("PATH", str(fakes.bin))  # no schtasks anywhere
    assert paneward._run_in_interactive_session("print(1)", 0) == ""
    assert log("ERROR") == ["[interactive_session] RegisterTaskFailed: No such file or directory: 'schtasks'"]
    assert (tmp_path / "_corvane_gui_task.py").exists()
