// Lessons and preferences, the memories related to a request, and recall by keyword
// and point in time.

#include "bridge/call.hpp"
#include "bridge/convert.hpp"
#include "bridge/text.hpp"
#include "mindkeep/actions.hpp"
#include "mindkeep/python/binding.hpp"
#include "mindkeep/context_text.hpp"
#include "mindkeep/recall.hpp"
#include "mindkeep/records.hpp"
#include "mindkeep/texts.hpp"

namespace corvane::mindkeep::binding {
namespace {

py::object request_value(py::handle context, const char* key, py::object fallback) {
  return context.attr("metadata").attr("get")(key, std::move(fallback));
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

std::vector<std::string> contents_of(const py::list& records) {
  std::vector<std::string> out;
  for (py::handle record : records) out.push_back(text_form(record["content"]));
  return out;
}

}  // namespace

bridge::Coro record_error(bridge::Call call) {
  const auto memory = memory_of(call.self);
  if (!memory) co_return py::none();
  py::handle context = call.arg(0), session_id = call.arg(1);
  py::object error = request_value(context, texts::kErrorKey, py::str(""));
  py::object fix = request_value(context, texts::kFixKey, py::str(""));
  if (!files_error_pattern(view(text_unless_none(error)))) co_return py::none();
  static const bridge::Keywords kw{"error", "fix", "session_id"};
  kw.call(memory->attr("record_error_pattern"), error, fix, session_id);
  co_return py::none();
}

bridge::Coro save_preference(bridge::Call call) {
  const auto memory = memory_of(call.self);
  if (!memory) co_return py::none();
  py::handle context = call.arg(0);
  const auto name = text_unless_none(request_value(context, texts::kPreferenceNameKey, py::none()));
  const auto value = text_unless_none(request_value(context, texts::kPreferenceValueKey, py::none()));
  const auto record = requested_preference(view(name), view(value));
  if (!record) co_return py::none();
  static const bridge::Keywords kw{"session_id", "key", "content", "summary", "importance"};
  kw.call(memory->attr("add_global"), py::str(texts::kGlobalSession), py::str(texts::kPreferenceKey),
          bridge::text(record->content), bridge::text(record->summary), importance::kPreference);
  co_return py::none();
}

bridge::Coro get_relevant(bridge::Call call) {
  const auto memory = memory_of(call.self);
  if (!memory) co_return py::none();
  py::handle context = call.arg(0);
  py::object query = context.attr("user_message");
  py::str global(texts::kGlobalSession);
  py::list related =
      items_of(memory->attr("search")(query, py::arg("session_id") = "", py::arg("limit") = limits::kRelatedMemories));
  static const bridge::Keywords lessons_kw{"session_id", "limit"};
  py::list lessons = items_of(lessons_kw.call(memory->attr("get_error_patterns"), global, limits::kLessons));
  static const bridge::Keywords preferences_kw{"session_id"};
  py::object all_preferences = preferences_kw.call(memory->attr("get_preferences"), global);
  py::list preferences = items_of(tail(all_preferences, -static_cast<Py_ssize_t>(limits::kPreferencesShown)));

  py::list related_records = records_of(related, {"content", "key", "summary"});
  py::list lesson_records = records_of(lessons, {"content"});
  py::list preference_records = records_of(preferences, {"content"});
  py::dict found;
  found["global"] = related_records;
  found["error_patterns"] = lesson_records;
  found["preferences"] = preference_records;
  py::object working = context.attr("working_memory");
  working[texts::kRelevantMemoriesKey] = found;

  RelevantLines lines{contents_of(preference_records), contents_of(lesson_records), {}};
  for (py::handle record : related_records) {
    py::object summary = record["summary"];
    const bool has_summary = !summary.is_none() && bridge::truthy(summary);
    lines.experience.push_back(text_form(has_summary ? summary : py::object(record["content"])));
  }
  if (auto text = memory_context_text(lines)) working[texts::kMemoryContextKey] = bridge::text(*text);
  co_return py::none();
}

bridge::Coro recall_memory(bridge::Call call) {
  py::list found;
  const auto memory = memory_of(call.self);
  if (!memory) co_return found;
  py::handle keyword = call.arg(0), time_point = call.arg(1), session_id = call.arg(2), limit = call.arg(3);

  std::string start;
  if (bridge::truthy(time_point)) {
    if (!is_text(time_point)) {
      throw py::type_error("time_point must be text, not " + std::string(Py_TYPE(time_point.ptr())->tp_name));
    }
    auto read = recall::start_time_of(text_form(time_point));
    // A date the calendar lacks is refused here rather than handed to the store.
    if (!read.error.empty()) throw py::value_error(read.error);
    start = std::move(read.text);
  }
  const auto plan = recall::plan(!start.empty(), bridge::truthy(keyword));
  if (plan.search_time_range) {
    static const bridge::Keywords kw{"session_id", "start_time", "keyword", "limit"};
    found = records_of(
        items_of(kw.call(memory->attr("search_by_time_range"), session_id, bridge::text(start), keyword, limit)),
        {"content", "created_at", "key", "summary"});
    if (!found.empty()) co_return found;
  }
  if (plan.hybrid_if_none) {
    static const bridge::Keywords kw{"query", "session_id", "limit", "mode"};
    found =
        records_of(items_of(kw.call(memory->attr("search"), keyword, session_id, limit, py::str(texts::kHybridMode))),
                   {"content", "created_at", "key", "summary"});
  }
  co_return found;
}

}  // namespace corvane::mindkeep::binding
