"""scripts.firstlight: started by hand as `./corvane run-script firstlight` starts it,
against the stand-in web API server, and imported as a module."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

import scripts.firstlight as firstlight
from pychild import python_env

HOST_DIR = pathlib.Path(os.environ["CORVANE_SOURCE_DIR"]) / "host"
BUILD_PYTHON = pathlib.Path(os.environ["CORVANE_BUILD_PYTHON"])
LAUNCHER = HOST_DIR / "corvane_script.py"

START = "[*] Manually creating/updating system configuration assistant..."
DONE = "[+] configuration assistant created/updated！"


def run_script(cwd, *args, data_dir=None, pythonpath=None):
    """The launcher with the import path ./corvane gives it."""
    env = python_env(PYTHONPATH=pythonpath or f"{BUILD_PYTHON}{os.pathsep}{HOST_DIR}",
                     PYTHONIOENCODING="utf-8")
    env.pop("CORVANE_DATA_DIR", None)
    if data_dir is not None:
        env["CORVANE_DATA_DIR"] = str(data_dir)
    return subprocess.run([sys.executable, str(LAUNCHER), *args], cwd=cwd, env=env,
                          capture_output=True, text=True, encoding="utf-8", timeout=120)


def agent(data, name):
    return json.loads((data / "agents" / name / "agent.json").read_text(encoding="utf-8"))


def test_a_run_creates_both_agents_and_says_where(tmp_path):
    done = run_script(tmp_path, "firstlight")
    assert done.returncode == 0, done.stderr
    data = tmp_path / "data"
    assert done.stdout.splitlines() == [
        START, DONE, f"[i] data directory: {data}", f"[i] agent directory: {data / 'agents'}"]
    assert agent(data, "default")["display_name"] == "Default agent"
    assert agent(data, "config_helper")["display_name"] == "Configuration assistant"


def test_a_second_run_updates_the_same_agents(tmp_path):
    data = tmp_path / "elsewhere"
    assert run_script(tmp_path, "firstlight", data_dir=data).returncode == 0
    first = agent(data, "config_helper")
    again = run_script(tmp_path, "firstlight", data_dir=data)
    assert again.returncode == 0, again.stderr
    assert again.stdout.splitlines()[1:] == [
        DONE, f"[i] data directory: {data}", f"[i] agent directory: {data / 'agents'}"]
    second = agent(data, "config_helper")
    assert second["created_at"] == first["created_at"]
    assert second["updated_at"] >= first["updated_at"]
    assert sorted(p.name for p in (data / "agents").iterdir()) == ["config_helper", "default"]


def test_a_set_up_call_that_reports_failure_fails_the_run(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "agents").write_text("not a folder")
    done = run_script(tmp_path, "firstlight")
    assert done.returncode == 1
    assert done.stdout.splitlines() == [START]
    assert "[-] default agent creation/update failed" in done.stderr.splitlines()


def test_launcher_usage_and_unknown_script(tmp_path):
    assert run_script(tmp_path).returncode == 2
    unknown = run_script(tmp_path, "no_such_script")
    assert unknown.returncode == 2
    assert "no script 'no_such_script'" in unknown.stderr


def test_without_the_host_modules_loading_fails_before_anything_is_printed(tmp_path):
    env = python_env(PYTHONPATH=str(BUILD_PYTHON))
    done = subprocess.run([sys.executable, "-c", "import scripts.firstlight"], cwd=tmp_path,
                          env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert done.stdout == ""
    assert "No module named 'web'" in done.stderr


def test_importing_only_adds_the_project_root_and_the_host_names(tmp_path):
    probe = ("import sys, json; before = list(sys.path); import scripts.firstlight as f; "
             "print(json.dumps({'added': sys.path[len(before):], 'root': str(f.root), "
             "'api': f.APIServer.__module__, 'config': f.get_config.__module__}))")
    env = python_env(PYTHONPATH=f"{BUILD_PYTHON}{os.pathsep}{HOST_DIR}")
    env["CORVANE_DATA_DIR"] = str(tmp_path / "data")
    done = subprocess.run([sys.executable, "-c", probe], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    seen = json.loads(done.stdout)
    root = str(BUILD_PYTHON.resolve())
    assert seen == {"added": [root], "root": root, "api": "web.api_server", "config": "config"}
    assert not (tmp_path / "data").exists()


# --- main() in this process, on host objects of the test's making ----------------

class RecordingServer:
    calls = []
    answers = {}

    def __init__(self, core):
        RecordingServer.calls.append(("init", core))

    def _step(self, name):
        RecordingServer.calls.append(name)
        answer = RecordingServer.answers.get(name)
        if isinstance(answer, Exception):
            raise answer
        return answer

    def _ensure_default_agent(self):
        return self._step("default")

    def _ensure_config_helper(self):
        return self._step("helper")


@pytest.fixture
def server(monkeypatch, tmp_path):
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path / "data"))
    RecordingServer.calls = []
    RecordingServer.answers = {}
    monkeypatch.setattr(firstlight, "APIServer", RecordingServer)
    return RecordingServer


def test_mock_core_offers_what_the_server_reads(server, tmp_path):
    import config
    core = firstlight.MockCore()
    assert type(core).__bases__ == (object,)
    assert core.config_mgr is config.get_config()
    assert core.llm is None and core.executor is None
    assert core.config_mgr.data_dir == tmp_path / "data"


@pytest.mark.parametrize("answers", [{}, {"default": "whatever", "helper": {"success": True}},
                                     {"default": True, "helper": 0}])
def test_answers_that_report_no_failure_finish_the_run(server, capsys, tmp_path, answers):
    server.answers = answers
    firstlight.main()
    assert [c if isinstance(c, str) else c[0] for c in server.calls] == ["init", "default", "helper"]
    assert isinstance(server.calls[0][1], firstlight.MockCore)
    out = capsys.readouterr()
    assert out.out.splitlines() == [START, DONE, f"[i] data directory: {tmp_path / 'data'}",
                                    f"[i] agent directory: {tmp_path / 'data' / 'agents'}"]
    assert not (tmp_path / "data").exists()


@pytest.mark.parametrize("step, answer, line", [
    ("default", False, "[-] default agent creation/update failed"),
    ("helper", {"success": False, "error": "disk full"},
     "[-] configuration assistant creation/update failed: disk full"),
])
def test_a_reported_failure_stops_the_run(server, capsys, step, answer, line):
    server.answers = {step: answer}
    with pytest.raises(SystemExit) as stopped:
        firstlight.main()
    assert stopped.value.code == 1
    out = capsys.readouterr()
    assert out.out.splitlines() == [START]
    assert out.err.splitlines() == [line]
    assert server.calls[-1] == step


def test_an_error_of_a_set_up_call_ends_the_run_there(server, capsys):
    server.answers = {"default": ValueError("no storage")}
    with pytest.raises(ValueError, match="no storage"):
        firstlight.main()
    assert server.calls[-1] == "default"
    assert capsys.readouterr().out.splitlines() == [START]
