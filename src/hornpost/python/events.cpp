// Hornpost: inbound message events. De-duplication by event id, and the processing
// task that turns one event into the host's ChatMessage and awaits the host's handler.

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "hornpost/python/binding.hpp"
#include "hornpost/event.hpp"

namespace corvane::hornpost::binding {
namespace {

using bridge::Coro;

py::object chat_message(py::handle self, const ChatFields& f, py::object event_object) {
  const State& s = Module::get();
  py::dict raw;
  raw["event"] = std::move(event_object);
  raw["msg_type"] = bridge::from_json(f.msg_type);
  return s.chat_message_keywords.call(s.chat_message, py::object(self.attr("platform_name")),
                                      bridge::from_json(f.chat_id), bridge::from_json(f.user_id),
                                      bridge::from_json(f.username), bridge::text(f.text), py::bool_(f.is_group),
                                      bridge::from_json(f.reply_to), raw);
}

Json app_id_of(py::handle self) { return json_of(self.attr("app_id")); }

Coro process_message_event(py::object self, py::object event) {
  Json value;
  try {
    value = bridge::to_json(event);
  } catch (const std::exception&) {
    PyLog(self).error("processing Feishu message event failed: " + bridge::current_error().text);
    co_return py::none();
  }
  co_await process_event(self, std::move(value), std::move(event), "");
  co_return py::none();
}

}  // namespace

Coro process_event(py::object self, Json event, py::object event_object, std::string key) {
  std::optional<std::string> failure;
  try {
    EventReading r = read_message_event(event, app_id_of(self));
    switch (r.kind) {
      case EventReading::Kind::deliver: {
        py::object raw_event = event_object.is_none() ? bridge::from_json(event) : event_object;
        py::object msg = chat_message(self, r.fields, std::move(raw_event));
        co_await self.attr("_handle_message")(std::move(msg));
        break;
      }
      case EventReading::Kind::other_type: PyLog(self).debug(r.detail); break;
      case EventReading::Kind::own_message: break;
      case EventReading::Kind::failed: failure = r.detail; break;
    }
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  if (failure) {
    PyLog(self).error("processing Feishu message event failed: " + *failure);
    // Not processed after all: a redelivery must get through.
    if (!key.empty()) native(self)->inbound.dedup().forget(key);
  }
  co_return py::none();
}

void add_events(bridge::ClassSpec& spec) {
  spec.methods.push_back(method("_is_duplicate", {"event_id"}, [](bridge::Call& c) -> py::object {
    return py::bool_(native(c.self)->inbound.dedup().is_duplicate(dedup_key(json_of(c.arg(0)))));
  }));
  spec.methods.push_back(method("_mark_processed", {"event_id"}, [](bridge::Call& c) -> py::object {
    const double marked = now();
    native(c.self)->inbound.dedup().mark(dedup_key(json_of(c.arg(0))), marked, now());
    return py::none();
  }));
  spec.methods.push_back(coroutine("_process_message_event", {"event"}, [](bridge::Call c) {
    return process_message_event(c.self, py::reinterpret_borrow<py::object>(c.arg(0)));
  }));
  spec.methods.push_back(method("_extract_post_text", {"post_content"}, [](bridge::Call& c) -> py::object {
    std::string text;
    try {
      text = extract_post_text(bridge::to_json(c.arg(0)));
    } catch (py::error_already_set& e) {
      if (!bridge::is_ordinary(e)) throw;
      text = std::string(kRichTextFallback);
    }
    return bridge::text(text);
  }));
}

}  // namespace corvane::hornpost::binding
