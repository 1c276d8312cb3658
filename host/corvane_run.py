"""Runs one skill the way the host does: import every built module by its dotted
name, find the skill by its command name, await `execute` and print the result.

    corvane_run.py [--build-python DIR] [--module NAME ...] SKILL [name=value ...]
    corvane_run.py [--build-python DIR] [--module NAME ...] --list

Values are converted by the skill's declared parameter types. The result is printed
on stdout as JSON; exit status 0 when it succeeded, 1 when not, 2 for a usage error.
Skills joined by "--" run in one process, each skill class as one object (as the host
keeps it), so a later step sees what an earlier one left in the skill.
"""

import asyncio
import dataclasses
import importlib
import importlib.machinery
import json
import logging
import os
import sys
import traceback
from pathlib import Path

HOST_DIR = Path(__file__).resolve().parent
DEFAULT_BUILD_PYTHON = HOST_DIR.parent / "build" / "python"

USAGE = ("usage: corvane run SKILL [name=value ...] [-- SKILL [name=value ...] ...]\n"
         "       corvane run SKILL --help | --list")

# What the host calls at shutdown, where a loaded module offers it: browsers left open
# by a run would otherwise outlive it.
SHUTDOWN_CALLS = [("aiskills.veilor", "close_stealth_browser_async")]

# A tool that is no Skill (the file-publishing tool) declares its parameters as a
# JSON-schema object; its types read as the declared ones.
_SCHEMA_TYPES = {"string": "string", "integer": "integer", "number": "float",
                 "boolean": "boolean", "object": "object", "array": "object"}

_TRUE = {"true", "1", "yes"}
_FALSE = {"false", "0", "no"}


class UsageError(Exception):
    pass


def built_module_names(build_dir: Path) -> list:
    """<package>.<module> for every extension module under build_dir/<package>/."""
    suffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)
    names = []
    if not build_dir.is_dir():
        return names
    for path in sorted(build_dir.glob("*/*")):
        if path.is_file() and path.name.endswith(suffixes):
            names.append(f"{path.parent.name}.{path.name.split('.')[0]}")
    return names


def is_schema_tool(value) -> bool:
    """A tool class outside the Skill hierarchy: a command name, a JSON-schema object of
    parameters and an execute coroutine."""
    parameters = getattr(value, "parameters", None)
    return (isinstance(value, type) and isinstance(getattr(value, "name", None), str)
            and isinstance(parameters, dict) and parameters.get("type") == "object"
            and callable(getattr(value, "execute", None)))


def load_skills(module_names, err=sys.stderr) -> list:
    """Skill classes (and schema-declared tools) of the modules, in import order; a
    module that fails to import is reported and skipped."""
    from aiskills.base import Skill

    found = []
    for name in module_names:
        try:
            module = importlib.import_module(name)
        except Exception as e:
            print(f"corvane: cannot import {name}: {type(e).__name__}: {e}", file=err)
            continue
        for value in vars(module).values():
            if not isinstance(value, type) or value in found or value is Skill:
                continue
            if issubclass(value, Skill) or (is_schema_tool(value) and value.__module__ == name):
                found.append(value)
    return found


def convert(value: str, kind: str):
    if kind == "integer":
        try:
            return int(value)
        except ValueError:
            raise ValueError(f"must be an integer, not {value!r}") from None
    if kind == "float":
        try:
            return float(value)
        except ValueError:
            raise ValueError(f"must be a number, not {value!r}") from None
    if kind == "boolean":
        word = value.strip().lower()
        if word in _TRUE:
            return True
        if word in _FALSE:
            return False
        raise ValueError(f"must be a boolean (true/false, 1/0, yes/no), not {value!r}")
    if kind == "object":
        try:
            return json.loads(value)
        except ValueError as e:
            raise ValueError(f"must be JSON, not {value!r} ({e})") from None
    return value


def declared_parameters(skill_cls) -> list:
    from aiskills.base import SkillParameter

    declared = getattr(skill_cls, "parameters", None) or []
    if not isinstance(declared, dict):
        return list(declared)
    required = set(declared.get("required") or [])
    params = []
    for name, prop in (declared.get("properties") or {}).items():
        prop = prop if isinstance(prop, dict) else {}
        params.append(SkillParameter(
            name, _SCHEMA_TYPES.get(prop.get("type"), "string"), prop.get("description", ""),
            required=name in required, default=prop.get("default"), enum=prop.get("enum")))
    return params


