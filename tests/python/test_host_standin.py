"""The stand-in host where it has logic of its own: storage on disk, browser
profiles, the memory store and the skill runner."""

import importlib.machinery
import json
import os
import pathlib
import subprocess
import sys

import pytest

from agents.base import MemoryStore
from core import agent_storage, browser_profile
from core.agent_storage import AgentStorage

HOST_DIR = pathlib.Path(agent_storage.__file__).resolve().parents[1]
RUNNER = HOST_DIR / "corvane_run.py"


@pytest.fixture
def data(tmp_path, monkeypatch):
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    monkeypatch.setenv("CORVANE_BROWSER_PROFILES_DIR", str(tmp_path / "profiles"))
    browser_profile.reset_browser_profile_manager()
    yield tmp_path / "data"
    browser_profile.reset_browser_profile_manager()


# --- agent storage ---------------------------------------------------------------

def test_storage_is_shared_by_instances_and_survives_restarts(data):
    first = AgentStorage()
    first.alarm_save("agent/a", {"alarm_id": "alm_1", "enabled": True, "trigger_count": 0})
    first.alarm_save("agent/a", {"alarm_id": "alm_2", "enabled": True})
    first.alarm_save("agent/a", {"alarm_id": "alm_1", "enabled": True, "trigger_count": 5})
    first.workflow_save("agent/a", {"id": "wf1", "schedule": "daily:20:14", "run_count": 2})
    first.workflow_save("agent/a", {"workflow_id": "wf2", "schedule": "", "name": "two"})

    again = AgentStorage()  # as after a restart: nothing but the files
    assert [a["alarm_id"] for a in again.alarm_load("agent/a")] == ["alm_1", "alm_2"]
    assert again.alarm_get("agent/a", "alm_1")["trigger_count"] == 5  # saved id replaced
    assert again.alarm_get("agent/a", "nope") is None
    assert again.alarm_load("agent/other") == []

    got = again.alarm_get("agent/a", "alm_2")
    got["enabled"] = False  # the caller's copy, not the store
    assert again.alarm_get("agent/a", "alm_2")["enabled"] is True

    assert again.alarm_update("agent/a", "alm_2", {"enabled": False, "next_trigger": None})
    assert not again.alarm_update("agent/a", "missing", {"enabled": False})
    assert AgentStorage().alarm_get("agent/a", "alm_2") == {
        "alarm_id": "alm_2", "enabled": False, "next_trigger": None}

    assert again.workflow_load("agent/a", "wf1")["run_count"] == 2
    assert again.workflow_load("agent/a", "wf2")["name"] == "two"
    assert not again.workflow_load("agent/a", "wf3")
    again.workflow_update("agent/a", "wf1", {"last_status": "completed", "run_count": 3})
    assert AgentStorage().workflow_list("agent/a")[0] == {
        "id": "wf1", "schedule": "daily:20:14", "run_count": 3, "last_status": "completed"}

    assert again.alarm_delete("agent/a", "alm_1")
    assert not again.alarm_delete("agent/a", "alm_1")
    assert [a["alarm_id"] for a in AgentStorage().alarm_load("agent/a")] == ["alm_2"]


def test_full_replacement_also_removes_alarms_without_an_id(data):
    storage = AgentStorage()
    storage.alarm_save("a", {"label": "no id"})
    storage.alarm_save("a", {"alarm_id": "alm_1"})
    # What a full replacement does: delete every loaded record by its id ("" if none).
    for alarm in storage.alarm_load("a"):
        storage.alarm_delete("a", alarm.get("alarm_id", ""))
    assert storage.alarm_load("a") == []


AGENT_PATHS = ["default", "group/agent", "..", ".", ".hidden", "", "a b%2F?", "名字", "../../x"]


def test_agent_paths_round_trip_and_stay_inside_the_data_folder(data):
    storage = AgentStorage()
    for path in AGENT_PATHS:
        storage.alarm_save(path, {"alarm_id": "alm", "who": path})
    assert sorted(storage.get_all_agent_paths()) == sorted(AGENT_PATHS)
    for path in AGENT_PATHS:
        assert AgentStorage().alarm_get(path, "alm")["who"] == path
    written = [p.resolve() for p in data.rglob("*.json")]
    assert len(written) == len(AGENT_PATHS)
    assert all(p.parent.parent == (data / "agents").resolve() for p in written)


