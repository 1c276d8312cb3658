#pragma once
// Shared by the binding files of agents.mindkeep: the module's state, reading the
// host's records by field name, text forms of values, and the agent's coroutines.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "bridge/logger.hpp"
#include "bridge/python.hpp"

namespace corvane::mindkeep::binding {

struct State {
  bridge::Logger logger;  // "corvane.agent.memory"
  py::object message;     // core.llm.Message
  py::module_ utils;      // core.utils: timestamp() is read at each use, as the host may swap it
};

State& state();

// A record's field by name: an item of a dict, else an attribute. The first raises
// (KeyError, AttributeError) when the field is missing; the second answers None.
py::object field(py::handle record, const char* name);
py::object field_or_none(py::handle record, const char* name);

// The interpreter's str() of a value as UTF-8; lone surrogates pass as they are.
std::string text_form(py::handle value);
// A text as UTF-8, str() of anything else, and none for None.
std::optional<std::string> text_unless_none(py::handle value);
// str(value) for a Python text, as the record's own text (str subclasses included).
bool is_text(py::handle value);

// The agent's memory store, or none when it has none (absent, None or false).
std::optional<py::object> memory_of(py::handle agent);

// Every item of a store's answer, in its order.
py::list items_of(py::handle answer);

// One map per entry holding the entry's own values of the fields named, in that order.
py::list records_of(const py::list& entries, std::initializer_list<const char*> names);

// value[:stop] / value[start:], the interpreter's own slicing.
py::object head(py::handle value, Py_ssize_t stop);
py::object tail(py::handle value, Py_ssize_t start);

// The agent's coroutine methods: (self, context, session_id), and recall_memory.
bridge::Coro process(bridge::Call call);
bridge::Coro save_conversation(bridge::Call call);
bridge::Coro get_context(bridge::Call call);
bridge::Coro save_progress(bridge::Call call);
bridge::Coro get_progress(bridge::Call call);
bridge::Coro search(bridge::Call call);
bridge::Coro summarize(bridge::Call call);
bridge::Coro record_error(bridge::Call call);
bridge::Coro save_preference(bridge::Call call);
bridge::Coro get_relevant(bridge::Call call);
bridge::Coro recall_memory(bridge::Call call);

}  // namespace corvane::mindkeep::binding