def takes_agent_path(skill_cls) -> bool:
    """Skills take the host's `_agent_path`; a schema-declared tool takes only what it
    declares."""
    return not is_schema_tool(skill_cls)


def parse_params(skill_cls, args) -> dict:
    declared = {p.name: p for p in declared_parameters(skill_cls)}
    params = {}
    for arg in args:
        name, sep, value = arg.partition("=")
        if not sep or not name:
            raise UsageError(f"expected name=value, got {arg!r}")
        # Names starting with "_" are the host's own (such as _agent_path), which a
        # schema-declared tool does not take.
        if name not in declared and not (name.startswith("_") and takes_agent_path(skill_cls)):
            known = ", ".join(declared) or "none"
            raise UsageError(f"skill {skill_cls.name!r} has no parameter {name!r} "
                             f"(its parameters: {known}; see: corvane run {skill_cls.name} --help)")
        if name in params:
            raise UsageError(f"parameter {name} is given twice")
        kind = declared[name].type if name in declared else "string"
        try:
            params[name] = convert(value, kind)
        except ValueError as e:
            raise UsageError(f"parameter {name} {e}") from None
    missing = [p for p in declared.values() if p.required and p.name not in params]
    if missing:
        names = ", ".join(f"{p.name} ({p.type})" for p in missing)
        raise UsageError(f"skill {skill_cls.name!r} needs {names} "
                         f"(see: corvane run {skill_cls.name} --help)")
    return params


def describe_skill(skill_cls, out) -> None:
    print(f"{skill_cls.name}: {skill_cls.description}", file=out)
    category = getattr(skill_cls, "category", None)
    notes = ([f"category {category}"] if category else []) + [f"module {skill_cls.__module__}"]
    if getattr(skill_cls, "dangerous", False):
        notes.append("dangerous")
    print("  " + ", ".join(notes), file=out)
    params = declared_parameters(skill_cls)
    if not params:
        print("  no parameters", file=out)
        return
    print("parameters:", file=out)
    for p in params:
        if p.required:
            note = "required"
        elif p.default is None:
            note = "optional"
        else:
            note = f"default {json.dumps(p.default, ensure_ascii=False)}"
        if getattr(p, "enum", None):
            note += ", one of " + ", ".join(str(v) for v in p.enum)
        print(f"  {p.name}={p.type}  ({note})  {p.description}", file=out)


def result_json(result) -> str:
    if dataclasses.is_dataclass(result) and not isinstance(result, type):
        try:
            value = dataclasses.asdict(result)
        except Exception:  # a field value that cannot be copied: print it as text
            value = {f.name: getattr(result, f.name) for f in dataclasses.fields(result)}
    else:
        value = result
    return json.dumps(value, indent=2, ensure_ascii=False, default=str)


def list_skills(skills, out) -> None:
    rows = sorted((str(c.name), str(getattr(c, "category", "")), c.__module__) for c in skills)
    width_name = max((len(r[0]) for r in rows), default=0)
    width_category = max((len(r[1]) for r in rows), default=0)
    for name, category, module in rows:
        print(f"{name:<{width_name}}  {category:<{width_category}}  {module}", file=out)


def parse_argv(argv):
    options = {"build": None, "modules": [], "list": False, "help": False}
    rest = list(argv)
    while rest and rest[0].startswith("--") and rest[0] != "--":
        flag = rest.pop(0)
        if flag == "--list":
            options["list"] = True
        elif flag in ("--help", "-h"):
            options["help"] = True
        elif flag in ("--build-python", "--module"):
            if not rest:
                raise UsageError(f"{flag} needs a value")
            value = rest.pop(0)
            if flag == "--module":
                options["modules"].append(value)
            else:
                options["build"] = value
        else:
            raise UsageError(f"unknown option {flag}")
    return options, rest


def split_runs(rest):
    """SKILL args... [-- SKILL args...]: the skills to run, in order."""
    runs, current = [], []
    for arg in rest:
        if arg == "--":
            runs.append(current)
            current = []
        else:
            current.append(arg)
    runs.append(current)
    if any(not run for run in runs):
        raise UsageError("no skill named" if len(runs) == 1 else "empty skill between '--'")
    return runs


def _setup_path(build_dir: Path) -> None:
    # Both folders hold parts of the same namespace packages (aiskills, core, ...).
    for folder in (str(HOST_DIR), str(build_dir)):
        if folder not in sys.path:
            sys.path.insert(0, folder)