def test_a_failed_write_leaves_the_old_file_whole(data, monkeypatch):
    storage = AgentStorage()
    storage.alarm_save("a", {"alarm_id": "alm_1", "label": "kept"})

    def crash(src, dst):
        raise OSError("disk gone")

    with monkeypatch.context() as patch:
        patch.setattr(agent_storage.os, "replace", crash)
        with pytest.raises(OSError):
            storage.alarm_update("a", "alm_1", {"label": "lost"})
        with pytest.raises(OSError):
            storage.alarm_save("a", {"alarm_id": "alm_2"})

    assert AgentStorage().alarm_load("a") == [{"alarm_id": "alm_1", "label": "kept"}]
    folder = data / "agents" / "a"
    assert sorted(p.name for p in folder.iterdir()) == ["alarms.json"]  # no temp left


# --- browser profiles --------------------------------------------------------------

def test_cookies_round_trip_through_a_new_manager(data):
    manager = browser_profile.get_browser_profile_manager()
    profile = manager.get_profile("shop")
    profile.ensure_dirs()
    assert profile.load_cookies() == []
    cookies = [{"name": "sid", "value": "é1", "domain": ".shop.test", "secure": True}]
    profile.save_cookies(cookies)
    assert (pathlib.Path(profile.profile_dir) / "cookies.json").is_file()

    browser_profile.reset_browser_profile_manager()
    again = browser_profile.get_browser_profile_manager().get_profile("shop")
    assert again.load_cookies() == cookies
    again.clear_cookies()
    again.clear_cookies()  # nothing left to clear is no error
    assert profile.load_cookies() == []

    (pathlib.Path(profile.profile_dir) / "cookies.json").write_text("{broken")
    assert profile.load_cookies() == []


def test_profiles_list_create_delete_and_hostile_names(data):
    manager = browser_profile.get_browser_profile_manager()
    (manager.base_dir / "screenshots").mkdir(parents=True)
    names = ["shop", "../escape", "a\x00b", "x" * 5000, ".hidden", "screenshots"]
    for name in names:
        manager.create_profile(name=name, display_name=f"D {len(name)}")
    listed = manager.list_profiles()
    assert sorted(p["name"] for p in listed) == sorted(names)
    folders = {pathlib.Path(p["profile_dir"]) for p in listed}
    assert len(folders) == len(names)  # distinct names never share a folder
    assert all(f.parent == manager.base_dir for f in folders)
    assert manager.create_profile(name="shop").to_dict()["display_name"] == "D 4"

    assert manager.delete_profile("../escape")
    assert not manager.delete_profile("../escape")
    assert (manager.base_dir / "screenshots").is_dir()
    assert "../escape" not in [p["name"] for p in manager.list_profiles()]


def test_manager_follows_the_configured_folder(tmp_path, monkeypatch):
    monkeypatch.setenv("CORVANE_BROWSER_PROFILES_DIR", str(tmp_path / "one"))
    assert browser_profile.get_browser_profile_manager().base_dir == tmp_path / "one"
    monkeypatch.setenv("CORVANE_BROWSER_PROFILES_DIR", str(tmp_path / "two"))
    assert browser_profile.get_browser_profile_manager().base_dir == tmp_path / "two"


# --- memory store ------------------------------------------------------------------

def test_memory_store_prunes_searches_and_filters_by_time(tmp_path):
    store = MemoryStore(tmp_path / "memory.json")
    for i in range(5):
        store.add_session(session_id="s1", role="user", content=f"line {i}", key="conv_user")
    store.add_session(session_id="s2", role="user", content="other", key="conv_user")
    store.prune_conversation("s1", 2)
    kept = store.get_conversation("s1", limit=50)
    assert [(e.role, e.content) for e in kept] == [("user", "line 3"), ("user", "line 4")]
    assert len(store.get_conversation("s2", limit=50)) == 1

    store.add_global(session_id="global", key="user_pref", content="Theme: dark",
                     summary="theme=dark", importance=0.7)
    store.add_working_memory(session_id="s1", key="step", content="deploy theme", importance=0.5)
    assert [e.key for e in store.search("THEME", session_id="", limit=5)] == ["user_pref", "step"]
    assert [e.key for e in store.search("theme", session_id="s1", limit=5)] == ["step"]
    assert store._query_memories(session_id="s1", limit=10)[0]["content"] == "deploy theme"

    assert len(store.search_by_time_range(session_id="", start_time="2000-01-01 00:00:00",
                                          keyword="theme", limit=10)) == 2
    assert store.search_by_time_range(session_id="", start_time="2999-01-01 00:00:00",
                                      keyword="", limit=10) == []


