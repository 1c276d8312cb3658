// Wirelet: start, stop, the send dispatch, markdown sending and the health reply.
// start() opens the session, runs the channel of the instance and returns once the
// run flag has cleared, or at once when the channel cannot start.

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "net/python/exchange.hpp"
#include "net/python/handles.hpp"
#include "wirelet/python/binding.hpp"
#include "wirelet/channels.hpp"
#include "wirelet/outbound.hpp"
#include "wirelet/python/sending.hpp"

namespace corvane::wirelet::binding {
namespace {

using bridge::Call;
using bridge::Coro;
using bridge::Signature;

Coro idle(py::object self) {
  while (running(self)) co_await sleep(1);
  co_return py::none();
}

Coro start(Call call) {
  py::object self = call.self;
  PyLog log(self);
  if (!bridge::truthy(Module::get().module.attr("HAS_AIOHTTP"))) {
    log.error("WeChat Bot requires the aiohttp package: pip install aiohttp");
    co_return py::none();
  }
  net::ClientOptions options;
  options.timeout = std::chrono::seconds(10);
  py::object session = net_py::session_object(net::HttpClient::create(native(self)->ensure_io(), options));
  self.attr("_session") = session;
  self.attr("_running") = py::bool_(true);

  if (mode_is(self, kWxPusher)) {
    co_await self.attr("_start_wxpusher")();
  } else if (mode_is(self, kHttpBridge)) {
    co_await self.attr("_start_http_bridge")();
  } else {
    if (mode_is(self, kWeworkWebhook))
      log.info("Enterprise WeChat Webhook mode started (push only)");
    else
      log.warning("Unknown mode: " + text_of_value(self.attr("_mode")));
    co_await idle(self);
  }
  // A channel that returned with the run flag still set could not start: it leaves
  // neither its session open nor the flag set (unless a later start owns them now).
  if (running(self) && py::object(self.attr("_session")).is(session)) {
    self.attr("_running") = py::bool_(false);
    co_await session.attr("close")();
  }
  co_return py::none();
}

Coro stop(Call call) {
  py::object self = call.self;
  self.attr("_running") = py::bool_(false);
  // The listening port is free again once stop() returns, so a new start() can bind it.
  native(self)->close_server();
  py::object session = self.attr("_session");
  if (!session.is_none()) co_await session.attr("close")();
  PyLog(self).info("WeChat Bot stopped");
  co_return py::none();
}

Coro send_message(Call call) {
  py::object self = call.self;
  py::object response = call.args[0];
  if (self.attr("_session").is_none()) co_return false;
  const char* method = mode_is(self, kWxPusher)        ? "_send_wxpusher"
                       : mode_is(self, kHttpBridge)    ? "_send_http_bridge"
                       : mode_is(self, kWeworkWebhook) ? "_send_wework_webhook"
                                                       : nullptr;
  if (method == nullptr) {
    PyLog(self).error("Unsupported send mode: " + text_of_value(self.attr("_mode")));
    co_return false;
  }
  std::string failure;
  try {
    py::object sent = co_await self.attr(method)(response);
    co_return bridge::truthy(sent);
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  PyLog(self).error("WeChat send message Exception: " + failure);
  co_return false;
}

Coro wxpusher_markdown(py::object self, py::object response) {
  std::string failure;
  try {
    const Json body = wxpusher_markdown_body(json_of(self.attr("app_id")), response_text(response),
                                             json_of(response.attr("user_id")));
    Exchange reply(self, post_json(text_of_value(self.attr("WXPUSHER_SEND_URL")), body));
    co_await reply.future();
    const ReplyOutcome out = read_wxpusher_reply(reply.body());
    if (out.kind == ReplyOutcome::Kind::failed) throw std::runtime_error(out.detail);
    co_return out.kind == ReplyOutcome::Kind::accepted;
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  PyLog(self).error("Wxpusher markdown send failed: " + failure);
  co_return false;
}

}  // namespace

Coro send_markdown(Call call) {
  py::object self = call.self;
  py::object response = call.args[0];
  if (mode_is(self, kWxPusher)) co_return co_await wxpusher_markdown(self, response);
  std::string failure;
  try {
    const State& s = Module::get();
    py::object copy = s.response_keywords.call(s.chat_response, py::object(response.attr("chat_id")),
                                               py::object(response.attr("user_id")), py::object(response.attr("text")),
                                               py::str("markdown"), py::object(response.attr("reply_to")),
                                               py::object(response.attr("metadata")));
    py::object sent = co_await self.attr("send_message")(copy);
    co_return bridge::truthy(sent);
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  PyLog(self).error("WeChat send message Exception: " + failure);
  co_return false;
}

py::object health_reply(py::handle self) {
  py::dict out;
  out["status"] = "ok";
  out["mode"] = self.attr("_mode");
  out["running"] = py::bool_(running(self));
  return out;
}

void add_lifecycle(bridge::ClassSpec& spec) {
  spec.methods.push_back(bridge::coroutine_method("start", Signature::of({}), &start));
  spec.methods.push_back(bridge::coroutine_method("stop", Signature::of({}), &stop));
  spec.methods.push_back(bridge::coroutine_method("send_message", Signature::of({"response"}), &send_message));
}

}  // namespace corvane::wirelet::binding
