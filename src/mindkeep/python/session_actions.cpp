// Conversation and task progress of one session, and searching the store.

#include "bridge/call.hpp"
#include "bridge/text.hpp"
#include "mindkeep/actions.hpp"
#include "mindkeep/python/binding.hpp"
#include "mindkeep/python/json_values.hpp"
#include "mindkeep/records.hpp"
#include "mindkeep/texts.hpp"

namespace corvane::mindkeep::binding {
bridge::Coro save_conversation(bridge::Call call) {
  const auto memory = memory_of(call.self);
  if (!memory) co_return py::none();
  py::handle context = call.arg(0), session_id = call.arg(1);
  static const bridge::Keywords add{"session_id", "role", "content", "key"};
  py::object add_session = memory->attr("add_session");
  for (py::handle message : items_of(context.attr("conversation_history"))) {
    py::object role = field(message, "role");
    if (!is_text(role)) continue;
    const std::string role_text = text_form(role);
    if (!is_conversation_role(role_text)) continue;
    add.call(add_session, session_id, role, field(message, "content"), bridge::text(conversation_key(role_text)));
  }
  py::object keep = call.self.attr("config").attr("memory").attr("max_session");
  memory->attr("prune_conversation")(session_id, keep);
  state().logger.debug(texts::conversation_saved(text_form(session_id)));
  co_return py::none();
}

bridge::Coro get_context(bridge::Call call) {
  const auto memory = memory_of(call.self);
  if (!memory) co_return py::none();
  py::handle context = call.arg(0), session_id = call.arg(1);
  py::list entries =
      items_of(memory->attr("get_conversation")(session_id, py::arg("limit") = limits::kConversationEntries));
  context.attr("working_memory")[texts::kConversationContextKey] = records_of(entries, {"role", "content"});
  state().logger.debug(texts::context_loaded(entries.size()));
  co_return py::none();
}

bridge::Coro save_progress(bridge::Call call) {
  const auto memory = memory_of(call.self);
  if (!memory) co_return py::none();
  py::handle context = call.arg(0), session_id = call.arg(1);
  py::object add = memory->attr("add_working_memory");
  static const bridge::Keywords item_kw{"session_id", "key", "content", "importance"};
  py::object progress = context.attr("metadata").attr("get")(texts::kProgressDataKey, py::dict());
  if (py::isinstance<py::dict>(progress)) {
    py::list items = py::reinterpret_steal<py::list>(PyDict_Items(progress.ptr()));
    if (!items) throw py::error_already_set();
    for (py::handle item : items) {
      py::handle value = PyTuple_GET_ITEM(item.ptr(), 1);
      py::object content = is_text(value) ? py::reinterpret_borrow<py::object>(value)
                                          : py::object(bridge::str_of(value));
      item_kw.call(add, session_id, py::handle(PyTuple_GET_ITEM(item.ptr(), 0)), content, importance::kProgress);
    }
  }
  py::object working = context.attr("working_memory");
  py::object status = working.attr("get")(texts::kTaskStatusKey, texts::kDefaultTaskStatus);
  // The whole working memory goes along, reduced to JSON values so that a store that
  // serialises its records never fails on what other steps left there.
  static const bridge::Keywords status_kw{"session_id", "key", "content", "metadata", "importance"};
  status_kw.call(add, session_id, texts::kTaskStatusKey, status, json_values(working), importance::kProgress);
  state().logger.debug(texts::progress_saved(text_form(session_id)));
  co_return py::none();
}

bridge::Coro get_progress(bridge::Call call) {
  const auto memory = memory_of(call.self);
  if (!memory) co_return py::none();
  py::handle context = call.arg(0), session_id = call.arg(1);
  static const bridge::Keywords query{"session_id", "limit"};
  py::list entries = items_of(query.call(memory->attr("_query_memories"), session_id, limits::kProgressEntries));
  context.attr("working_memory")[texts::kTaskProgressKey] = records_of(entries, {"key", "content", "metadata"});
  state().logger.debug(texts::progress_loaded(entries.size()));
  co_return py::none();
}

bridge::Coro search(bridge::Call call) {
  const auto memory = memory_of(call.self);
  if (!memory) co_return py::none();
  py::handle context = call.arg(0), session_id = call.arg(1);
  py::object metadata = context.attr("metadata");
  py::object user_message = context.attr("user_message");
  py::object query = metadata.attr("get")(texts::kSearchQueryKey, user_message);
  py::object limit = metadata.attr("get")(texts::kSearchLimitKey, limits::kSearchResults);
  py::list results =
      items_of(memory->attr("search")(query, py::arg("session_id") = session_id, py::arg("limit") = limit));
  py::list found;
  for (py::handle result : results) {
    py::dict entry;
    entry["id"] = field(result, "id");
    entry["key"] = field(result, "key");
    entry["content"] = head(field(result, "content"), limits::kSearchContentChars);
    entry["summary"] = field(result, "summary");
    entry["importance"] = field(result, "importance");
    entry["created_at"] = field(result, "created_at");
    found.append(entry);
  }
  context.attr("working_memory")[texts::kSearchResultsKey] = found;
  co_return py::none();
}

}  // namespace corvane::mindkeep::binding
