"""Stand-ins for the Windows and macOS programs that the window back-ends and the
interactive-session runner start: `powershell`, `osascript` and `schtasks`, put first
on PATH. Each records its command line; what it prints comes from environment
variables the test sets. The fake `schtasks` runs the task's batch line itself: the
script with python3, its output redirected to the output file, as cmd.exe would."""

import json
import os
import stat
import sys
import textwrap

COMMON = textwrap.dedent("""\
    #!{python}
    import json, os, sys
    with open(os.path.join(os.environ["FAKE_LOG_DIR"], "calls.jsonl"), "a") as log:
        log.write(json.dumps(sys.argv) + "\\n")
""")

POWERSHELL = textwrap.dedent("""\
    script = sys.argv[-1]
    if "SessionId" in script:
        print(os.environ.get("FAKE_PS_SESSION", "1"))
    elif "WinAPI" in script:
        sys.stdout.write(os.environ.get("FAKE_PS_LIST", ""))
        sys.exit(int(os.environ.get("FAKE_PS_EXIT", "0")))
""")

OSASCRIPT = textwrap.dedent("""\
    script = sys.argv[-1]
    if "windowList" in script:
        sys.stdout.write(os.environ.get("FAKE_OSA_LIST", ""))
        sys.exit(int(os.environ.get("FAKE_OSA_EXIT", "0")))
""")

SCHTASKS = textwrap.dedent("""\
    import re, subprocess, time
    if sys.argv[1] == "/create":
        code = int(os.environ.get("FAKE_SCHTASKS_CREATE_EXIT", "0"))
        if code:
            sys.stderr.write("ERROR: Access is denied.\\r\\n")
            sys.exit(code)
    if sys.argv[1] == "/run" and not os.environ.get("FAKE_TASK_NEVER"):
        bat = os.path.join(os.environ["TEMP"], "_corvane_gui_task.bat")
        with open(bat, newline="") as f:
            lines = f.read().split("\\r\\n")
        script, partial = re.fullmatch(r'python "(.*)" > "(.*)" 2>&1', lines[1]).groups()
        moved, output = re.fullmatch(r'move /y "(.*)" "(.*)" >nul', lines[2]).groups()
        assert moved == partial
        env = dict(os.environ)
        if os.environ.get("FAKE_TASK_PYTHONPATH"):
            env["PYTHONPATH"] = os.environ["FAKE_TASK_PYTHONPATH"]
        runner = ("import os, subprocess, sys, time; time.sleep(float(sys.argv[4])); "
                  "out = open(sys.argv[2], 'wb'); "
                  "subprocess.run([sys.executable, sys.argv[1]], stdout=out, stderr=out); "
                  "out.close(); os.replace(sys.argv[2], sys.argv[3])")
        subprocess.Popen([sys.executable, "-c", runner, script, partial, output,
                          os.environ.get("FAKE_TASK_DELAY", "0")],
                         env=env, start_new_session=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
""")


class Fakes:
    def __init__(self, tmp_path, monkeypatch):
        self.bin = tmp_path / "fake_bin"
        self.logs = tmp_path / "fake_logs"
        self.bin.mkdir()
        self.logs.mkdir()
        self.monkeypatch = monkeypatch
        monkeypatch.setenv("FAKE_LOG_DIR", str(self.logs))
        monkeypatch.setenv("PATH", f"{self.bin}{os.pathsep}{os.environ['PATH']}")

    def install(self, *names):
        bodies = {"powershell": POWERSHELL, "osascript": OSASCRIPT, "schtasks": SCHTASKS}
        for name in names:
            path = self.bin / name
            path.write_text(COMMON.format(python=sys.executable) + bodies[name])
            path.chmod(path.stat().st_mode | stat.S_IXUSR)

    def remove(self, name):
        (self.bin / name).unlink()

    def set(self, **variables):
        for key, value in variables.items():
            self.monkeypatch.setenv(key, str(value))

    def calls(self, program=None):
        path = self.logs / "calls.jsonl"
        if not path.exists():
            return []
        found = [json.loads(line) for line in path.read_text().splitlines()]
        return [c for c in found if program is None or os.path.basename(c[0]) == program]
