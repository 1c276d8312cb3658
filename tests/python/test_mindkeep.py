"""agents.mindkeep as the host sees it: the memory agent over the stand-in memory store
(a JSON file, so a restart is a real restart) and a stand-in model that answers fixed
JSON, broken JSON, nothing or an error. The tests check the exact calls made on the
store, the exact prompt sent and what comes back in the request's working memory."""

import asyncio
import inspect
import json
import math
from datetime import datetime

import pytest

import core.utils
from agents import base
from agents.base import (AgentConfig, AgentContext, BaseAgent, MemoryConfig, MemoryEntry,
                         MemoryStore)
from agents.mindkeep import Mindkeep
from core.llm import Message
from host_calls import run

LOGGER = "corvane.agent.memory"
SESSION = "session-0123456789"

PROMPT = (
    "You are a memory summarization expert。Please summarize the following conversation "
    "history into concise knowledge points。\n"
    "\n"
    "Requirements:\n"
    "1. extract critical info: task objectives, execution steps, results, lessons learned\n"
    "2. mark important preferences and constraints\n"
    "3. record useful code snippets and commands\n"
    "4. Recognize errors and fix methods\n"
    "5. 【important】If the user explicitly requests to stop, cancel, or change the task, "
    "you must record it in user_intents\n"
    "6. Output in JSON format:\n"
    "{\n"
    '  "summary": "one-sentence summary",\n'
    '  "key_points": ["key points1", "key points2"],\n'
    '  "preferences": {"preferencedomain": "preferencevalue"},\n'
    '  "errors_learned": [{"error": "errordescription", "fix": "fixedmethod"}],\n'
    '  "useful_commands": ["Command1", "Command2"],\n'
    '  "user_intents": [{"intent": "user intent description", "context": "user\'s original '
    'words"}],\n'
    '  "importance": 0.8\n'
    "}")


