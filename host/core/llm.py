"""Chat messages as the host's model client takes them."""

from dataclasses import dataclass


@dataclass
class Message:
    role: str  # "system", "user", "assistant", "tool"
    content: str
