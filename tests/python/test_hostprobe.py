"""aiskills.hostprobe as the host sees it: "system-info", "process-list", "env-get" and
"path-info", executed with keyword parameters and `_agent_path`."""

import logging
import math
import os
import pathlib
import platform
import signal
import subprocess
import sys
import time

import psutil  # the reference for the figures our native probe reports
import pytest

import aiskills.hostprobe as hostprobe
from aiskills.base import Skill, SkillParameter, SkillResult

from pychild import python_env
from host_calls import run_skill as run

GIB = 1 << 30
PSUTIL_STATUSES = {"running", "sleeping", "disk-sleep", "stopped", "tracing-stop", "zombie",
                   "dead", "idle", "parked", "wake-kill", "waking"}
ENTRY_KEYS = ["pid", "name", "cpu_percent", "memory_percent", "status"]
PAGE = os.sysconf("SC_PAGE_SIZE")


def stat_line(pid, comm, state="S", utime=7, stime=3, start=4242, rss=25):
    """A /proc/<pid>/stat line as the kernel writes it."""
    return (f"{pid} ({comm}) {state} 1 1 1 0 -1 4194560 3146 0 12 0 {utime} {stime} 0 0 20 0 1 0 "
            f"{start} 9003008 {rss} 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 "
            f"0 0 0 0 0 0 0\n")


class FakeProc:
    """A procfs tree in a scratch folder that the module reads in place of /proc."""

    def __init__(self, root, total_kib=1048576, available_kib=524288):
        self.root = root
        root.mkdir()
        self.write("meminfo", f"MemTotal: {total_kib} kB\nMemFree: 1000 kB\n"
                              f"MemAvailable: {available_kib} kB\n")
        self.write("stat", "cpu 100 0 100 800 0 0 0 0 0 0\n")

    def write(self, rel, text):
        path = self.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text)

    def process(self, pid, comm, rss, state="S", utime=7, cmdline=None, start=None):
        self.write(f"{pid}/stat", stat_line(pid, comm, state, utime=utime, rss=rss,
                                            start=1000 + pid if start is None else start))
        if cmdline is not None:
            self.write(f"{pid}/cmdline", cmdline)


@pytest.fixture
def fake_proc(tmp_path, monkeypatch):
    proc = FakeProc(tmp_path / "proc")
    monkeypatch.setattr(hostprobe, "_procfs_path", str(proc.root))
    return proc


def percent_of(rss_pages, total_kib=1048576):
    return (rss_pages * PAGE / float(total_kib * 1024)) * 100


# --- the module as loaded -------------------------------------------------------

def test_module_defines_the_four_skills_in_order():
    classes = [v for v in vars(hostprobe).values() if isinstance(v, type) and issubclass(v, Skill)]
    assert [c.__name__ for c in classes] == [
        "SystemInfoSkill", "ProcessListSkill", "EnvironmentGetSkill", "PathExpandSkill"]
    declared = [(c.name, c.category, c.description, c.__doc__) for c in classes]
    assert declared == [
        ("system-info", "system", "Fetch detailed info of current system(OS, CPU, memory, disk, etc.)",
         "Fetch system info"),
        ("process-list", "system", "List currently running processes", "List processes"),
        ("env-get", "system", "Fetch system environment variable", "Fetch environment variable"),
        ("path-info", "system",
         "Fetch detailed info of path(absolute path, parent directory, extension, etc.)",
         "Fetch path info"),
    ]
    assert all("dangerous" not in vars(c) for c in classes)
    assert hostprobe.SystemInfoSkill.parameters == []
    assert hostprobe.ProcessListSkill.parameters == [
        SkillParameter("filter", "string", "Process name filter", required=False, default=""),
        SkillParameter("limit", "integer", "Return count limit", required=False, default=20)]
    assert hostprobe.EnvironmentGetSkill.parameters == [
        SkillParameter("key", "string", "Environment variable name (empty=all)", required=False,
                       default="")]
    assert hostprobe.PathExpandSkill.parameters == [
        SkillParameter("path", "string", "File/directory path", required=True)]
    assert "system operation skill module" in hostprobe.__doc__.lower()
    assert hostprobe.logger is logging.getLogger("corvane.skills.system")


