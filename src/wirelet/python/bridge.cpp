// Wirelet: the HTTP bridge channel. Replies are posted to the bridge's "/send"; the
// bridge posts incoming messages to "/wechat/callback" in one of three layouts.

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "net/url.hpp"
#include "wirelet/python/binding.hpp"
#include "wirelet/channels.hpp"
#include "wirelet/outbound.hpp"
#include "wirelet/python/sending.hpp"

namespace corvane::wirelet::binding {
namespace {

using bridge::Call;
using bridge::Coro;
using bridge::Signature;

std::string callback_token(py::handle self) { return text_of_value(self.attr("_callback_token")); }

void bridge_listening(py::handle self, std::uint16_t port) {
  PyLog log(self);
  log.info("WeChat bridge callback server started: http://0.0.0.0:" + std::to_string(port) + "/wechat/callback");
  if (callback_token(self).empty()) {
    log.warning("WeChat bridge callback server has no callback_token: anyone who can reach port " +
                std::to_string(port) + " can post messages as any WeChat user");
  }
}

CallbackOutcome bridge_finish(Inbound& inbound, CallbackRead read, double now, chat::Log& log) {
  return inbound.on_bridge(std::move(read), now, log);
}

// A WeChat message as a bridge relays it, with the bridge's own members around it.
constexpr std::size_t kBridgeMaxBody = 256 * 1024;

const ServerSpec kBridgeServer{"/wechat/callback",
                               "/wechat/health",
                               "WeChat bridge callback server",
                               "Authorization",
                               "bridge callback processing failed: ",
                               500,
                               kBridgeMaxBody,
                               &callback_token,
                               &read_bridge,
                               &bridge_finish,
                               &bridge_listening};

Coro start_http_bridge(Call call) {
  py::object self = call.self;
  PyLog log(self);
  const std::string base = text_of_value(self.attr("token"));
  if (base.empty()) {
    log.warning(
        "HTTP bridge mode not configured with API address (token)\xe3\x80\x82"
        "Please set the WeChat bridge service address (e.g. http://127.0.0.1:3001)\xe3\x80\x82");
  } else {
    log.info("WeChat Bot (HTTP bridge mode) started: " + net::without_query(base));
  }
  co_await idle_with(self, start_task(self, self.attr("_bridge_callback_server")()));
  co_return py::none();
}

Coro bridge_callback_server(Call call) { co_return co_await serve_callbacks(call.self, kBridgeServer); }

Coro bridge_handle_callback(Call call) { co_return co_await answer_request(call.self, call.args[0], kBridgeServer); }

py::object parse_message(bridge::Call& call) {
  py::object self = call.self;
  PyLog log(self);
  AdapterCore& core = *native(self);
  std::optional<Message> m = core.inbound.parse_bridge(bridge::to_json(call.arg(0)), now(), log);
  if (!m) return py::none();
  return message_object(self, core, std::move(*m));
}

Coro send_http_bridge(Call call) {
  py::object self = call.self;
  py::object response = call.args[0];
  const std::string base = text_of_value(self.attr("token"));
  if (base.empty()) co_return false;
  const bool group = bridge::truthy(response.attr("metadata").attr("get")("is_group", false));
  const chat::Json body = bridge_body(json_of(response.attr("chat_id")), json_of(response.attr("user_id")),
                                      json_of(response.attr("text")), group);
  net::Headers headers;
  const std::string token = callback_token(self);
  if (!token.empty()) headers.push_back({"Authorization", "Bearer " + token});
  net::Request request = post_json(bridge_send_url(base), body, std::move(headers));

  std::string failure;
  try {
    Exchange reply(self, std::move(request));
    co_await reply.future();
    const ReplyOutcome out = read_bridge_reply(reply.status(), reply.body());
    if (out.kind == ReplyOutcome::Kind::accepted) co_return true;
    failure = (out.kind == ReplyOutcome::Kind::refused ? "HTTP bridge send failed: " : "HTTP bridge send Exception: ") +
              out.detail;
  } catch (const std::exception&) {
    failure = "HTTP bridge send Exception: " + bridge::current_error().text;
  }
  PyLog(self).error(failure);
  co_return false;
}

}  // namespace

void add_bridge(bridge::ClassSpec& spec) {
  spec.methods.push_back(bridge::coroutine_method("_start_http_bridge", Signature::of({}), &start_http_bridge));
  spec.methods.push_back(
      bridge::coroutine_method("_bridge_callback_server", Signature::of({}), &bridge_callback_server));
  spec.methods.push_back(
      bridge::coroutine_method("_handle_bridge_callback", Signature::of({"request"}), &bridge_handle_callback));
  spec.methods.push_back(bridge::plain_method("_parse_bridge_message", Signature::of({"data"}), parse_message));
  spec.methods.push_back(bridge::coroutine_method("_send_http_bridge", Signature::of({"response"}), &send_http_bridge));
}

}  // namespace corvane::wirelet::binding
