"""The command line over the real built modules: `host/corvane_run.py` run as
`./corvane run` runs it (a child interpreter with the build and the stand-in host on
PYTHONPATH), and the `corvane` script's own build configuration."""

import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

import real_parts
from pychild import python_env

ROOT = Path(__file__).resolve().parents[2]
RUNNER = ROOT / "host" / "corvane_run.py"
BUILD_PYTHON = Path(os.environ.get("CORVANE_BUILD_PYTHON") or ROOT / "build" / "python")


# The runner as `corvane` starts it. Under the sanitizer build its interpreter has the
# runtime preloaded (see pychild.py); the browsers it starts must not inherit that.
RUN = [sys.executable, "-c",
       "import os, runpy, sys; os.environ.pop('LD_PRELOAD', None); del sys.argv[0];"
       " runpy.run_path(sys.argv[0], run_name='__main__')", str(RUNNER)]


def corvane_env(tmp_path, build=BUILD_PYTHON, **extra):
    env = python_env(PYTHONPATH=f"{build}{os.pathsep}{ROOT / 'host'}", CORVANE_BUILD_PYTHON=str(build),
                     CORVANE_DATA_DIR=str(tmp_path / "data"), **extra)
    env.pop("CORVANE_AGENT_PATH", None)
    return env


def corvane_run(tmp_path, *args, build=BUILD_PYTHON, timeout=120, **extra):
    return subprocess.run([*RUN, *args], env=corvane_env(tmp_path, build, **extra),
                          cwd=tmp_path, capture_output=True, text=True, timeout=timeout)


def results(stdout):
    """The JSON results a run printed, in order."""
    decoder, found, at = json.JSONDecoder(), [], 0
    while stdout[at:].strip():
        while stdout[at].isspace():
            at += 1
        value, at = decoder.raw_decode(stdout, at)
        found.append(value)
    return found


# ---- steps of one run share the skill object ------------------------------------------

def test_steps_of_one_run_build_one_draft(tmp_path):
    drafts = tmp_path / "share" / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft"
    drafts.mkdir(parents=True)
    done = corvane_run(tmp_path, "jianying", "action=create_draft", "title=T", "--",
                       "jianying", "action=add_text", "texts=hello|world", "--",
                       "jianying", "action=save_draft",
                       XDG_DATA_HOME=str(tmp_path / "share"), LOCALAPPDATA="")
    assert done.returncode == 0, done.stdout + done.stderr
    created, added, saved = results(done.stdout)
    assert created["success"] and added["success"] and saved["success"], done.stdout
    content = json.loads((drafts / "T" / "draft_content.json").read_text(encoding="utf-8"))
    assert "hello" in json.dumps(content, ensure_ascii=False)


# ---- the publishing tool, values and repeated names ----------------------------------

def test_the_publishing_tool_is_reachable(tmp_path):
    # A build folder of its own: the tool stores its copies beside its module's package.
    build = tmp_path / "build"
    (build / "aiskills").mkdir(parents=True)
    (module,) = (BUILD_PYTHON / "aiskills").glob("parcelgate.*")
    shutil.copy(module, build / "aiskills" / module.name)
    (tmp_path / "data").mkdir()
    source = tmp_path / "data" / "report.txt"
    source.write_text("twelve bytes")

    assert corvane_run(tmp_path, "--list", build=build).stdout.split() == ["parcelgate", "aiskills.parcelgate"]
    helped = corvane_run(tmp_path, "parcelgate", "--help", build=build).stdout.splitlines()
    assert "  file_path=string  (required)  File path to send (absolute or relative path)" in helped

    done = corvane_run(tmp_path, "parcelgate", f"file_path={source}", "description=the report", build=build)
    assert done.returncode == 0, done.stderr
    (record,) = results(done.stdout)
    assert (record["success"], record["name"], record["size"], record["description"]) == \
        (True, "report.txt", 12, "the report")
    assert Path(record["stored_path"]).read_text() == "twelve bytes"
    assert Path(record["stored_path"]).is_relative_to(build / "data" / "uploads")

    missing = corvane_run(tmp_path, "parcelgate", f"file_path={tmp_path / 'data' / 'gone.txt'}", build=build)
    assert missing.returncode == 1
    assert results(missing.stdout) == [
        {"success": False, "error": f"File does not exist: {tmp_path / 'data' / 'gone.txt'}"}]

    # The tool takes only what it declares, not the host's hidden parameters.
    hidden = corvane_run(tmp_path, "parcelgate", f"file_path={source}", "_agent_path=a", build=build)
    assert hidden.returncode == 2 and "has no parameter '_agent_path'" in hidden.stderr

    needs = corvane_run(tmp_path, "parcelgate", build=build)
    assert needs.returncode == 2
    assert needs.stderr.strip() == "corvane: skill 'parcelgate' needs file_path (string) " \
                                   "(see: corvane run parcelgate --help)"