def test_safe_get_user_is_a_static_method(monkeypatch):
    assert isinstance(vars(hostprobe.SystemInfoSkill)["_safe_get_user"], staticmethod)
    assert "user name" in hostprobe.SystemInfoSkill._safe_get_user.__doc__

    def no_terminal():
        raise OSError(6, "No such device or address")

    monkeypatch.setattr(os, "getlogin", lambda: "alice")
    assert hostprobe.SystemInfoSkill._safe_get_user() == "alice"
    assert hostprobe.SystemInfoSkill()._safe_get_user() == "alice"
    monkeypatch.setattr(os, "getlogin", no_terminal)
    monkeypatch.setenv("USER", "")
    monkeypatch.setenv("USERNAME", "bob")
    assert hostprobe.SystemInfoSkill._safe_get_user() == ""  # set, even empty: USERNAME unread
    monkeypatch.delenv("USER")
    assert hostprobe.SystemInfoSkill._safe_get_user() == "bob"
    monkeypatch.delenv("USERNAME")
    assert hostprobe.SystemInfoSkill._safe_get_user() == "unknown"
    monkeypatch.setattr(os, "getlogin", lambda: 1 / 0)
    with pytest.raises(ZeroDivisionError):  # only OS errors are the lookup's to absorb
        hostprobe.SystemInfoSkill._safe_get_user()


def test_loading_needs_the_host_modules(tmp_path):
    build = pathlib.Path(hostprobe.__file__).parents[1]
    env = python_env(PYTHONPATH=str(build))
    done = subprocess.run([sys.executable, "-c", "import aiskills.hostprobe"], env=env,
                          capture_output=True, text=True)
    assert done.returncode != 0
    assert "aiskills.base" in done.stderr


# --- system-info ------------------------------------------------------------------

REPORT_KEYS = ["platform", "system", "release", "version", "machine", "processor", "hostname",
               "python_version", "cpu_count", "cpu_percent", "memory", "disk", "current_user",
               "cwd", "home", "pid", "env"]
IMPORTANT_ENV = ["PATH", "HOME", "USER", "SHELL", "LANG", "TERM", "EDITOR", "PYTHONPATH",
                 "VIRTUAL_ENV", "CONDA_DEFAULT_ENV"]


