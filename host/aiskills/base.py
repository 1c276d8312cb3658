"""Skill model: the base class the host finds skills by, their parameters and results."""

from dataclasses import dataclass, field
from typing import Any, List, Optional


@dataclass
class SkillParameter:
    """One declared keyword of a skill; `type` is "string", "integer", "float",
    "boolean" or "object"."""

    name: str
    type: str
    description: str = ""
    # Declarations always say whether a parameter is required; when one forgets,
    # treating it as required keeps a missing argument from passing unnoticed.
    required: bool = True
    default: Any = None
    enum: Optional[List[str]] = None


@dataclass
class SkillResult:
    """What a skill answers; failures travel here instead of as exceptions."""

    success: bool
    message: str = ""
    error: Optional[str] = None
    # A map as a rule, but some skills hand back a decoded JSON reply of any shape.
    data: Any = field(default_factory=dict)
    files: List[str] = field(default_factory=list)
    output: str = ""


class Skill:
    """Base of every skill. The host reads the class attributes, builds the object
    without arguments and awaits `execute` with keywords plus `_agent_path`."""

    name: str = ""
    description: str = ""
    category: str = ""
    dangerous: bool = False
    parameters: List[SkillParameter] = []

    async def execute(self, **kwargs) -> SkillResult:
        raise NotImplementedError(f"skill {self.name!r} does not implement execute")