@pytest.mark.parametrize("args, says", [
    (["process-list", "limit=abc"], "parameter limit must be an integer, not 'abc'"),
    (["process-list", "limit=1.5"], "parameter limit must be an integer, not '1.5'"),
    (["process-list", "limit=3", "limit=4"], "parameter limit is given twice"),
    (["process-list", "limit=3", "--", "process-list", "limit=4", "limit=4"], "parameter limit is given twice"),
])
def test_wrong_and_repeated_values_are_refused_in_our_words(tmp_path, args, says):
    done = corvane_run(tmp_path, *args)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.splitlines() == [f"corvane: {says}"]


# ---- a run ends only the browsers it launched -----------------------------------------

def test_a_run_leaves_the_browser_of_another_run_alone(tmp_path):
    if shutil.which("chromium") is None:
        pytest.skip("Debian's chromium is not installed")
    site = real_parts.Site({"/page": "<!doctype html><title>p</title><p id='here'>here</p>"})
    profiles = tmp_path / "profiles"
    extra = {"CORVANE_BROWSER_PROFILES_DIR": str(profiles)}
    first = subprocess.Popen(
        [*RUN, "stealth-browser-start", "headless=true", "--",
         "stealth-browser-navigate", f"url={site.url('/page')}", "--",
         "stealth-browser-wait", "selector=#nope", "timeout=8"],
        env=corvane_env(tmp_path, **extra), cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True)
    try:
        # The first run's browser is up and on its page before the second run starts.
        printed = ""
        while printed.count("\n}\n") < 2:  # each result ends in a "}" line of its own
            line = first.stdout.readline()
            assert line, "the first run ended early"
            printed += line
        started, navigated = results(printed)
        assert started["message"] == "Anti-detection browser started (Profile: default)", started
        assert navigated["success"], navigated
        launched = real_parts.processes_naming(profiles)
        assert launched

        second = corvane_run(tmp_path, "stealth-browser-start", "headless=true", **extra)
        assert second.returncode == 0, second.stderr
        (reused,) = results(second.stdout)
        assert reused["message"].startswith("Anti-detection browser reused (Profile: default, Port: ")

        rest, errors = first.communicate(timeout=60)
        (waited,) = results(rest)
        assert waited["error"] == "Wait timeout: #nope (8.0s)", errors
        # The first run closes its own browser at its end.
        assert real_parts.wait_until(lambda: not real_parts.processes_naming(profiles), 15)
    finally:
        if first.poll() is None:
            first.kill()
            first.communicate()
        real_parts.kill_browsers_under(profiles)
        site.close()


# ---- the build configuration of `./corvane run` and `./corvane test` -----------------

FAKE_CMAKE = """#!/bin/sh
# Records each configuration; a configuration leaves a cache behind, as cmake's does.
if [ "$1" = "--build" ]; then echo "ninja: no work to do."; exit 0; fi
echo "$*" >> "$CORVANE_FAKE_LOG"
while [ $# -gt 0 ]; do
  if [ "$1" = "-B" ]; then mkdir -p "$2"; touch "$2/CMakeCache.txt"; fi
  shift
done
"""


def test_run_and_test_keep_the_build_configuration_of_each_other(tmp_path):
    root = tmp_path / "root"
    (root / "host").mkdir(parents=True)
    shutil.copy(ROOT / "corvane", root / "corvane")
    (root / "host" / "corvane_run.py").write_text("print('ran')\n")
    tools = tmp_path / "tools"
    tools.mkdir()
    for name, body in (("cmake", FAKE_CMAKE), ("ctest", "#!/bin/sh\nexit 0\n")):
        (tools / name).write_text(body)
        (tools / name).chmod(0o755)
    log = tmp_path / "configured"
    env = python_env(PATH=f"{tools}{os.pathsep}{os.environ['PATH']}", CORVANE_FAKE_LOG=str(log),
                     CORVANE_PYTHON=sys.executable)

    def corvane(*args):
        done = subprocess.run([str(root / "corvane"), *args], env=env, capture_output=True, text=True,
                              timeout=120)
        assert done.returncode == 0, done.stderr
        return done

    assert corvane("run", "system-info").stdout == "ran\n"
    corvane("test")
    corvane("run", "system-info")
    build, asan = str(root / "build"), str(root / "build-asan")
    configured = [line.split() for line in log.read_text().splitlines()]
    tests_option = [([a for a in line if a.startswith("-DCORVANE_BUILD_TESTS")], line[line.index("-B") + 1])
                    for line in configured]
    assert tests_option == [
        (["-DCORVANE_BUILD_TESTS=OFF"], build),  # a first run: no tests to build
        (["-DCORVANE_BUILD_TESTS=ON"], build),
        (["-DCORVANE_BUILD_TESTS=ON"], asan),
        ([], build),  # a run after the tests keeps them on
    ]
