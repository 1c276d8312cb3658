"""Loads every built module as the host does and lists the skills it finds."""

import importlib
import os
import pathlib

from aiskills.base import Skill


def build_python_dir():
    return pathlib.Path(os.environ.get(
        "CORVANE_BUILD_PYTHON",
        pathlib.Path(__file__).resolve().parents[2] / "build" / "python"))


def module_names():
    root = build_python_dir()
    names = []
    for path in sorted(root.glob("*/*.so")):
        names.append(f"{path.parent.name}.{path.name.split('.')[0]}")
    return names


def skill_classes():
    """(module name, class) for every Skill subclass defined in a built module."""
    found = []
    for name in module_names():
        module = importlib.import_module(name)
        for value in vars(module).values():
            if (isinstance(value, type) and issubclass(value, Skill) and value is not Skill
                    and value.__module__ == name):
                found.append((name, value))
    return found