def test_memory_store_keeps_its_entries_across_a_restart_and_writes_only_json(tmp_path):
    path = tmp_path / "memory" / "memory.json"
    MemoryStore(path).add_working_memory(session_id="s1", key="step", content="one",
                                         metadata={"done": [1, 2]})
    again = MemoryStore(path)  # a new process would see the same file
    [entry] = again._query_memories(session_id="s1", limit=10)
    assert (entry.key, entry.content, entry.metadata) == ("step", "one", {"done": [1, 2]})

    before = path.read_bytes()
    for bad in ({"when": object()}, {"ratio": float("nan")}):
        with pytest.raises((TypeError, ValueError)):
            again.add_working_memory(session_id="s1", key="bad", content="x", metadata=bad)
    assert path.read_bytes() == before
    with pytest.raises(ValueError):
        again.search_by_time_range(session_id="", start_time="2025-13-01 00:00:00")
    with pytest.raises(ValueError):
        again._query_memories(session_id="s1", limit=1, order_by="id; DROP")


# --- the skill runner ------------------------------------------------------------

FAKE_SKILLS = '''
from aiskills.base import Skill, SkillParameter, SkillResult


class EchoSkill(Skill):
    name = "echo"
    description = "Answers its keywords with their types."
    category = "testing"
    parameters = [
        SkillParameter("count", "integer", "a number", required=False, default=0),
        SkillParameter("ratio", "float", "a fraction", required=False, default=0.0),
        SkillParameter("flag", "boolean", "a switch", required=False, default=False),
        SkillParameter("spec", "object", "a map", required=False, default=None),
        SkillParameter("text", "string", "a text", required=False, default=""),
        SkillParameter("fail", "string", "yes: answer a failure", required=False, default="no"),
    ]

    async def execute(self, **kwargs):
        return SkillResult(success=kwargs.get("fail") != "yes", message="echoed",
                           data={k: [type(v).__name__, v] for k, v in kwargs.items()})


OPENED = []


class OpenSkill(Skill):
    name = "open-thing"
    description = "Opens a thing that the next skill of the same run sees."
    category = "testing"
    parameters = [SkillParameter("thing", "string", "what to open", required=True)]

    async def execute(self, thing, **kwargs):
        OPENED.append(thing)
        return SkillResult(success=True, message="opened", data={"open": list(OPENED)})
'''

# Stands in for the browser module's shutdown call, which the runner makes at the end.
FAKE_VEILOR = '''
import sys


async def close_stealth_browser_async(profile_name=""):
    print("closed all browsers", file=sys.stderr)
'''


@pytest.fixture
def runner(tmp_path):
    modules = tmp_path / "modules"
    modules.mkdir()
    (modules / "fake_skills.py").write_text(FAKE_SKILLS)
    (modules / "aiskills").mkdir()
    (modules / "aiskills" / "veilor.py").write_text(FAKE_VEILOR)
    build = tmp_path / "build"
    (build / "aiskills").mkdir(parents=True)
    # A built module that cannot load must not keep the others from loading.
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
    (build / "aiskills" / f"broken{suffix}").write_bytes(b"not a shared object")

    def run(*args, agent_path=None):
        env = {k: v for k, v in os.environ.items() if k != "CORVANE_AGENT_PATH"}
        env.update(PYTHONPATH=f"{modules}{os.pathsep}{HOST_DIR}",
                   CORVANE_BUILD_PYTHON=str(build), CORVANE_DATA_DIR=str(tmp_path / "data"))
        if agent_path is not None:
            env["CORVANE_AGENT_PATH"] = agent_path
        return subprocess.run([sys.executable, str(RUNNER), "--module", "fake_skills",
                               "--module", "aiskills.veilor", *args],
                              env=env, capture_output=True, text=True, timeout=60)

    return run


