// agents.mindkeep: the memory agent. `Mindkeep` is a subclass of the host's BaseAgent,
// made at import; its coroutines are C++ (the binding files beside this one) over the
// plain core (records, transcript, recall rules, texts).

#include "bridge/module_state.hpp"
#include "bridge/text.hpp"
#include "bridge/hostclass.hpp"
#include "mindkeep/actions.hpp"
#include "mindkeep/python/binding.hpp"
#include "mindkeep/texts.hpp"

namespace corvane::mindkeep::binding {
namespace {

using bridge::Param;
using bridge::Signature;

// The first lines give the interpreter the signature (inspect.signature reads it), for
// hosts that describe a tool to the model from its signature.
constexpr const char* kRecallDoc =
    "recall_memory(self, keyword='', time_point='', session_id='', limit=5)\n"
    "--\n"
    "\n"
    "Tool method for the model, invoked with a recall tag: proactive recall of memories by\n"
    "keywords and time points, over the global memory as well.\n"
    "\n"
    "Args:\n"
    "    keyword: search words, matched by words and by meaning\n"
    "    time_point: a point in time from which on memories are wanted, such as 2025-01 or\n"
    "        2025-01-15\n"
    "    session_id: the session to search; empty searches across all sessions\n"
    "    limit: the most results to return\n"
    "\n"
    "Returns:\n"
    "    a list of memories, each with content, created_at, key and summary";

bridge::CoroutineBody body_of(Action action) {
  switch (action) {
    case Action::save_conversation: return &save_conversation;
    case Action::get_context: return &get_context;
    case Action::save_progress: return &save_progress;
    case Action::get_progress: return &get_progress;
    case Action::search: return &search;
    case Action::summarize: return &summarize;
    case Action::record_error: return &record_error;
    case Action::save_preference: return &save_preference;
    case Action::get_relevant: return &get_relevant;
  }
  return nullptr;
}

bridge::ClassSpec mindkeep_class(py::object base_agent) {
  bridge::ClassSpec spec;
  spec.name = "Mindkeep";
  spec.doc =
      "Memory agent: files conversations, progress, lessons and preferences, "
      "summarises conversations and recalls memories.";
  spec.bases = {std::move(base_agent)};
  spec.attributes = {{"name", bridge::text(texts::kAgentName)},
                     {"description", bridge::text(texts::kAgentDescription)},
                     {"SUMMARY_PROMPT", bridge::text(texts::kSummaryPrompt)}};
  spec.methods.push_back(bridge::coroutine_method("process", Signature::of({"context"}), &process));
  for (const auto& entry : kActions) {
    spec.methods.push_back(bridge::coroutine_method(std::string(entry.method), Signature::of({"context", "session_id"}),
                                                    body_of(entry.action)));
  }
  Signature recall{{Param::with_default("keyword", py::str("")), Param::with_default("time_point", py::str("")),
                    Param::with_default("session_id", py::str("")),
                    Param::with_default("limit", py::int_(limits::kRecallResults))}};
  spec.methods.push_back(bridge::coroutine_method("recall_memory", std::move(recall), &recall_memory, kRecallDoc));
  return spec;
}

}  // namespace

State& state() { return bridge::ModuleState<State>::get(); }

}  // namespace corvane::mindkeep::binding

PYBIND11_MODULE(mindkeep, m) {
  using namespace corvane;
  using namespace corvane::mindkeep::binding;
  m.doc() =
      "The memory agent: conversations, progress, lessons and preferences in the host's "
      "memory store, conversation summaries and recall.";
  py::object base_agent = py::module_::import("agents.base").attr("BaseAgent");
  bridge::ModuleState<State>::create(bridge::Logger::get(std::string(mindkeep::texts::kLoggerName)),
                                     py::module_::import("core.llm").attr("Message"),
                                     py::module_::import("core.utils"));
  bridge::define_class(m, mindkeep_class(std::move(base_agent)));
}
