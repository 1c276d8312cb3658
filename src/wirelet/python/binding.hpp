#pragma once
// Shared by the binding files of chatbot.wirelet: the module's state, the native half
// of each adapter, its log, and the helpers the parts use. The class is a subclass of
// the host's BaseChatBot made with define_class; its fields stay ordinary attributes
// that the host and tests may read and set.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "bridge/coro.hpp"
#include "bridge/hostclass.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "chat/python/adapter.hpp"
#include "chat/log.hpp"
#include "net/http_server.hpp"
#include "net/io_thread.hpp"
#include "wirelet/inbound.hpp"

namespace corvane::wirelet::binding {

struct State {
  py::module_ module;
  py::object chat_message;   // chatbot.base.ChatMessage
  py::object chat_response;  // chatbot.base.ChatResponse
  py::object base_init;      // chatbot.base.BaseChatBot.__init__
  chat_py::TestHooks hooks;  // the clock and the waits, which tests may replace
  bridge::Keywords message_keywords{"platform", "chat_id",  "user_id",  "username",
                                    "text",     "is_group", "reply_to", "raw_data"};
  // WxPusher messages leave reply_to to the record's default.
  bridge::Keywords message_keywords_no_reply{"platform", "chat_id",  "user_id", "username",
                                             "text",     "is_group", "raw_data"};
  bridge::Keywords response_keywords{"chat_id", "user_id", "text", "parse_mode", "reply_to", "metadata"};
};
using Module = bridge::ModuleState<State>;

double now();
py::object sleep(double seconds);

// What an adapter keeps outside Python: the de-duplication map, its I/O thread and
// the callback server while one listens. Reached from posted work only through a weak
// pointer, so it always goes with the GIL held.
struct AdapterCore : chat_py::AdapterNet {
  AdapterCore() : AdapterNet("wirelet-io") {}
  Inbound inbound;
};
std::shared_ptr<AdapterCore> native(py::handle self);

using PyLog = chat_py::AdapterLog;
using chat_py::json_of;
using chat_py::running;
using chat_py::text_of_value;
bool mode_is(py::handle self, std::string_view mode);
// A header of a web request object (`request.headers`), names matched without regard
// to case.
std::optional<std::string> header_of(py::handle request, std::string_view name);

// Starts `coro` as a task of the running loop, kept in `_tasks` until it ends.
py::object start_task(py::handle self, py::object coro);

// The host's ChatMessage of an accepted message; a failure forgets its id.
py::object message_object(py::handle self, AdapterCore& core, const Message& message);
// Hands an accepted message to the host in a task of its own; a handling that fails
// forgets the message's id, so a redelivery gets through.
void deliver(py::handle self, AdapterCore& core, Message message);

// The class's operations, by part.
void add_lifecycle(bridge::ClassSpec& spec);
void add_wxpusher(bridge::ClassSpec& spec);
void add_bridge(bridge::ClassSpec& spec);
void add_webhook(bridge::ClassSpec& spec);
void add_inbound(bridge::ClassSpec& spec);

// Coroutines and plain operations one part calls in another.
bridge::Coro send_markdown(bridge::Call call);
py::object health_reply(py::handle self);

// The callback server of a channel: POST `callback_path` read on the I/O thread
// (`read`: the header's secret first, then the body) and answered on the host's loop
// (`finish`), GET `health_path` answered by the health reply.
struct ServerSpec {
  const char* callback_path;
  const char* health_path;
  const char* name;                        // for the failure line: "Wxpusher callback server", ...
  const char* header;                      // the request header the reader checks
  const char* failure;                     // the error line's prefix when a callback fails
  int failure_code;                        // and the reply's "code" then
  std::size_t max_body;                    // the largest callback body the platform sends, with room to spare
  std::string (*secret)(py::handle self);  // what `header` is checked against
  CallbackRead (*read)(std::string_view body, std::optional<std::string_view> header, std::string_view secret);
  CallbackOutcome (*finish)(Inbound& inbound, CallbackRead read, double now, chat::Log& log);
  void (*listening)(py::handle self, std::uint16_t port);  // logs the started line
};
// Listens, then idles until the run flag clears and closes the server however it
// ends. A port it cannot listen on is logged and ends it at once. The secret is the
// one set when the server starts.
bridge::Coro serve_callbacks(py::object self, const ServerSpec& spec);
// The handler as the web server would call it: a request whose text() gives the
// body and whose headers carry the checked one; answers the reply as a dict.
bridge::Coro answer_request(py::object self, py::object request, const ServerSpec& spec);

// Idles in 1 s steps while the run flag is set and `server` (a task, or None) runs:
// a callback server that ended early could not start, and neither can its channel.
bridge::Coro idle_with(py::object self, py::object server);

}  // namespace corvane::wirelet::binding
