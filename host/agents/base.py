"""Agent base class, the request record it works on, and the memory store.

The memory store keeps entries in memory, in three layers: a session's conversation,
its working memory (progress, summaries, intents) and shared records, filed under the
session "global". Entries come back as `MemoryEntry`, readable both as `entry.content`
and `entry["content"]`.
"""

import inspect
import itertools
import json
import re
from dataclasses import dataclass, field
from datetime import datetime
from typing import Any, Dict, List

from core.utils import timestamp

GLOBAL_SESSION = "global"


class MemoryEntry(dict):
    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None


def _time(text):
    try:
        return datetime.fromisoformat(str(text))
    except ValueError:
        return None


class MemoryStore:
    def __init__(self):
        self._entries: List[MemoryEntry] = []
        self._ids = itertools.count(1)

    # --- writing ------------------------------------------------------------

    def _add(self, layer, session_id, key, content, *, role="", summary="",
             importance=0.5, metadata=None) -> MemoryEntry:
        entry = MemoryEntry(id=next(self._ids), layer=layer, session_id=session_id,
                            role=role, key=key, content=content, summary=summary,
                            importance=importance, metadata=dict(metadata or {}),
                            created_at=timestamp())
        self._entries.append(entry)
        return entry

    def add_session(self, session_id, role, content, key=""):
        self._add("conversation", session_id, key, content, role=role)

    def prune_conversation(self, session_id, keep):
        """Keep only the newest `keep` conversation entries of the session."""
        conversation = self._select("conversation", session_id)
        drop = {e["id"] for e in conversation[:max(0, len(conversation) - int(keep))]}
        self._entries = [e for e in self._entries if e["id"] not in drop]

    def add_working_memory(self, session_id, key, content, importance=0.5, metadata=None):
        self._add("working", session_id, key, content, importance=importance,
                  metadata=metadata)

    def add_global(self, session_id=GLOBAL_SESSION, key="", content="", summary="",
                   importance=0.5):
        self._add("global", session_id, key, content, summary=summary,
                  importance=importance)

    def record_error_pattern(self, error, fix="", session_id=GLOBAL_SESSION):
        content = f"{error} -> {fix}" if fix else str(error)
        self._add("global", session_id, "error_pattern", content, importance=0.8,
                  metadata={"error": error, "fix": fix})

    def save_summary(self, session_id, summary):
        self._add("working", session_id, "conversation_summary", summary, importance=0.8)

    def save_user_intent(self, session_id, intent, context="", importance=0.9):
        self._add("working", session_id, "user_intent", intent, importance=importance,
                  metadata={"context": context})

    # --- reading ------------------------------------------------------------

    def _select(self, layer=None, session_id="", key=None):
        return [MemoryEntry(e) for e in self._entries
                if (layer is None or e["layer"] == layer)
                and (not session_id or e["session_id"] == session_id)
                and (key is None or e["key"] == key)]

    def get_conversation(self, session_id, limit=50):
        return self._select("conversation", session_id)[-limit:] if limit else []

    def get_recent_for_summary(self, session_id, limit=50):
        return self.get_conversation(session_id, limit)

    def _query_memories(self, session_id, limit=10, key=None, order_by=None):
        found = [e for e in self._select(None, session_id, key) if e["layer"] != "conversation"]
        if order_by == "created_at DESC":
            found.reverse()  # entries are kept in the order they were made
        return found[:limit]

    def get_error_patterns(self, session_id=GLOBAL_SESSION, limit=5):
        return list(reversed(self._select("global", session_id, "error_pattern")))[:limit]

    def get_preferences(self, session_id=GLOBAL_SESSION):
        return self._select("global", session_id, "user_pref")

    @staticmethod
    def _words(text):
        return [w for w in re.split(r"\s+", str(text).lower()) if w]

    def _matches(self, entry, words):
        haystack = f"{entry['key']} {entry['content']} {entry['summary']}".lower()
        return sum(1 for w in words if w in haystack)

    def search(self, query="", session_id="", limit=10, mode="keyword"):
        """Entries holding any word of the query, best matches first. Every mode
        matches words here; there is no semantic index behind "hybrid"."""
        words = self._words(query)
        if not words:
            return []
        scored = [(self._matches(e, words), e) for e in self._select(None, session_id)]
        scored = [(n, e) for n, e in scored if n]
        scored.sort(key=lambda pair: (-pair[0], -float(pair[1]["importance"] or 0),
                                      -pair[1]["id"]))
        return [e for _, e in scored[:limit]]

    def search_by_time_range(self, session_id="", start_time="", keyword="", limit=10):
        start = _time(start_time) if start_time else None
        words = self._words(keyword)
        found = []
        for e in reversed(self._select(None, session_id)):  # newest first
            if start_time:
                made = _time(e["created_at"])
                if start is None or made is None:
                    if str(e["created_at"]) < str(start_time):
                        continue
                elif made < start:
                    continue
            if words and not self._matches(e, words):
                continue
            found.append(e)
        return found[:limit]


@dataclass
class MemoryConfig:
    max_session: int = 100  # conversation entries a session keeps


@dataclass
class AgentConfig:
    memory: MemoryConfig = field(default_factory=MemoryConfig)


@dataclass
class AgentContext:
    user_message: str = ""
    session_id: str = ""
    metadata: Dict[str, Any] = field(default_factory=dict)
    working_memory: Dict[str, Any] = field(default_factory=dict)
    conversation_history: List[Any] = field(default_factory=list)


def _json_reply(reply):
    if isinstance(reply, dict):
        return reply
    text = str(reply).strip()
    fenced = re.match(r"^```(?:json)?\s*(.*?)\s*```$", text, re.S)
    if fenced:
        text = fenced.group(1)
    try:
        value = json.loads(text)
    except ValueError as e:
        return {"error": f"model reply is not JSON: {e}"}
    return value if isinstance(value, dict) else {"error": "model reply is not a JSON object"}


class BaseAgent:
    """Settings: `memory` (a store; a fresh MemoryStore when not given, none for an
    agent without memory), `llm` (a function or coroutine function taking the list
    of Message and answering text or a map, or an object with such a `chat`),
    `config` (an AgentConfig)."""

    name = "base"
    description = ""

    def __init__(self, **settings):
        self.settings = settings
        self.memory = settings["memory"] if "memory" in settings else MemoryStore()
        self.llm = settings.get("llm")
        self.config = settings.get("config") or AgentConfig()

    async def process(self, context: AgentContext) -> AgentContext:
        raise NotImplementedError(f"agent {self.name!r} does not implement process")

    async def _call_llm_json(self, messages) -> dict:
        """The model's reply as a map; {"error": ...} when there is no usable reply."""
        if not self.llm:
            return {"error": "no model client"}
        ask = self.llm if callable(self.llm) else self.llm.chat
        reply = ask(messages)
        if inspect.isawaitable(reply):
            reply = await reply
        return _json_reply(reply)
