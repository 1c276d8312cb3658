// Wirelet: the WxPusher channel. Replies go out through the service's send-message
// API; with a callback secret, users' messages come in as signed callbacks on
// "/wxpusher/callback".

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "wirelet/python/binding.hpp"
#include "wirelet/outbound.hpp"
#include "wirelet/python/sending.hpp"

namespace corvane::wirelet::binding {
namespace {

using bridge::Call;
using bridge::Coro;
using bridge::Signature;

void wx_listening(py::handle self, std::uint16_t port) {
  PyLog(self).info("Wxpusher callback server started: 0.0.0.0:" + std::to_string(port));
}

std::string wx_secret(py::handle self) { return text_of_value(self.attr("app_secret")); }

CallbackOutcome wx_finish(Inbound& inbound, CallbackRead read, double now, chat::Log& log) {
  return inbound.on_wxpusher(std::move(read), now, log);
}

// A user's message relayed by the service: a line of text in a small JSON object.
constexpr std::size_t kWxMaxBody = 64 * 1024;

const ServerSpec kWxServer{"/wxpusher/callback",
                           "/wxpusher/health",
                           "Wxpusher callback server",
                           "signature",
                           "Wxpusher callback processing failed: ",
                           -1,
                           kWxMaxBody,
                           &wx_secret,
                           &read_wxpusher,
                           &wx_finish,
                           &wx_listening};

Coro start_wxpusher(Call call) {
  py::object self = call.self;
  PyLog log(self);
  if (!bridge::truthy(self.attr("app_id"))) {
    log.error("Wxpusher mode requires configuration of app_id (apptoken)");
    co_return py::none();
  }
  log.info("WeChat Bot (Wxpusher mode) started - Apptoken: ...");
  py::object server = py::none();
  if (bridge::truthy(self.attr("app_secret"))) {
    server = start_task(self, self.attr("_wxpusher_callback_server")());
  } else {
    log.warning(
        "Wxpusher mode not configured with app_secret, cannot receive user messages\xe3\x80\x82"
        "For bidirectional communication, please configure callback address in Wxpusher admin panel\xe3\x80\x82");
  }
  co_await idle_with(self, std::move(server));
  co_return py::none();
}

Coro wx_callback_server(Call call) { co_return co_await serve_callbacks(call.self, kWxServer); }

Coro wx_handle_callback(Call call) { co_return co_await answer_request(call.self, call.args[0], kWxServer); }

Coro send_wxpusher(Call call) {
  py::object self = call.self;
  py::object response = call.args[0];
  py::object app_id = self.attr("app_id");
  if (!bridge::truthy(app_id)) co_return false;
  const chat::Json body = wxpusher_text_body(json_of(app_id), response_text(response),
                                             json_of(response.attr("user_id")), json_of(response.attr("reply_to")));
  Exchange reply(self, post_json(text_of_value(self.attr("WXPUSHER_SEND_URL")), body));
  co_await reply.future();
  const ReplyOutcome out = read_wxpusher_reply(reply.body());
  if (out.kind == ReplyOutcome::Kind::failed) throw std::runtime_error(out.detail);
  if (out.kind == ReplyOutcome::Kind::refused) PyLog(self).error("Wxpusher send failed: " + out.detail);
  co_return out.kind == ReplyOutcome::Kind::accepted;
}

py::object sign(bridge::Call& call) {
  return bridge::text(wxpusher_sign(bridge::utf8_of(call.arg(0)), bridge::utf8_of(call.arg(1))));
}

}  // namespace

void add_wxpusher(bridge::ClassSpec& spec) {
  spec.methods.push_back(bridge::coroutine_method("_start_wxpusher", Signature::of({}), &start_wxpusher));
  spec.methods.push_back(bridge::coroutine_method("_wxpusher_callback_server", Signature::of({}), &wx_callback_server));
  spec.methods.push_back(
      bridge::coroutine_method("_handle_wxpusher_callback", Signature::of({"request"}), &wx_handle_callback));
  spec.methods.push_back(bridge::coroutine_method("_send_wxpusher", Signature::of({"response"}), &send_wxpusher));
  spec.attributes.emplace_back("_wxpusher_sign", bridge::make_staticmethod({"_wxpusher_sign", "Wirelet._wxpusher_sign",
                                                                            Signature::of({"body", "token"}), sign}));
}

}  // namespace corvane::wirelet::binding
