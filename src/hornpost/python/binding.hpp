#pragma once
// Shared by the binding files of chatbot.hornpost: the module's state, the native
// half of each adapter, the adapter's log, and the coroutines one receiver hands to
// another. The class itself is a subclass of the host's BaseChatBot made with
// define_class; its fields stay ordinary attributes that the host and tests may read
// and set.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "bridge/hostclass.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "chat/python/adapter.hpp"
#include "hornpost/inbound.hpp"
#include "hornpost/shared.hpp"
#include "net/http_server.hpp"
#include "net/io_thread.hpp"

namespace corvane::hornpost::binding {

struct State {
  py::module_ module;
  py::object chat_message;   // chatbot.base.ChatMessage
  py::object base_init;      // chatbot.base.BaseChatBot.__init__
  chat_py::TestHooks hooks;  // the clock and the waits, which tests may replace
  bridge::Keywords chat_message_keywords{"platform", "chat_id",  "user_id",  "username",
                                         "text",     "is_group", "reply_to", "raw_data"};
  py::str names_ack, names_process;  // coroutine names
};
using Module = bridge::ModuleState<State>;

// The wall clock, or the test's.
double now();
// An awaitable that waits `seconds` on the loop (asyncio.sleep, or the test's).
py::object sleep(double seconds);

// What an adapter keeps outside Python: the de-duplication map, its I/O thread and
// the webhook server while one listens. Reached from posted work only through a weak
// pointer, so it always goes with the GIL held.
struct AdapterCore : chat_py::AdapterNet {
  AdapterCore() : AdapterNet("hornpost-io") {}
  Inbound inbound;
};
std::shared_ptr<AdapterCore> native(py::handle self);

// The adapter's own logger (`self.logger`), one text per line.
using PyLog = chat_py::AdapterLog;

// Attributes read the way the adapter's operations read them.
using chat_py::json_of;
using chat_py::running;
using chat_py::text_of_value;
std::string api_base(py::handle self);
std::string access_token(py::handle self);

// Starts `coro` as a task of the running loop, kept in `_process_tasks` until it ends.
void start_task(py::handle self, py::object coro);

// Coroutines shared between the files (the methods of the same names wrap them).
bridge::Coro refresh_token(py::object self);
bridge::Coro ensure_token(py::object self);
bridge::Coro get_ws_endpoint(py::object self);  // answers a str
bridge::Coro send_ack(py::object self, Json url);
// `event_object` is the event as the caller had it (None: made from `event`); an
// event whose processing fails has `key` forgotten, so a redelivery gets through.
bridge::Coro process_event(py::object self, Json event, py::object event_object, std::string key);

// One frame of the long connection (or one given to _handle_ws_event): starts the
// acknowledgement and the processing it asks for; throws on a frame it cannot read.
void handle_frame(py::handle self, AdapterCore& core, const Json& frame);

// The class's operations, by part.
void add_lifecycle(bridge::ClassSpec& spec);
void add_open_api(bridge::ClassSpec& spec);
void add_receiver(bridge::ClassSpec& spec);
void add_events(bridge::ClassSpec& spec);
void add_webhook(bridge::ClassSpec& spec);

// Methods taking `self` and the named parameters (all required): `def` and `async def`.
inline bridge::Method method(const char* name, std::initializer_list<const char*> params, bridge::PlainBody body) {
  return bridge::plain_method(name, bridge::Signature::of(params), std::move(body));
}
inline bridge::Method coroutine(const char* name, std::initializer_list<const char*> params,
                                bridge::CoroutineBody body) {
  return bridge::coroutine_method(name, bridge::Signature::of(params), std::move(body));
}

}  // namespace corvane::hornpost::binding