class Recorder:
    """The memory store as the agent reaches it: every call is noted, then answered by
    the real store underneath, or by a fixed answer (a value, or an exception to raise)."""

    def __init__(self, store, **answers):
        self.store = store
        self.answers = answers
        self.calls = []

    def __getattr__(self, name):
        target = getattr(self.store, name)

        def call(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            if name in self.answers:
                answer = self.answers[name]
                if isinstance(answer, BaseException):
                    raise answer
                return answer
            return target(*args, **kwargs)
        return call

    def names(self):
        return [name for name, _, _ in self.calls]


class Model:
    """A model client that answers one fixed reply (text, a map, or an exception)."""

    def __init__(self, reply):
        self.reply = reply
        self.asked = []

    async def __call__(self, messages):
        self.asked.append(messages)
        await asyncio.sleep(0)  # a real client gives way while it waits
        if isinstance(self.reply, BaseException):
            raise self.reply
        return self.reply


@pytest.fixture
def store_path(tmp_path):
    return tmp_path / "memory" / "memory.json"


@pytest.fixture
def memory(store_path):
    return Recorder(MemoryStore(store_path))


def make_agent(memory, reply=None, max_session=100):
    return Mindkeep(memory=memory, llm=Model(reply) if reply is not None else None,
                    config=AgentConfig(MemoryConfig(max_session=max_session)))


def request(action=None, *, session=SESSION, **fields):
    metadata = fields.pop("metadata", {})
    if action is not None:
        metadata["memory_action"] = action
    return AgentContext(session_id=session, metadata=metadata, **fields)


def process(agent, context):
    returned = run(agent.process(context))
    assert returned is context
    return context


# --- the class -----------------------------------------------------------------------

def test_mindkeep_is_the_hosts_agent_with_its_names_and_prompt():
    assert issubclass(Mindkeep, BaseAgent) and Mindkeep.__module__ == "agents.mindkeep"
    assert Mindkeep.__qualname__ == "Mindkeep" and Mindkeep.__doc__
    assert Mindkeep.name == "mindkeep"
    assert Mindkeep.description == ("Professional agent responsible for memory management "
                                    "and knowledge retrieval")
    assert Mindkeep.SUMMARY_PROMPT == PROMPT
    agent = Mindkeep(memory=None, llm="client", extra=1)  # settings go to BaseAgent unchanged
    assert agent.settings == {"memory": None, "llm": "client", "extra": 1}
    assert agent.memory is None and agent.llm == "client"
    pending = agent.process(request("search"))
    assert asyncio.iscoroutine(pending)  # nothing runs before it is awaited
    pending.close()


def test_agent_without_a_store_changes_nothing(log):
    for memory in (None, False):
        agent = make_agent(memory, reply={"summary": "S"})
        for action in ("save_conversation", "get_context", "save_progress", "get_progress",
                       "search", "summarize", "record_error", "save_preference",
                       "get_relevant"):
            context = process(agent, request(action, user_message="hi",
                                             conversation_history=[{"role": "user",
                                                                    "content": "hi"}],
                                             metadata={"error": "E", "pref_key": "k",
                                                       "pref_value": "v"}))
            assert context.working_memory == {}, action
        assert run(agent.recall_memory(keyword="x")) == []
        assert agent.llm.asked == []
    assert log() == []


def test_a_default_store_lives_in_the_data_folder_and_survives_a_restart(tmp_path, monkeypatch):
    monkeypatch.setenv("CORVANE_DATA_DIR", str(tmp_path))
    history = [Message(role="user", content="remember me"), {"role": "assistant",
                                                              "content": "sure"}]
    process(Mindkeep(), request("save_conversation", conversation_history=history))
    assert (tmp_path / "memory" / "memory.json").is_file()
    later = process(Mindkeep(), request("get_context"))  # a new agent on a new store
    assert later.working_memory["conversation_context"] == [
        {"role": "user", "content": "remember me"}, {"role": "assistant", "content": "sure"}]


# --- dispatch ------------------------------------------------------------------------

@pytest.mark.parametrize("metadata", [{}, {"memory_action": "Search"},
                                      {"memory_action": "nothing"}, {"memory_action": 7}])
def test_unknown_actions_only_warn(memory, log, metadata):
    context = process(make_agent(memory), request(metadata=dict(metadata)))
    name = metadata.get("memory_action", "")
    assert log("WARNING") == [f"Unknown memory operation: {name}"]
    assert context.working_memory == {} and memory.calls == []


def test_a_failing_action_is_reported_in_working_memory(store_path, log):
    memory = Recorder(MemoryStore(store_path), get_conversation=OSError("disk gone"))
    context = request("get_context")
    context.working_memory["kept"] = 1
    process(make_agent(memory), context)
    assert context.working_memory == {"kept": 1, "memory_error": "disk gone"}
    assert log("ERROR") == ["memory agent processing failed: disk gone"]

    # A later request that succeeds leaves the old error where it is.
    memory.answers.clear()
    context.metadata["memory_action"] = "get_progress"
    process(make_agent(memory), context)
    assert context.working_memory["memory_error"] == "disk gone"
    assert context.working_memory["task_progress"] == []


def test_cancellation_and_unreadable_requests_reach_the_caller(store_path):
    memory = Recorder(MemoryStore(store_path), get_conversation=asyncio.CancelledError())
    with pytest.raises(asyncio.CancelledError):
        run(make_agent(memory).process(request("get_context")))
    broken = request("search")
    broken.metadata = None  # read before the guarded part
    with pytest.raises(AttributeError):
        run(make_agent(memory).process(broken))


# --- conversation ----------------------------------------------------------------------

def test_save_conversation_files_the_four_roles_then_prunes(memory, log):
    history = [{"role": "user", "content": "u"}, {"role": "function", "content": "f"},
               Message(role="assistant", content="a"), {"role": "tool", "content": "t"}]
    process(make_agent(memory, max_session=2), request("save_conversation",
                                                       conversation_history=history))
    assert memory.calls == [
        ("add_session", (), {"session_id": SESSION, "role": "user", "content": "u",
                             "key": "conv_user"}),
        ("add_session", (), {"session_id": SESSION, "role": "assistant", "content": "a",
                             "key": "conv_assistant"}),
        ("add_session", (), {"session_id": SESSION, "role": "tool", "content": "t",
                             "key": "conv_tool"}),
        ("prune_conversation", (SESSION, 2), {}),
    ]
    assert log("DEBUG") == [f"Conversation saved to session memory (session={SESSION})"]
    kept = MemoryStore(memory.store.path).get_conversation(SESSION)
    assert [(e.role, e.content) for e in kept] == [("assistant", "a"), ("tool", "t")]


def test_save_conversation_of_an_empty_history_still_prunes(memory):
    process(make_agent(memory, max_session=7), request("save_conversation"))
    assert memory.calls == [("prune_conversation", (SESSION, 7), {})]


def test_get_context_loads_the_stored_conversation(memory, log):
    for i in range(3):
        memory.store.add_session(session_id=SESSION, role="user", content=f"m{i}")
    context = process(make_agent(memory), request("get_context"))
    assert memory.calls == [("get_conversation", (SESSION,), {"limit": 50})]
    assert context.working_memory["conversation_context"] == [
        {"role": "user", "content": f"m{i}"} for i in range(3)]
    assert log("DEBUG") == ["loaded conversation context: 3 items/entries"]


# --- progress ----------------------------------------------------------------------------

def test_save_progress_files_items_as_text_and_the_status_with_working_memory(memory, log):
    context = request("save_progress", metadata={"progress_data": {"step": 3, "note": "ok"}})
    context.working_memory.update(task_status="deploying", files=["a.txt"])
    process(make_agent(memory), context)
    assert memory.calls == [
        ("add_working_memory", (), {"session_id": SESSION, "key": "step", "content": "3",
                                    "importance": 0.7}),
        ("add_working_memory", (), {"session_id": SESSION, "key": "note", "content": "ok",
                                    "importance": 0.7}),
        ("add_working_memory", (), {"session_id": SESSION, "key": "task_status",
                                    "content": "deploying", "importance": 0.7,
                                    "metadata": {"task_status": "deploying",
                                                 "files": ["a.txt"]}}),
    ]
    assert log("DEBUG") == [f"Work progress saved (session={SESSION})"]


@pytest.mark.parametrize("progress", [None, [("step", 1)], "step"])
def test_save_progress_without_a_progress_map_files_only_the_status(memory, progress):
    metadata = {} if progress is None else {"progress_data": progress}
    process(make_agent(memory), request("save_progress", metadata=metadata))
    assert memory.calls == [
        ("add_working_memory", (), {"session_id": SESSION, "key": "task_status",
                                    "content": "in progress", "importance": 0.7,
                                    "metadata": {}})]


class Opaque:
    def __str__(self):
        return "<opaque>"


def test_working_memory_of_any_objects_is_filed_as_json(memory):
    context = request("save_progress")
    working = context.working_memory
    working.update({"task_status": 3, "when": datetime(2025, 1, 15, 10, 30), "tags": {"a"},
                    "pair": (1, 2.5), "ratio": math.nan, "entry": MemoryEntry(content="x"),
                    "nested": {"deep": [Opaque(), None, True]}, 4: "number key"})
    working["itself"] = working
    process(make_agent(memory), context)
    assert "memory_error" not in working
    [(_, _, status)] = [c for c in memory.calls if c[2]["key"] == "task_status"]
    assert status["content"] == 3  # the status itself goes as it is
    metadata = status["metadata"]
    assert {k: v for k, v in metadata.items() if k != "itself"} == {
        "task_status": 3, "when": "2025-01-15 10:30:00", "tags": "{'a'}", "pair": [1, 2.5],
        "ratio": "nan", "entry": {"content": "x"}, "nested": {"deep": ["<opaque>", None, True]},
        "4": "number key"}
    assert isinstance(metadata["itself"], str)
    json.dumps(metadata, allow_nan=False)
    [stored] = MemoryStore(memory.store.path)._query_memories(session_id=SESSION, limit=5)
    assert stored.metadata == metadata


def test_get_progress_reads_the_sessions_working_memory(memory, log):
    memory.store.add_working_memory(session_id=SESSION, key="step", content="1",
                                    metadata={"a": 1})
    memory.store.add_working_memory(session_id="other", key="step", content="2")
    context = process(make_agent(memory), request("get_progress"))
    assert memory.calls == [("_query_memories", (), {"session_id": SESSION, "limit": 100})]
    assert context.working_memory["task_progress"] == [
        {"key": "step", "content": "1", "metadata": {"a": 1}}]
    assert log("DEBUG") == ["loadedwork progress: 1 items/entries"]


# --- search ------------------------------------------------------------------------------

@pytest.mark.parametrize("metadata, query, limit", [
    ({}, "find the theme", 10),
    ({"search_query": ""}, "", 10),
    ({"search_query": "theme", "search_limit": "3"}, "theme", "3"),
])
def test_search_reads_its_query_and_limit(store_path, metadata, query, limit):
    memory = Recorder(MemoryStore(store_path), search=[])
    context = process(make_agent(memory), request("search", user_message="find the theme",
                                                  metadata=metadata))
    assert memory.calls == [("search", (query,), {"session_id": SESSION, "limit": limit})]
    assert context.working_memory["search_results"] == []


def test_search_results_carry_six_fields_and_cut_long_contents(memory, log):
    memory.store.add_working_memory(session_id=SESSION, key="note", importance=0.9,
                                    content="theme " + "x" * 2494)
    memory.store.add_working_memory(session_id=SESSION, key="short", content="theme short")
    context = process(make_agent(memory), request("search", metadata={"search_query": "theme"}))
    long, short = context.working_memory["search_results"]
    assert list(long) == ["id", "key", "content", "summary", "importance", "created_at"]
    assert len(long["content"]) == 2000 and long["content"].startswith("theme x")
    assert (short["key"], short["content"]) == ("short", "theme short")
    assert log() == []


def test_search_result_without_a_field_is_an_error(store_path):
    memory = Recorder(MemoryStore(store_path), search=[{"id": 1, "key": "k"}])
    context = process(make_agent(memory), request("search", user_message="q"))
    assert "search_results" not in context.working_memory
    assert "content" in context.working_memory["memory_error"]


# --- summarize ---------------------------------------------------------------------------

def conversation(*pairs):
    return [MemoryEntry(role=role, content=content, **({"key": key} if key else {}))
            for role, content, key in pairs]


CHAT = conversation(("user", "deploy the site", None), ("assistant", "on it", None),
                    ("tool", "ok", None), ("assistant", "calling", "tool_call"),
                    ("assistant", "done", "reply"), ("user", "thanks", None))

TRANSCRIPT = "[user] deploy the site\n[assistant] on it\n[assistant] done\n[user] thanks"

DIGEST = {
    "summary": "Deployed the site.",
    "key_points": ["a", "b"],
    "preferences": {"lang": "en", "retries": 3},
    "errors_learned": [{"error": "E1", "fix": "F1"}, {"fix": "F2"}],
    "user_intents": [{"intent": "stop after deploy", "context": "then stop"}, "not a map",
                     {"intent": "", "context": "x"}, {"intent": "keep logs"}],
    "useful_commands": ["ignored"],
    "importance": 0.8,
}


def summarizing(store_path, recent, reply, stored=()):
    memory = Recorder(MemoryStore(store_path), get_recent_for_summary=recent,
                      _query_memories=list(stored))
    return memory, make_agent(memory, reply=reply)


def test_summarize_sends_the_transcript_and_files_the_digest(store_path, log):
    memory, agent = summarizing(store_path, CHAT, json.dumps(DIGEST))
    context = process(agent, request("summarize"))

    [messages] = agent.llm.asked
    assert messages == [Message(role="system", content=PROMPT),
                        Message(role="user", content="Please summarize the following "
                                                     "conversation:\n\n" + TRANSCRIPT)]
    assert memory.calls == [
        ("get_recent_for_summary", (SESSION,), {}),
        ("_query_memories", (), {"session_id": SESSION, "key": "conversation_summary",
                                 "limit": 1, "order_by": "created_at DESC"}),
        ("save_summary", (), {"session_id": SESSION, "summary": "Deployed the site."}),
        ("add_global", (), {"session_id": "global", "key": "user_pref",
                            "content": "lang: en", "importance": 0.7}),
        ("add_global", (), {"session_id": "global", "key": "user_pref",
                            "content": "retries: 3", "importance": 0.7}),
        ("record_error_pattern", (), {"error": "E1", "fix": "F1"}),
        ("record_error_pattern", (), {"error": "", "fix": "F2"}),
        ("add_global", (), {"session_id": "global", "key": "conversation_insight",
                            "content": "[session-] a; b", "summary": "a; b",
                            "importance": 0.6}),
        ("save_user_intent", (), {"session_id": SESSION, "intent": "stop after deploy",
                                  "context": "then stop", "importance": 0.9}),
        ("save_user_intent", (), {"session_id": SESSION, "intent": "keep logs",
                                  "context": "", "importance": 0.9}),
    ]
    assert context.working_memory == {"summary_result": "Deployed the site.\nkey points: a; b",
                                      "summarized_count": 6}
    assert log("INFO") == [f"Conversation incremental summary completed (session={SESSION}, "
                           "entries=6, short-term memory no longer cleared)"]
    # Filed for real: a new store on the same file finds the records.
    again = MemoryStore(memory.store.path)
    assert [e.content for e in again.get_preferences()] == ["lang: en", "retries: 3"]
    assert again._query_memories(session_id=SESSION, key="conversation_summary",
                                 limit=1)[0].content == "Deployed the site."


def test_user_lines_are_filtered_and_every_message_cut(store_path):
    recent = conversation(("user", "hello\n   \n  [ZOLT reminder\n world", None),
                          ("user", "[ZOLT only\n [ZOLT tags", None),
                          ("user", "u" * 600, None), ("assistant", "a" * 600, None),
                          ("assistant", None, None))
    memory, agent = summarizing(store_path, recent, {"summary": "S"})
    process(agent, request("summarize"))
    transcript = agent.llm.asked[0][1].content.split("\n\n", 1)[1]
    assert transcript.split("\n") == ["[user] hello  world", "[user] ", "[user] " + "u" * 500,
                                      "[assistant] " + "a" * 500, "[assistant] "]


@pytest.mark.parametrize("recent, message", [
    (CHAT[:4], "Conversation too short, no summarization needed"),
    (conversation(*[("tool", "t", None)] * 4, ("assistant", "c", "tool_call"),
                  ("user", "u", None)),
     "filtered conversation too short, no summarization needed"),
])
def test_short_conversations_are_not_summarized(store_path, log, recent, message):
    memory, agent = summarizing(store_path, recent, {"summary": "S"})
    context = process(agent, request("summarize"))
    assert log("DEBUG") == [message]
    assert memory.names() == ["get_recent_for_summary"] and agent.llm.asked == []
    assert context.working_memory == {}


@pytest.fixture
def now(monkeypatch):
    """The host's clock, as core.utils.timestamp() tells it."""
    clock = {"now": "2025-01-15T10:05:00"}
    monkeypatch.setattr(core.utils, "timestamp", lambda: clock["now"])
    return clock


@pytest.mark.parametrize("created_at, skipped", [
    ("2025-01-15T10:00:01", True),   # 4 min 59 s ago
    ("2025-01-15T10:00:00", False),  # exactly 5 min ago
    ("", False), ("no time at all", False), (None, False),
    ("2025-01-15T10:04:00+08:00", False),  # zoned against a naive clock: not comparable
])
def test_a_recent_summary_stops_a_second_run(store_path, log, now, created_at, skipped):
    stored = [MemoryEntry(key="conversation_summary", content="old", created_at=created_at)]
    memory, agent = summarizing(store_path, CHAT, {"summary": "S"}, stored)
    context = process(agent, request("summarize"))
    assert (agent.llm.asked == []) == skipped
    if skipped:
        assert log("DEBUG") == ["summary already exists within 5 minutes, skipping "
                                "duplicate summarization"]
        assert context.working_memory == {}
    else:
        assert context.working_memory["summary_result"] == "S"


def test_a_failing_clock_does_not_stop_the_run(store_path, monkeypatch):
    def broken():
        raise RuntimeError("no clock")
    monkeypatch.setattr(core.utils, "timestamp", broken)
    stored = [MemoryEntry(created_at="2025-01-15T10:00:00")]
    memory, agent = summarizing(store_path, CHAT, {"summary": "S"}, stored)
    assert process(agent, request("summarize")).working_memory["summary_result"] == "S"


def test_two_runs_in_a_row_ask_the_model_once(memory):
    memory.answers["get_recent_for_summary"] = CHAT
    agent = make_agent(memory, reply={"summary": "S"})
    process(agent, request("summarize"))
    process(agent, request("summarize"))  # finds the summary the first run stored
    assert len(agent.llm.asked) == 1


@pytest.mark.parametrize("reply", ["{not json", "", RuntimeError("model down"),
                                   {"error": "rate limited", "summary": "S"}])
def test_a_model_without_a_usable_answer_files_nothing(store_path, log, reply):
    memory, agent = summarizing(store_path, CHAT, reply)
    context = process(agent, request("summarize"))
    assert len(agent.llm.asked) == 1
    assert memory.names() == ["get_recent_for_summary", "_query_memories"]
    assert context.working_memory == {} and log() == []


def test_a_model_call_that_raises_is_reported(store_path, log):
    memory, agent = summarizing(store_path, CHAT, {"summary": "S"})

    async def failing(messages):
        raise ConnectionError("socket closed")
    agent._call_llm_json = failing
    context = process(agent, request("summarize"))
    assert context.working_memory == {"memory_error": "socket closed"}
    assert log("ERROR") == ["memory agent processing failed: socket closed"]


def test_no_model_client_means_no_summary(memory):
    memory.answers["get_recent_for_summary"] = CHAT
    context = process(make_agent(memory), request("summarize"))
    assert memory.calls == [] and context.working_memory == {}


@pytest.mark.parametrize("session, content", [("abc", "[abc] a; b"),
                                              ("会话-0123456789", "[会话-01234] a; b")])
def test_key_points_record_names_the_session(store_path, session, content):
    memory, agent = summarizing(store_path, CHAT, {"summary": "S", "key_points": ["a", "b"]})
    process(agent, request("summarize", session=session))
    [insight] = [kw for name, _, kw in memory.calls if kw.get("key") == "conversation_insight"]
    assert insight["content"] == content and insight["summary"] == "a; b"


def test_long_key_points_are_summarized_in_200_characters(store_path):
    points = ["p" * 150, "q" * 150]
    memory, agent = summarizing(store_path, CHAT, {"summary": "S", "key_points": points})
    context = process(agent, request("summarize"))
    [insight] = [kw for name, _, kw in memory.calls if kw.get("key") == "conversation_insight"]
    joined = "; ".join(points)
    assert insight["summary"] == joined[:200] and insight["content"].endswith(joined)
    assert context.working_memory["summary_result"] == "S\nkey points: " + joined


def test_a_digest_without_key_points_files_no_insight(store_path):
    memory, agent = summarizing(store_path, CHAT, {"key_points": []})
    context = process(agent, request("summarize"))
    assert memory.names() == ["get_recent_for_summary", "_query_memories", "save_summary"]
    assert memory.calls[-1][2] == {"session_id": SESSION, "summary": ""}
    assert context.working_memory == {"summary_result": "", "summarized_count": 6}


@pytest.mark.parametrize("reply, filed", [
    ({"summary": "S", "preferences": ["not", "a map"]}, ["save_summary"]),
    ({"summary": "S", "errors_learned": ["no map"]}, ["save_summary"]),
    ({"summary": "S", "key_points": ["a", 2]}, ["save_summary"]),
    ({"summary": None, "key_points": ["a"]}, ["save_summary", "add_global"]),
])
def test_a_digest_of_the_wrong_shape_ends_the_run(store_path, reply, filed):
    memory, agent = summarizing(store_path, CHAT, reply)
    context = process(agent, request("summarize"))
    assert memory.names()[2:] == filed  # what was filed before the fault stays filed
    assert "summary_result" not in context.working_memory
    assert context.working_memory["memory_error"]


# --- errors and preferences ---------------------------------------------------------------

@pytest.mark.parametrize("metadata, calls", [
    ({"error": "E", "fix": "F"},
     [("record_error_pattern", (), {"error": "E", "fix": "F", "session_id": SESSION})]),
    ({"error": "E"},
     [("record_error_pattern", (), {"error": "E", "fix": "", "session_id": SESSION})]),
    ({"error": "", "fix": "F"}, []),
    ({"fix": "F"}, []),
])
def test_record_error(memory, log, metadata, calls):
    process(make_agent(memory), request("record_error", metadata=metadata))
    assert memory.calls == calls and log() == []


@pytest.mark.parametrize("metadata, content, summary", [
    ({"pref_key": "theme", "pref_value": "dark"}, "theme: dark", "theme=dark"),
    # A value of 0, False or "" is a preference too.
    ({"pref_key": "volume", "pref_value": 0}, "volume: 0", "volume=0"),
    ({"pref_key": "sound", "pref_value": False}, "sound: False", "sound=False"),
    ({"pref_key": "signature", "pref_value": ""}, "signature: ", "signature="),
    ({"pref_key": "langs", "pref_value": ["en", "de"]}, "langs: ['en', 'de']",
     "langs=['en', 'de']"),
    ({"pref_key": "theme"}, None, None),
    ({"pref_key": "theme", "pref_value": None}, None, None),
    ({"pref_key": "", "pref_value": "dark"}, None, None),
    ({"pref_value": "dark"}, None, None),
])
def test_save_preference(memory, metadata, content, summary):
    process(make_agent(memory), request("save_preference", metadata=metadata))
    if content is None:
        assert memory.calls == []
    else:
        assert memory.calls == [("add_global", (), {"session_id": "global", "key": "user_pref",
                                                    "content": content, "summary": summary,
                                                    "importance": 0.7})]
        assert MemoryStore(memory.store.path).get_preferences()[0].content == content


# --- relevant memories -------------------------------------------------------------------

def relevant(store_path, related=(), lessons=(), preferences=(), working=None):
    memory = Recorder(MemoryStore(store_path), search=list(related),
                      get_error_patterns=list(lessons), get_preferences=list(preferences))
    context = request("get_relevant", user_message="how to deploy")
    context.working_memory.update(working or {})
    process(make_agent(memory), context)
    return memory, context.working_memory


def test_get_relevant_of_an_empty_store(store_path, log):
    memory, working = relevant(store_path, working={"memory_context_prompt": "earlier"})
    assert memory.calls == [("search", ("how to deploy",), {"session_id": "", "limit": 5}),
                            ("get_error_patterns", (), {"session_id": "global", "limit": 3}),
                            ("get_preferences", (), {"session_id": "global"})]
    assert working == {"memory_context_prompt": "earlier",
                       "relevant_memories": {"global": [], "error_patterns": [],
                                             "preferences": []}}
    assert list(working["relevant_memories"]) == ["global", "error_patterns", "preferences"]
    assert log() == []


def test_get_relevant_builds_the_memory_context_text(store_path):
    memory, working = relevant(
        store_path,
        related=[MemoryEntry(content="C1", key="k1", summary="S1", id=1),
                 MemoryEntry(content="C2", key="k2", summary="")],
        lessons=[MemoryEntry(content="E1")],
        preferences=[MemoryEntry(content=f"p{i}") for i in range(7)])
    assert working["relevant_memories"] == {
        "global": [{"content": "C1", "key": "k1", "summary": "S1"},
                   {"content": "C2", "key": "k2", "summary": ""}],
        "error_patterns": [{"content": "E1"}],
        "preferences": [{"content": f"p{i}"} for i in range(2, 7)],
    }
    assert working["memory_context_prompt"] == "\n".join(
        ["## user preferences"] + [f"- p{i}" for i in range(2, 7)] +
        ["", "## Historical errors (avoid repeating)", "- E1",
         "", "## Related experience", "- S1", "- C2"])


def test_memory_context_text_without_preferences_begins_with_a_line_feed(store_path):
    _, working = relevant(store_path, lessons=[MemoryEntry(content="E1")])
    assert working["memory_context_prompt"] == "\n## Historical errors (avoid repeating)\n- E1"


def test_get_relevant_over_the_real_store(memory):
    memory.store.add_global(key="user_pref", content="lang: en", summary="lang=en")
    memory.store.record_error_pattern(error="E1", fix="F1")
    memory.store.add_global(key="howto", content="deploy with make", summary="S1")
    context = process(make_agent(memory), request("get_relevant", user_message="deploy"))
    assert context.working_memory["memory_context_prompt"] == (
        "## user preferences\n- lang: en\n\n## Historical errors (avoid repeating)\n"
        "- E1 -> F1\n\n## Related experience\n- S1")


def test_a_preference_list_that_cannot_be_cut_is_an_error(store_path):
    memory = Recorder(MemoryStore(store_path), get_preferences=iter([]))
    context = process(make_agent(memory), request("get_relevant", user_message="q"))
    assert "relevant_memories" not in context.working_memory
    assert context.working_memory["memory_error"]


# --- recall ------------------------------------------------------------------------------

FOUND = [MemoryEntry(id=9, content="C", created_at="2025-01-20T08:00:00", key="k", summary="S",
                     importance=0.5)]
HYBRID = [MemoryEntry(content="H", created_at="t", key="h", summary="")]


def recall(store_path, by_time, by_meaning=(), **kwargs):
    memory = Recorder(MemoryStore(store_path), search_by_time_range=list(by_time),
                      search=list(by_meaning))
    found = run(make_agent(memory).recall_memory(**kwargs))
    return found, memory.calls


def time_range(start, keyword="", session="", limit=5):
    return ("search_by_time_range", (), {"session_id": session, "start_time": start,
                                         "keyword": keyword, "limit": limit})


def hybrid(keyword, session="", limit=5):
    return ("search", (), {"query": keyword, "session_id": session, "limit": limit,
                           "mode": "hybrid"})


@pytest.mark.parametrize("kwargs, by_time, calls, result", [
    ({}, FOUND, [], []),
    ({"time_point": "2025-01"}, FOUND, [time_range("2025-01-01 00:00:00")], FOUND),
    ({"time_point": "2025-1-5"}, FOUND, [time_range("2025-01-05 00:00:00")], FOUND),
    ({"time_point": "2025year3month"}, FOUND, [time_range("2025-03-01 00:00:00")], FOUND),
    ({"time_point": "2025-01-15 10:30"}, FOUND, [time_range("2025-01-15 00:00:00")], FOUND),
    ({"time_point": "2025-01"}, [], [time_range("2025-01-01 00:00:00")], []),
    ({"time_point": "last week"}, FOUND, [], []),
    ({"keyword": "deploy"}, FOUND, [time_range("", "deploy")], FOUND),
    ({"keyword": "deploy"}, [], [time_range("", "deploy"), hybrid("deploy")], HYBRID),
    ({"keyword": "deploy", "time_point": "soon", "session_id": "s1", "limit": 2}, [],
     [time_range("", "deploy", "s1", 2), hybrid("deploy", "s1", 2)], HYBRID),
    ({"keyword": "deploy", "time_point": "2025-02-28"}, FOUND,
     [time_range("2025-02-28 00:00:00", "deploy")], FOUND),
])
def test_recall_rules(store_path, kwargs, by_time, calls, result):
    found, made = recall(store_path, by_time, HYBRID, **kwargs)
    assert made == calls
    assert found == [{"content": e.content, "created_at": e.created_at, "key": e.key,
                      "summary": e.summary} for e in result]
    assert all(list(f) == ["content", "created_at", "key", "summary"] for f in found)


@pytest.mark.parametrize("time_point", ["2025-13", "2025-02-29", "2025year0month",
                                        "2025-04-31 10:00"])
def test_recall_refuses_dates_the_calendar_lacks(memory, time_point):
    agent = make_agent(memory)
    with pytest.raises(ValueError, match="invalid time_point"):
        run(agent.recall_memory(keyword="deploy", time_point=time_point))
    assert memory.calls == []  # nothing reaches the store


def test_recall_over_the_real_store_by_time_and_keyword(memory, monkeypatch):
    stamps = iter(["2024-12-31T23:59:59", "2025-01-02T09:00:00", "2025-01-03T09:00:00"])
    monkeypatch.setattr(base, "timestamp", lambda: next(stamps))
    for content in ("deploy old", "deploy new", "unrelated"):
        memory.store.add_global(key="note", content=content)
    agent = make_agent(memory)
    found = run(agent.recall_memory("deploy", "2025-01"))
    assert [f["content"] for f in found] == ["deploy new"]
    assert [f["content"] for f in run(agent.recall_memory(time_point="2025-01"))] == [
        "unrelated", "deploy new"]


def test_recall_takes_its_parameters_as_the_host_passes_them(store_path):
    agent = make_agent(Recorder(MemoryStore(store_path)))
    with pytest.raises(TypeError):
        agent.recall_memory(topic="x")
    with pytest.raises(TypeError):
        agent.recall_memory("a", "b", "c", 1, "extra")
    # A host that describes its tools to the model reads the signature.
    assert str(inspect.signature(agent.recall_memory)) == (
        "(keyword='', time_point='', session_id='', limit=5)")
    assert "recall" in Mindkeep.recall_memory.__doc__
