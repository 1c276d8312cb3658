"""Agent base class, the request record it works on, and the memory store.

The memory store keeps its entries in one JSON file, <data>/memory/memory.json unless
another path is given, in three layers: a session's conversation, its working memory
(progress, summaries, intents) and shared records, filed under the session "global".
Every call reads the file afresh and every write replaces it whole, so a second store on
the same file (or a new one after a restart) sees what the first wrote. Values are
written as strict JSON: a value JSON cannot hold makes the write fail and leaves the file
as it was. Entries come back as `MemoryEntry`, readable as `entry.content` and
`entry["content"]`.
"""

import inspect
import json
import re
import threading
from dataclasses import dataclass, field
from datetime import datetime
from pathlib import Path
from typing import Any, Dict, List

from core.agent_storage import write_json_atomic
from core.utils import data_dir, timestamp

GLOBAL_SESSION = "global"

# Stores share files, and callers may sit on several threads: read-modify-write cycles
# are serialised here.
_lock = threading.RLock()

# The orderings _query_memories understands; no other text reaches the query.
_ORDERS = {None: False, "created_at ASC": False, "created_at DESC": True}


class MemoryEntry(dict):
    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None


def _time(text, what):
    try:
        return datetime.fromisoformat(str(text))
    except ValueError:
        raise ValueError(f"{what} is no ISO 8601 date-time: {text!r}") from None


class MemoryStore:
    def __init__(self, path=None):
        self.path = Path(path) if path is not None else data_dir() / "memory" / "memory.json"

    # --- the file -----------------------------------------------------------------

    def _load(self) -> dict:
        try:
            text = self.path.read_text(encoding="utf-8")
        except FileNotFoundError:
            return {"next_id": 1, "entries": []}
        stored = json.loads(text)
        if not isinstance(stored, dict) or not isinstance(stored.get("entries"), list):
            raise ValueError(f"{self.path}: not a memory store file")
        return stored

    def _save(self, stored: dict) -> None:
        json.dumps(stored, allow_nan=False)  # refuse what JSON cannot hold before writing
        write_json_atomic(self.path, stored)

    def _entries(self) -> List[MemoryEntry]:
        return [MemoryEntry(e) for e in self._load()["entries"]]

    # --- writing ------------------------------------------------------------------

    def _add(self, layer, session_id, key, content, *, role="", summary="",
             importance=0.5, metadata=None) -> None:
        with _lock:
            stored = self._load()
            entry = dict(id=stored["next_id"], layer=layer, session_id=session_id, role=role,
                         key=key, content=content, summary=summary, importance=importance,
                         metadata=dict(metadata or {}), created_at=timestamp())
            stored["next_id"] += 1
            stored["entries"].append(entry)
            self._save(stored)

    def add_session(self, session_id, role, content, key=""):
        self._add("conversation", session_id, key, content, role=role)

    def prune_conversation(self, session_id, keep):
        """Keep only the newest `keep` conversation entries of the session."""
        with _lock:
            stored = self._load()
            mine = [e["id"] for e in stored["entries"]
                    if e["layer"] == "conversation" and e["session_id"] == session_id]
            drop = set(mine[:max(0, len(mine) - int(keep))])
            if drop:
                stored["entries"] = [e for e in stored["entries"] if e["id"] not in drop]
                self._save(stored)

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

    # --- reading ------------------------------------------------------------------

    def _select(self, layer=None, session_id="", key=None):
        return [e for e in self._entries()
                if (layer is None or e["layer"] == layer)
                and (not session_id or e["session_id"] == session_id)
                and (key is None or e["key"] == key)]

    def get_conversation(self, session_id, limit=50):
        return self._select("conversation", session_id)[-limit:] if limit else []

    def get_recent_for_summary(self, session_id, limit=50):
        return self.get_conversation(session_id, limit)

    def _query_memories(self, session_id, limit=10, key=None, order_by=None):
        if order_by not in _ORDERS:
            raise ValueError(f"unknown ordering: {order_by!r}")
        found = [e for e in self._select(None, session_id, key) if e["layer"] != "conversation"]
        if _ORDERS[order_by]:
            found.sort(key=lambda e: (e["created_at"], e["id"]), reverse=True)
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
        """Entries holding a word of the keyword (any entry for none), made at or after
        start_time when one is given, newest first."""
        start = _time(start_time, "start_time") if start_time else None
        words = self._words(keyword)
        found = []
        for e in reversed(self._select(None, session_id)):
            if start is not None and _time(e["created_at"], "created_at") < start:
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
    """Settings: `memory` (a store; a MemoryStore on the data folder when not given,
    none for an agent without memory), `llm` (a function or coroutine function taking
    the list of Message and answering text or a map, or an object with such a `chat`),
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
        """The model's reply as a map; {"error": ...} when there is no usable reply,
        the model's own failure included."""
        if not self.llm:
            return {"error": "no model client"}
        ask = self.llm if callable(self.llm) else self.llm.chat
        try:
            reply = ask(messages)
            if inspect.isawaitable(reply):
                reply = await reply
        except Exception as e:
            return {"error": f"model call failed: {e}"}
        return _json_reply(reply)
