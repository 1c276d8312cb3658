// Wirelet: the enterprise-WeChat group robot, the whole of the "wework_webhook"
// channel (it sends only), and the adapter's inbound bookkeeping as methods: the
// health reply, the de-duplication test and mark, and markdown sending.

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "wirelet/python/binding.hpp"
#include "wirelet/channels.hpp"
#include "wirelet/outbound.hpp"
#include "wirelet/python/sending.hpp"

namespace corvane::wirelet::binding {
namespace {

using bridge::Call;
using bridge::Coro;
using bridge::Signature;

Coro send_wework_webhook(Call call) {
  py::object self = call.self;
  py::object response = call.args[0];
  const std::string token = text_of_value(self.attr("token"));
  if (token.empty()) co_return false;
  const std::string url = webhook_url(token, text_of_value(self.attr("WEWORK_WEBHOOK_URL")));
  const bool markdown = py::object(response.attr("parse_mode")).equal(py::str("markdown"));
  const chat::Json body = webhook_body(markdown, response_text(response), json_of(response.attr("user_id")));
  Exchange reply(self, post_json(url, body));
  co_await reply.future();
  const ReplyOutcome out = read_webhook_reply(reply.body());
  if (out.kind == ReplyOutcome::Kind::failed) throw std::runtime_error(out.detail);
  if (out.kind == ReplyOutcome::Kind::refused)
    PyLog(self).error("Enterprise WeChat Webhook send failed: " + out.detail);
  co_return out.kind == ReplyOutcome::Kind::accepted;
}

Coro health_check(Call call) { co_return health_reply(call.self); }

py::object is_duplicate(bridge::Call& call) {
  return py::bool_(native(call.self)->inbound.is_duplicate(chat::dedup_key(json_of(call.arg(0)))));
}

py::object mark_processed(bridge::Call& call) {
  native(call.self)->inbound.mark(chat::dedup_key(json_of(call.arg(0))), now());
  return py::none();
}

}  // namespace

void add_webhook(bridge::ClassSpec& spec) {
  spec.methods.push_back(
      bridge::coroutine_method("_send_wework_webhook", Signature::of({"response"}), &send_wework_webhook));
}

void add_inbound(bridge::ClassSpec& spec) {
  spec.methods.push_back(bridge::coroutine_method("_health_check", Signature::of({"request"}), &health_check));
  spec.methods.push_back(bridge::plain_method("_is_duplicate_msg", Signature::of({"msg_id"}), is_duplicate));
  spec.methods.push_back(bridge::plain_method("_mark_msg_processed", Signature::of({"msg_id"}), mark_processed));
  spec.methods.push_back(bridge::coroutine_method("send_markdown", Signature::of({"response"}), &send_markdown));
}

}  // namespace corvane::wirelet::binding