def test_runner_converts_by_declared_type_and_prints_the_result(runner):
    done = runner("echo", "count=-3", "ratio=2.5", "flag=YES", 'spec={"a": [1, null]}',
                  "text=a=b", "_hidden=7")
    assert done.returncode == 0, done.stderr
    assert "cannot import aiskills.broken" in done.stderr
    result = json.loads(done.stdout)
    assert list(result) == ["success", "message", "error", "data", "files", "output"]
    assert result["success"] is True and result["message"] == "echoed"
    assert result["data"] == {
        "count": ["int", -3], "ratio": ["float", 2.5], "flag": ["bool", True],
        "spec": ["dict", {"a": [1, None]}], "text": ["str", "a=b"],
        "_hidden": ["str", "7"], "_agent_path": ["str", "cli"]}


@pytest.mark.parametrize("raw, expected", [
    ("true", True), ("1", True), ("yes", True), ("False", False), ("0", False), ("no", False)])
def test_runner_booleans(runner, raw, expected):
    done = runner("echo", f"flag={raw}", agent_path="team/lead")
    data = json.loads(done.stdout)["data"]
    assert data["flag"] == ["bool", expected]
    assert data["_agent_path"] == ["str", "team/lead"]


@pytest.mark.parametrize("arg", ["count=abc", "count=1.5", "ratio=fast", "flag=maybe",
                                 "spec={bad", "novalue"])
def test_runner_refuses_values_it_cannot_convert(runner, arg):
    done = runner("echo", arg)
    assert done.returncode == 2
    assert done.stdout == ""
    assert arg.split("=")[0] in done.stderr


def test_runner_exit_status_unknown_skill_and_list(runner):
    failed = runner("echo", "fail=yes")
    assert failed.returncode == 1 and json.loads(failed.stdout)["success"] is False

    unknown = runner("no-such-skill")
    assert unknown.returncode == 2 and unknown.stdout == ""
    assert "no-such-skill" in unknown.stderr and "echo" in unknown.stderr

    listed = runner("--list")
    assert listed.returncode == 0
    assert listed.stdout.split() == ["echo", "testing", "fake_skills",
                                     "open-thing", "testing", "fake_skills"]

    assert runner().returncode == 2  # no skill named


@pytest.mark.parametrize("args, says", [
    (["echo", "cout=1"], "skill 'echo' has no parameter 'cout' (its parameters: count, ratio, "
                         "flag, spec, text, fail; see: corvane run echo --help)"),
    (["open-thing"], "skill 'open-thing' needs thing (string) (see: corvane run open-thing --help)"),
    (["echo", "--", "open-thing", "thing=a", "--"], "empty skill between '--'"),
])
def test_runner_refuses_unknown_and_missing_parameters_in_one_line(runner, args, says):
    done = runner(*args)
    assert done.returncode == 2 and done.stdout == ""
    assert [line for line in done.stderr.splitlines() if "broken" not in line] == [f"corvane: {says}"]


def test_runner_help_shows_the_declared_parameters(runner):
    done = runner("echo", "--help")
    assert done.returncode == 0
    lines = done.stdout.splitlines()
    assert lines[0] == "echo: Answers its keywords with their types."
    assert "  count=integer  (default 0)  a number" in lines
    assert "  spec=object  (optional)  a map" in lines
    assert '  fail=string  (default "no")  yes: answer a failure' in lines
    assert "  thing=string  (required)  what to open" in runner("open-thing", "--help").stdout
    assert "usage:" in runner("--help").stdout


def test_runner_runs_skills_in_order_in_one_process_then_shuts_down(runner):
    done = runner("open-thing", "thing=a", "--", "echo", "fail=yes", "--", "open-thing", "thing=b")
    assert done.returncode == 1  # one of them failed; all ran
    results = [json.loads(part) for part in done.stdout.replace("}\n{", "}\0{").split("\0")]
    assert [r["message"] for r in results] == ["opened", "echoed", "opened"]
    assert results[2]["data"] == {"open": ["a", "b"]}  # the first run's state is still there
    assert done.stderr.splitlines()[-1] == "closed all browsers"