def find_skill(skills, command, err):
    matches = [c for c in skills if c.name == command]
    if not matches:
        names = sorted({str(c.name) for c in skills})
        raise UsageError(f"unknown skill {command!r}\navailable skills: "
                         + (", ".join(names) if names else "(none)"))
    if len(matches) > 1:
        print(f"corvane: {len(matches)} skills are named {command!r}; using the one of "
              f"{matches[0].__module__}", file=err)
    return matches[0]


def succeeded(result) -> bool:
    if isinstance(result, dict):  # a schema-declared tool answers a plain map
        return result.get("success") is True
    return getattr(result, "success", False) is True


def let_adopted_browsers_go(module) -> None:
    """The shutdown call ends every browser in the pool, also one this run only attached
    to: a browser that another run (or a person) started and still uses. Such a browser
    leaves the pool without being ended; only those this process launched are closed."""
    browsers = getattr(module, "_browsers", None)
    if not isinstance(browsers, dict):
        return
    for browser in list(browsers.values()):
        driver = getattr(browser, "_browser", None)
        pid = getattr(driver, "pid", None)
        if isinstance(pid, int) and pid < 0:  # attached to, not launched
            browser._browser = None


# Run before the module's shutdown call, where that module is loaded.
BEFORE_SHUTDOWN = {"aiskills.veilor": let_adopted_browsers_go}


async def shutdown(err) -> None:
    for module_name, function in SHUTDOWN_CALLS:
        module = sys.modules.get(module_name)
        call = getattr(module, function, None) if module else None
        if call is None:
            continue
        try:
            if module_name in BEFORE_SHUTDOWN:
                BEFORE_SHUTDOWN[module_name](module)
            await call()
        except Exception as e:
            print(f"corvane: {module_name}.{function}() failed: {type(e).__name__}: {e}", file=err)


def main(argv=None, out=None, err=None) -> int:
    out = out or sys.stdout
    err = err or sys.stderr
    try:
        options, rest = parse_argv(sys.argv[1:] if argv is None else argv)
        if options["help"] and not rest:
            print(USAGE, file=out)
            return 0
        if not options["list"] and not rest:
            raise UsageError("no skill named")
    except UsageError as e:
        print(f"corvane: {e}\n{USAGE}", file=err)
        return 2

    build_dir = Path(options["build"] or os.environ.get("CORVANE_BUILD_PYTHON")
                     or DEFAULT_BUILD_PYTHON)
    _setup_path(build_dir)
    skills = load_skills(built_module_names(build_dir) + options["modules"], err)

    if options["list"]:
        list_skills(skills, out)
        return 0

    agent_path = os.environ.get("CORVANE_AGENT_PATH") or "cli"
    try:
        runs = []
        for run in split_runs(rest):
            skill_cls = find_skill(skills, run[0], err)
            if "--help" in run[1:] or "-h" in run[1:] or options["help"]:
                describe_skill(skill_cls, out)
                return 0
            params = parse_params(skill_cls, run[1:])
            if takes_agent_path(skill_cls):
                params.setdefault("_agent_path", agent_path)
            runs.append((skill_cls, params))
    except UsageError as e:
        print(f"corvane: {e}", file=err)
        return 2

    async def run_all():
        status = 0
        instances = {}  # one object per skill class, as the host keeps them
        try:
            for skill_cls, params in runs:
                try:
                    if skill_cls not in instances:
                        instances[skill_cls] = skill_cls()
                    result = await instances[skill_cls].execute(**params)
                except Exception as e:
                    # The host would see this too: skills are meant to answer failures.
                    print(f"corvane: skill {skill_cls.name!r} raised "
                          f"{type(e).__name__}: {e}", file=err)
                    if os.environ.get("CORVANE_TRACEBACK"):
                        traceback.print_exc(file=err)
                    status = 1
                    continue
                print(result_json(result), file=out, flush=True)
                if not succeeded(result):
                    status = 1
        finally:
            await shutdown(err)
        return status

    try:
        return asyncio.run(run_all())
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    level = os.environ.get("CORVANE_LOG_LEVEL", "WARNING").upper()
    logging.basicConfig(stream=sys.stderr, level=getattr(logging, level, logging.WARNING),
                        format="%(levelname)s %(name)s: %(message)s")
    # Results carry any text; never fail on printing it.
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    sys.exit(main())