def test_system_info_full_report(monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("EDITOR", "vim")
    monkeypatch.setenv("TERM", "")             # empty: left out
    monkeypatch.setenv("MY_OWN_SETTING", "x")  # not in the list: never shown
    monkeypatch.delenv("VIRTUAL_ENV", raising=False)
    result = run(hostprobe.SystemInfoSkill, _agent_path="agents/a", anything=1)
    assert result.success and result.error is None
    assert (result.files, result.output) == ([], "")
    data = result.data
    assert list(data) == REPORT_KEYS
    assert data["platform"] == platform.platform()
    assert (data["system"], data["release"], data["version"]) == (
        platform.system(), platform.release(), platform.version())
    assert (data["machine"], data["processor"], data["hostname"]) == (
        platform.machine(), platform.processor(), platform.node())
    assert data["python_version"] == sys.version
    assert data["cpu_count"] == psutil.cpu_count() == os.cpu_count()
    assert isinstance(data["cpu_percent"], float) and 0.0 <= data["cpu_percent"] <= 100.0
    assert data["cpu_percent"] == round(data["cpu_percent"], 1)

    memory, disk = data["memory"], data["disk"]
    assert list(memory) == ["total_gb", "available_gb", "percent"]
    assert list(disk) == ["total_gb", "free_gb", "percent"]
    assert memory["total_gb"] == round(psutil.virtual_memory().total / GIB, 2)
    assert 0.0 <= memory["available_gb"] <= memory["total_gb"]
    assert isinstance(memory["percent"], float) and 0.0 <= memory["percent"] <= 100.0
    assert disk["total_gb"] == round(psutil.disk_usage("/").total / GIB, 2)
    assert abs(disk["free_gb"] - psutil.disk_usage("/").free / GIB) < 1.0
    assert abs(disk["percent"] - psutil.disk_usage("/").percent) < 1.0
    assert all(type(v) is float for v in (*memory.values(), *disk.values()))

    assert data["current_user"] == hostprobe.SystemInfoSkill._safe_get_user()
    assert data["cwd"] == str(tmp_path)
    assert data["home"] == os.path.expanduser("~")
    assert data["pid"] == os.getpid()
    expected_env = {n: os.environ[n] for n in IMPORTANT_ENV if os.environ.get(n)}
    assert data["env"] == expected_env and list(data["env"]) == list(expected_env)
    assert data["env"]["EDITOR"] == "vim" and "TERM" not in data["env"]

    assert result.message == (f"System: {platform.system()} {platform.release()} | CPU: "
                              f"{data['cpu_count']}cores | Memory: {memory['available_gb']}GB available")


def test_system_info_figures_from_the_probe(fake_proc, monkeypatch):
    # 1.5 GB in all, exactly 1 GB available: the GB figures are floats either way.
    fake_proc.write("meminfo", "MemTotal: 1572864 kB\nMemFree: 1 kB\nMemAvailable: 1048576 kB\n")
    for name in IMPORTANT_ENV:
        monkeypatch.delenv(name, raising=False)
    result = run(hostprobe.SystemInfoSkill)
    assert result.success
    assert result.data["memory"] == {"total_gb": 1.5, "available_gb": 1.0, "percent": 33.3}
    assert result.data["cpu_percent"] == 0.0  # the fixture's counters stand still
    assert result.data["env"] == {}
    assert result.message.endswith(" | Memory: 1.0GB available")
    assert f"CPU: {os.cpu_count()}cores |" in result.message


def test_system_info_failure_carries_the_error_text(fake_proc, monkeypatch):
    fake_proc.write("meminfo", "nothing useful\n")
    result = run(hostprobe.SystemInfoSkill)
    assert not result.success and result.data == {}
    assert result.error == f"unexpected contents of {fake_proc.root}/meminfo"

    fake_proc.write("meminfo", "MemTotal: 1 kB\nMemFree: 1 kB\n")
    monkeypatch.setattr(os, "getlogin", lambda: 1 / 0)
    result = run(hostprobe.SystemInfoSkill)
    assert (result.success, result.error) == (False, "division by zero")


def test_reduced_report_without_the_probe(tmp_path, monkeypatch):
    monkeypatch.setattr(hostprobe, "_procfs_path", str(tmp_path / "not-mounted"))
    result = run(hostprobe.SystemInfoSkill, _agent_path="a")
    assert (result.success, result.error) == (True, None)
    assert result.data == {"platform": platform.platform(), "system": platform.system(),
                           "python_version": sys.version, "cwd": os.getcwd(), "pid": os.getpid()}
    assert list(result.data) == ["platform", "system", "python_version", "cwd", "pid"]
    assert result.message == "psutil not installed，Only return basic info。Suggestion: pip install psutil"

    listing = run(hostprobe.ProcessListSkill)
    assert (listing.success, listing.error) == (False, "Please install psutil: pip install psutil")


def test_reduced_report_errors_reach_the_host(tmp_path, monkeypatch):
    monkeypatch.setattr(hostprobe, "_procfs_path", str(tmp_path / "not-mounted"))
    gone = tmp_path / "gone"
    gone.mkdir()
    monkeypatch.chdir(gone)
    gone.rmdir()
    with pytest.raises(FileNotFoundError):
        run(hostprobe.SystemInfoSkill)


# --- process-list over the real /proc ----------------------------------------------

def own_stat():
    text = pathlib.Path(f"/proc/{os.getpid()}/stat").read_bytes()
    comm = text[text.index(b"(") + 1:text.rindex(b")")].decode()
    fields = text[text.rindex(b")") + 2:].split()
    return comm, int(fields[21])


def test_process_list_reports_our_own_process_as_proc_does():
    result = run(hostprobe.ProcessListSkill, limit=10 ** 9, _agent_path="agents/a")
    assert result.success
    processes = result.data["processes"]
    assert list(result.data) == ["processes", "count"]
    assert result.data["count"] == len(processes) and result.message == f"Found {len(processes)} processes"
    assert all(list(p) == ENTRY_KEYS for p in processes)
    assert all(p["status"] in PSUTIL_STATUSES for p in processes)
    memory = [p["memory_percent"] for p in processes]
    assert memory == sorted(memory, reverse=True)

    mine = [p for p in processes if p["pid"] == os.getpid()]
    assert len(mine) == 1
    comm, rss_pages = own_stat()
    total = psutil.virtual_memory().total
    assert mine[0]["name"] == comm
    assert mine[0]["status"] == "running"
    assert type(mine[0]["cpu_percent"]) is float and mine[0]["cpu_percent"] >= 0.0
    assert mine[0]["memory_percent"] == pytest.approx(rss_pages * PAGE / total * 100, rel=0.2)



@pytest.fixture
def held_processes(tmp_path):
    """Processes that hold still while both sides look: one sleeping, one stopped, one
    gone but not collected, and one whose name is longer than the 15 bytes the kernel
    keeps (found from its command line), all ours. Other processes of a busy machine
    come, go and change state between two readings, so they are compared by name only."""
    long_named = tmp_path / "a-program-with-a-long-name"
    long_named.symlink_to("/bin/sleep")
    sleeping = subprocess.Popen(["sleep", "600"])
    stopped = subprocess.Popen(["sleep", "600"])
    named = subprocess.Popen([str(long_named), "600"])
    zombie = subprocess.Popen(["true"])
    os.kill(stopped.pid, signal.SIGSTOP)
    deadline = time.monotonic() + 10
    def state(pid):
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    while (state(stopped.pid), state(zombie.pid), state(sleeping.pid)) != ("T", "Z", "S"):
        assert time.monotonic() < deadline, "the held processes did not settle"
        time.sleep(0.01)
    yield {"sleeping": sleeping.pid, "stopped": stopped.pid, "zombie": zombie.pid, "named": named.pid}
    for child in (sleeping, stopped, named):
        child.kill()
        child.wait()
    zombie.wait()


def test_process_list_fields_are_psutils_on_the_same_processes(held_processes):
    """Name, status and memory share of the processes held still are psutil's; the
    names of kernel threads (whose command line is never read) too."""
    fields = ["pid", "name", "status", "memory_percent"]
    ours = {p["pid"]: p for p in run(hostprobe.ProcessListSkill, limit=10 ** 9).data["processes"]}
    theirs = {p.info["pid"]: p.info for p in psutil.process_iter(fields)}
    for what, pid in held_processes.items():
        assert (ours[pid]["name"], ours[pid]["status"]) == (theirs[pid]["name"], theirs[pid]["status"]), what
        # psutil counts resident pages from statm, the kernel's stat count may differ a little
        assert ours[pid]["memory_percent"] == pytest.approx(theirs[pid]["memory_percent"], rel=0.5, abs=1e-3)
    assert ours[held_processes["stopped"]]["status"] == "stopped"
    assert ours[held_processes["zombie"]]["status"] == "zombie"
    assert ours[held_processes["named"]]["name"] == "a-program-with-a-long-name"

    def kernel_thread(pid):
        try:
            stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            return False
        return int(stat.rsplit(")", 1)[1].split()[6]) & 0x200000 != 0

    # Kernel threads keep their names, but for the workers, which name the job they
    # take (kworker/...) and so change while we look.
    threads = [pid for pid in set(ours) & set(theirs) if kernel_thread(pid)]
    assert threads
    fixed = [pid for pid in threads if not theirs[pid]["name"].startswith("kworker/")]
    assert fixed and [ours[pid]["name"] for pid in fixed] == [theirs[pid]["name"] for pid in fixed]
    assert all(ours[pid]["memory_percent"] == 0.0 for pid in threads)

def test_process_cpu_share_is_measured_between_listings(fake_proc):
    fake_proc.process(31, "busy", rss=10, utime=100)
    first = run(hostprobe.ProcessListSkill).data["processes"]
    assert first[0]["cpu_percent"] == 0.0  # no earlier sample of this process
    fake_proc.process(31, "busy", rss=10, utime=100 + 10 ** 6)
    second = run(hostprobe.ProcessListSkill).data["processes"]
    share = second[0]["cpu_percent"]
    assert share > 0.0 and share == round(share, 1)


# --- process-list over a fixture procfs -------------------------------------------

@pytest.fixture
def table(fake_proc):
    # pid order differs from memory order, two entries share a figure.
    fake_proc.process(1, "init", rss=10)
    fake_proc.process(2, "Alpha", rss=30)
    fake_proc.process(3, "beta", rss=50, state="R")
    fake_proc.process(4, "alphabet", rss=30)
    fake_proc.process(5, "(sd-pam)", rss=0, state="Z")
    fake_proc.process(6, "a) b", rss=20, state="I")
    fake_proc.process(7, "gnome-keyring-d", rss=5,
                      cmdline=b"/usr/bin/gnome-keyring-daemon\0--start\0")
    fake_proc.process(8, "caf\udce9", rss=1)                  # not UTF-8
    fake_proc.write("9/stat", stat_line(9, "cut", "S")[:25])  # truncated: left out
    (fake_proc.root / "10").mkdir()                           # vanished: left out
    fake_proc.write("self/stat", stat_line(99, "self", "R"))  # not a process folder
    return fake_proc


def names(result):
    return [p["name"] for p in result.data["processes"]]


def test_listing_is_sorted_by_memory_then_cut(table):
    every = run(hostprobe.ProcessListSkill, limit=100)
    assert names(every) == ["beta", "Alpha", "alphabet", "a) b", "init", "gnome-keyring-daemon",
                            "caf\udce9", "(sd-pam)"]
    beta = every.data["processes"][0]
    assert beta == {"pid": 3, "name": "beta", "cpu_percent": 0.0,
                    "memory_percent": percent_of(50), "status": "running"}
    assert [p["status"] for p in every.data["processes"]][-1] == "zombie"
    assert every.data["processes"][3]["status"] == "idle"
    # The limit keeps the largest users of memory, not the first processes met.
    top = run(hostprobe.ProcessListSkill, limit=3)
    assert names(top) == ["beta", "Alpha", "alphabet"]
    assert (top.data["count"], top.message) == (3, "Found 3 processes")
    # The default limit of 20 holds them all.
    assert names(run(hostprobe.ProcessListSkill)) == names(every)


@pytest.mark.parametrize("limit, count", [
    (0, 1), (-5, 1), (-(10 ** 30), 1), (True, 1), (1, 1), (2.5, 3), (8, 8), (10 ** 30, 8),
    (math.inf, 8), (math.nan, 8), (-math.inf, 1)])
def test_limit_values(table, limit, count):
    result = run(hostprobe.ProcessListSkill, limit=limit)
    assert result.success and result.data["count"] == count
    assert names(result) == names(run(hostprobe.ProcessListSkill, limit=100))[:count]


@pytest.mark.parametrize("limit, error", [
    ("abc", "'>=' not supported between instances of 'int' and 'str'"),
    (None, "'>=' not supported between instances of 'int' and 'NoneType'"),
    ([3], "'>=' not supported between instances of 'int' and 'list'")])
def test_limit_that_is_no_number_fails(table, limit, error):
    result = run(hostprobe.ProcessListSkill, limit=limit)
    assert (result.success, result.error, result.data) == (False, error, {})
    # With nothing matched the limit is never compared.
    assert run(hostprobe.ProcessListSkill, filter="zzz", limit=limit).data == {
        "processes": [], "count": 0}


def test_filter_is_a_case_insensitive_substring(table):
    assert names(run(hostprobe.ProcessListSkill, filter="ALPHA")) == ["Alpha", "alphabet"]
    assert names(run(hostprobe.ProcessListSkill, filter=") b")) == ["a) b"]
    assert names(run(hostprobe.ProcessListSkill, filter="keyring-daemon")) == ["gnome-keyring-daemon"]
    assert names(run(hostprobe.ProcessListSkill, filter="\udce9")) == ["caf\udce9"]
    # Limit 0 still lists the first match; nothing matching lists nothing.
    assert names(run(hostprobe.ProcessListSkill, filter="alpha", limit=0)) == ["Alpha"]
    none = run(hostprobe.ProcessListSkill, filter="no-such-process", limit=0)
    assert (none.success, none.data, none.message) == (
        True, {"processes": [], "count": 0}, "Found 0 processes")
    # Falsy filters filter nothing; a filter without lower() fails as Python would.
    for falsy in (None, "", 0):
        assert len(names(run(hostprobe.ProcessListSkill, filter=falsy))) == 8
    bad = run(hostprobe.ProcessListSkill, filter=123)
    assert (bad.success, bad.error) == (False, "'int' object has no attribute 'lower'")
    big = run(hostprobe.ProcessListSkill, filter="x" * (1 << 20) + "😀\x00", _agent_path=None)
    assert big.success and big.data["count"] == 0


# --- env-get ----------------------------------------------------------------------

SECRET_NAMES = ["MY_TOKEN", "github_token", "Api_Key", "MONKEY", "DB_PASSWORD", "DB_PASS",
                "CLIENT_SECRET", "GCP_CREDENTIALS", "GITHUB_PAT", "CREDS", "DEPLOY_WEBHOOK",
                "mysqlPwd", "SSH_PRIVATE", "COOKIE_FILE", "SENTRY_DSN", "\u017fecret_x"]
HARMLESS = {"PWD": "/w", "OLDPWD": "/old", "XAUTHORITY": "/x/.Xauthority",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/0/bus"}


def test_env_listing_leaves_out_sensitive_names(monkeypatch):
    for name in SECRET_NAMES:
        monkeypatch.setenv(name, "hunter2")
    for name, value in HARMLESS.items():
        monkeypatch.setenv(name, value)
    monkeypatch.setenv("DATABASE_URL", "postgres://bob:hunter2@db/x")
    monkeypatch.setenv("SOME_SETTING", "ghp_0123456789abcdefghijABCDEFGHIJhunter2")
    monkeypatch.setenv("MSSQL", "Server=db;User Id=sa;Password=hunter2;")
    monkeypatch.setenv("BOT_ADDRESS", "https://open.feishu.cn/open-apis/bot/v2/hook/hunter2")
    monkeypatch.setenv("PLAIN_SETTING", "on")
    monkeypatch.setenv("EMPTY_SETTING", "")
    result = run(hostprobe.EnvironmentGetSkill, _agent_path="a")
    assert result.success
    variables = result.data["variables"]
    assert list(result.data) == ["count", "variables"]
    assert result.data["count"] == len(variables)
    assert result.message == f"total {len(variables)} environment variables (sensitive info filtered)"
    assert not set(SECRET_NAMES) & set(variables)
    assert "hunter2" not in repr(variables)
    assert variables["DATABASE_URL"] == "postgres://bob:***@db/x"
    assert variables["SOME_SETTING"] == "***"
    assert variables["MSSQL"] == "Server=db;User Id=sa;Password=***;"
    assert variables["BOT_ADDRESS"] == "https://open.feishu.cn/open-apis/bot/v2/hook/***"
    assert (variables["PLAIN_SETTING"], variables["EMPTY_SETTING"]) == ("on", "")
    assert {n: variables[n] for n in HARMLESS} == HARMLESS
    # In the environment's own order.
    assert list(variables) == [n for n in os.environ if n in variables]


@pytest.mark.parametrize("key, data, message", [
    ("PLAIN_SETTING", {"key": "PLAIN_SETTING", "value": "on", "exists": True}, ""),
    ("EMPTY_SETTING", {"key": "EMPTY_SETTING", "value": "", "exists": True}, ""),
    ("MY_TOKEN", {"key": "MY_TOKEN", "value": None, "exists": True}, ""),
    ("DB_PASS", {"key": "DB_PASS", "value": None, "exists": True}, ""),
    ("UNSET_TOKEN", {"key": "UNSET_TOKEN", "value": None, "exists": False},
     "Environment variable UNSET_TOKEN Does not exist (not set in current process)"),
    ("   ", {"key": "   ", "value": None, "exists": False},
     "Environment variable     Does not exist (not set in current process)"),
    ("plain_setting", {"key": "plain_setting", "value": None, "exists": False},
     "Environment variable plain_setting Does not exist (not set in current process)"),
    ("a\x00b", {"key": "a\x00b", "value": None, "exists": False},
     "Environment variable a\x00b Does not exist (not set in current process)"),
    ("REDIS_URL", {"key": "REDIS_URL", "value": "redis://:***@cache:6379 and ok", "exists": True},
     ""),
])
def test_env_get_one_variable(monkeypatch, key, data, message):
    monkeypatch.setenv("PLAIN_SETTING", "on")
    monkeypatch.setenv("EMPTY_SETTING", "")
    monkeypatch.setenv("MY_TOKEN", "t0k")
    monkeypatch.setenv("DB_PASS", "pw")
    monkeypatch.setenv("REDIS_URL", "redis://:s3cret@cache:6379 and ok")
    monkeypatch.delenv("UNSET_TOKEN", raising=False)
    result = run(hostprobe.EnvironmentGetSkill, key=key, _agent_path="agents/a")
    assert (result.success, result.data, result.message, result.error) == (True, data, message, None)
    assert list(result.data) == ["key", "value", "exists"]


def test_env_get_odd_keys():
    assert run(hostprobe.EnvironmentGetSkill, key=None).data.keys() == {"count", "variables"}
    bad = run(hostprobe.EnvironmentGetSkill, key=12345)
    assert (bad.success, bad.error) == (False, "str expected, not int")
    # Values are read at the call: a change made later shows in the next call.
    os.environ["HOSTPROBE_LATE"] = "1"
    try:
        assert run(hostprobe.EnvironmentGetSkill, key="HOSTPROBE_LATE").data["value"] == "1"
    finally:
        del os.environ["HOSTPROBE_LATE"]
    assert run(hostprobe.EnvironmentGetSkill, key="HOSTPROBE_LATE").data["exists"] is False


# --- path-info --------------------------------------------------------------------

PATH_KEYS = ["original", "absolute", "name", "stem", "suffix", "parent", "exists", "is_file",
             "is_dir", "size"]


def facts(path):
    result = run(hostprobe.PathExpandSkill, path=path, _agent_path="agents/a")
    assert result.success, result.error
    assert list(result.data) == PATH_KEYS and result.message == ""
    return result.data


def test_path_info_on_files_folders_and_links(tmp_path, monkeypatch):
    real = tmp_path.resolve()
    (real / "a.tar.gz").write_bytes(b"12345")
    (real / "folder").mkdir()
    (real / "link").symlink_to(real / "a.tar.gz")
    (real / "dangling").symlink_to(real / "nowhere.txt")
    assert facts(str(real / "a.tar.gz")) == {
        "original": str(real / "a.tar.gz"), "absolute": str(real / "a.tar.gz"), "name": "a.tar.gz",
        "stem": "a.tar", "suffix": ".gz", "parent": str(real), "exists": True, "is_file": True,
        "is_dir": False, "size": 5}
    folder = facts(str(real / "folder"))
    assert (folder["is_dir"], folder["is_file"], folder["size"]) == (
        True, False, os.stat(real / "folder").st_size)
    # A link answers for its target, name included; "original" keeps the argument.
    monkeypatch.chdir(real)
    link = facts("link")
    assert (link["original"], link["absolute"], link["name"], link["size"]) == (
        "link", str(real / "a.tar.gz"), "a.tar.gz", 5)
    dangling = facts("dangling")
    assert (dangling["absolute"], dangling["exists"], dangling["suffix"]) == (
        str(real / "nowhere.txt"), False, ".txt")
    # The empty path is the current folder.
    here = facts("")
    assert (here["original"], here["absolute"], here["is_dir"]) == ("", str(real), True)


def test_path_info_names_and_missing_paths(tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path))
    home = facts("~")
    assert (home["absolute"], home["is_dir"]) == (str(tmp_path.resolve()), True)
    missing = facts("~/no/such/file.txt")
    assert missing == {
        "original": "~/no/such/file.txt", "absolute": str(tmp_path.resolve() / "no/such/file.txt"),
        "name": "file.txt", "stem": "file", "suffix": ".txt",
        "parent": str(tmp_path.resolve() / "no/such"), "exists": False, "is_file": False,
        "is_dir": False, "size": 0}
    assert [facts(f"/x/{n}")[k] for n, k in [(".bashrc", "suffix"), (".bashrc", "stem"),
                                             ("archive.", "suffix"), ("a.b.c", "stem")]] == [
        "", ".bashrc", "", "a.b"]
    root = facts("/")
    assert (root["name"], root["parent"], root["absolute"]) == ("", "/", "/")


@pytest.mark.parametrize("path, error", [
    ("a\x00b", "embedded null byte"),
    ("~no_such_user_hostprobe/x", "Could not determine home directory."),
    (123, "expected str, bytes or os.PathLike object, not int"),
    (None, "expected str, bytes or os.PathLike object, not NoneType"),
])
def test_path_info_failures(path, error):
    result = run(hostprobe.PathExpandSkill, path=path)
    assert (result.success, result.error, result.data) == (False, error, {})


def test_path_info_without_a_path_describes_the_current_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    result = run(hostprobe.PathExpandSkill, _agent_path="a")
    assert result.success and result.data["absolute"] == str(tmp_path.resolve())
