// The summarize action: the session's recent conversation, condensed by the model into
// a digest whose parts are filed in the store.

#include <vector>

#include "bridge/call.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "mindkeep/python/binding.hpp"
#include "mindkeep/lines.hpp"
#include "mindkeep/records.hpp"
#include "mindkeep/summary.hpp"
#include "mindkeep/texts.hpp"

namespace corvane::mindkeep::binding {
namespace {

summary::RecentMessage recent_message(py::handle entry) {
  py::object role = field_or_none(entry, "role");
  py::object content = field_or_none(entry, "content");
  py::object key = field_or_none(entry, "key");
  return {is_text(role) ? text_form(role) : std::string(), content.is_none() ? std::string() : text_form(content),
          key.is_none() ? std::string() : text_form(key)};
}

std::string transcript_of(const py::list& recent) {
  std::vector<summary::RecentMessage> messages;
  messages.reserve(recent.size());
  for (py::handle entry : recent) messages.push_back(recent_message(entry));
  const auto lines = summary::transcript_lines(messages);
  return lines.size() < summary::kFewestLines ? std::string() : join_lines(lines);
}

// Whether the session's newest stored summary is under five minutes old. Only the
// store query may fail the run; anything after it (an odd record, an unreadable time,
// a failing clock) means "no recent summary".
bool has_recent_summary(py::handle memory, py::handle session_id) {
  static const bridge::Keywords query{"session_id", "key", "limit", "order_by"};
  py::list stored = items_of(query.call(memory.attr("_query_memories"), session_id, py::str(texts::kSummaryKey), 1,
                                        py::str(texts::kNewestFirst)));
  if (stored.empty()) return false;
  return bridge::guard(
      [&] {
        py::object created_at = field_or_none(stored[0], "created_at");
        if (created_at.is_none() || !bridge::truthy(created_at) || !is_text(created_at)) return false;
        py::object now = state().utils.attr("timestamp")();
        if (!is_text(now)) return false;
        return summary::is_recent(bridge::utf8_of(created_at), bridge::utf8_of(now));
      },
      [](const bridge::ErrorInfo&) { return false; });
}

py::object get(py::handle reply, const char* key, py::object fallback) {
  return reply.attr("get")(key, std::move(fallback));
}

void file_digest(py::handle memory, py::handle session_id, py::handle reply, const py::object& summary_text,
                 std::optional<py::str>& points) {
  static const bridge::Keywords summary_kw{"session_id", "summary"};
  summary_kw.call(memory.attr("save_summary"), session_id, summary_text);

  static const bridge::Keywords preference_kw{"session_id", "key", "content", "importance"};
  py::object preferences = get(reply, "preferences", py::dict());
  for (py::handle item : items_of(preferences.attr("items")())) {
    py::object pair = py::reinterpret_borrow<py::object>(item);
    const std::string content = digest_preference(text_form(pair[py::int_(0)]), text_form(pair[py::int_(1)]));
    preference_kw.call(memory.attr("add_global"), py::str(texts::kGlobalSession), py::str(texts::kPreferenceKey),
                       bridge::text(content), importance::kPreference);
  }

  static const bridge::Keywords lesson_kw{"error", "fix"};
  for (py::handle item : items_of(get(reply, "errors_learned", py::list()))) {
    // No session: the store files lessons under its own default.
    lesson_kw.call(memory.attr("record_error_pattern"), get(item, "error", py::str("")), get(item, "fix", py::str("")));
  }

  py::object key_points = get(reply, "key_points", py::list());
  if (bridge::truthy(key_points)) {
    points = py::reinterpret_steal<py::str>(PyUnicode_Join(py::str("; ").ptr(), key_points.ptr()));
    if (!*points) throw py::error_already_set();
    const std::string joined = text_form(*points);
    static const bridge::Keywords insight_kw{"session_id", "key", "content", "summary", "importance"};
    insight_kw.call(memory.attr("add_global"), py::str(texts::kGlobalSession), py::str(texts::kInsightKey),
                    bridge::text(summary::insight_content(text_form(session_id), joined)),
                    bridge::text(summary::insight_summary(joined)), importance::kInsight);
  }

  py::object intents = get(reply, "user_intents", py::list());
  if (bridge::truthy(intents)) {
    static const bridge::Keywords intent_kw{"session_id", "intent", "context", "importance"};
    for (py::handle item : items_of(intents)) {
      if (!py::isinstance<py::dict>(item)) continue;
      py::object intent = get(item, "intent", py::str(""));
      if (!bridge::truthy(intent)) continue;
      intent_kw.call(memory.attr("save_user_intent"), session_id, intent, get(item, "context", py::str("")),
                     importance::kIntent);
    }
  }
}

// The summary, then the key points when there are any; a summary that is no text
// cannot take them.
py::object summary_result(const py::object& summary_text, const std::optional<py::str>& points) {
  if (!points) return summary_text;
  if (!is_text(summary_text)) return summary_text + py::str("\nkey points: ") + *points;
  return bridge::text(summary::result_text(text_form(summary_text), text_form(*points)));
}

}  // namespace

bridge::Coro summarize(bridge::Call call) {
  const auto memory = memory_of(call.self);
  py::object llm = py::getattr(call.self, "llm", py::none());
  if (!memory || llm.is_none() || !bridge::truthy(llm)) co_return py::none();
  py::object context = call.args[0], session_id = call.args[1];

  py::list recent = items_of(memory->attr("get_recent_for_summary")(session_id));
  if (recent.size() < summary::kFewestMessages) {
    state().logger.debug(texts::kConversationTooShort);
    co_return py::none();
  }
  const std::string transcript = transcript_of(recent);
  if (transcript.empty()) {
    state().logger.debug(texts::kTranscriptTooShort);
    co_return py::none();
  }
  if (has_recent_summary(*memory, session_id)) {
    state().logger.debug(texts::kSummaryIsRecent);
    co_return py::none();
  }

  static const bridge::Keywords message_kw{"role", "content"};
  py::list messages;
  messages.append(message_kw.call(state().message, py::str("system"), py::object(call.self.attr("SUMMARY_PROMPT"))));
  messages.append(message_kw.call(state().message, py::str("user"), bridge::text(texts::summary_request(transcript))));
  py::object reply = co_await call.self.attr("_call_llm_json")(std::move(messages));
  if (reply.contains("error")) co_return py::none();

  py::object summary_text = get(reply, "summary", py::str(""));
  std::optional<py::str> points;
  file_digest(*memory, session_id, reply, summary_text, points);

  py::object working = context.attr("working_memory");
  working[texts::kSummaryResultKey] = summary_result(summary_text, points);
  working[texts::kSummarizedCountKey] = py::int_(recent.size());
  state().logger.info(texts::summary_completed(text_form(session_id), recent.size()));
  co_return py::none();
}

}  // namespace corvane::mindkeep::binding
