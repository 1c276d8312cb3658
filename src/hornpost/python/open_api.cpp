// Hornpost: the open-API calls. Every call goes through the adapter's session and is
// awaited on the host's loop; none raises for a failed request: each logs one line
// and answers its failure value.

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "hornpost/python/binding.hpp"
#include "hornpost/openapi.hpp"
#include "net/python/exchange.hpp"
#include "net/python/handles.hpp"

namespace corvane::hornpost::binding {
namespace {

using bridge::Coro;

std::shared_ptr<net::HttpClient> session_client(py::handle self) {
  auto client = net_py::client_of(self.attr("_session"));
  if (!client) throw std::runtime_error("no HTTP session is open");
  return client;
}

// One exchange through the adapter's session, awaited.
struct Await {
  bridge::Pending<Reply> pending;
  Await(py::handle self, net::Request request) : pending(net_py::exchange(*session_client(self), std::move(request))) {}
  py::object future() const { return pending.future(); }
  Reply take() { return pending.take(); }
};

// The text of a message argument, its first 5000 characters at most.
std::string message_text(py::handle text) {
  if (!PyUnicode_Check(text.ptr())) throw py::type_error("the message text is not a str");
  return bridge::utf8_of(bridge::text_prefix(text, kTextLimit));
}

Coro send_message(py::object self, py::object response) {
  if (self.attr("_session").is_none()) co_return false;
  py::object chat_id = response.attr("chat_id");
  if (!bridge::truthy(chat_id)) co_return false;
  co_await ensure_token(self);
  std::optional<std::string> failure;
  bool sent = false;
  try {
    Await reply(self, text_message_request(api_base(self), access_token(self), json_of(chat_id),
                                           message_text(response.attr("text"))));
    co_await reply.future();
    ApiOutcome out = read_api_reply(reply.take());
    if (out.kind == ApiOutcome::Kind::accepted)
      sent = true;
    else if (out.kind == ApiOutcome::Kind::refused)
      failure = "Feishu send failed: " + reply_text(out.reply);
    else
      failure = "Feishu send message Exception: " + out.error;
  } catch (const std::exception&) {
    failure = "Feishu send message Exception: " + bridge::current_error().text;
  }
  if (failure) PyLog(self).error(*failure);
  co_return sent;
}

Coro get_chat_info(py::object self, py::object chat_id) {
  co_await ensure_token(self);
  std::optional<std::string> failure;
  py::object answer = py::none();
  try {
    Await reply(self, chat_info_request(api_base(self), access_token(self), text_of_value(chat_id)));
    co_await reply.future();
    ApiOutcome out = read_api_reply(reply.take());
    if (out.kind == ApiOutcome::Kind::accepted) {
      auto data = out.reply.find("data");
      answer = data == out.reply.end() ? py::object(py::dict()) : bridge::from_json(*data);
    } else if (out.kind == ApiOutcome::Kind::failed) {
      failure = out.error;
    }
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  if (failure) PyLog(self).error("failed to get chat info: " + *failure);
  co_return answer;
}

Coro send_card_message(py::object self, py::object chat_id, py::object card) {
  co_await ensure_token(self);
  std::optional<std::string> failure;
  bool sent = false;
  try {
    Await reply(self,
                card_message_request(api_base(self), access_token(self), json_of(chat_id), bridge::to_json(card)));
    co_await reply.future();
    ApiOutcome out = read_api_reply(reply.take());
    sent = out.kind == ApiOutcome::Kind::accepted;
    if (out.kind == ApiOutcome::Kind::failed) failure = out.error;
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  if (failure) PyLog(self).error("failed to send message card: " + *failure);
  co_return sent;
}

Coro reply_message(py::object self, py::object message_id, py::object text) {
  co_await ensure_token(self);
  std::optional<std::string> failure;
  bool sent = false;
  try {
    Await reply(self, reply_request(api_base(self), access_token(self), text_of_value(message_id), message_text(text)));
    co_await reply.future();
    ApiOutcome out = read_api_reply(reply.take());
    if (out.kind == ApiOutcome::Kind::accepted)
      sent = true;
    else if (out.kind == ApiOutcome::Kind::refused)
      failure = "Feishu reply failed: " + reply_text(out.reply);
    else
      failure = "Feishu reply message Exception: " + out.error;
  } catch (const std::exception&) {
    failure = "Feishu reply message Exception: " + bridge::current_error().text;
  }
  if (failure) PyLog(self).error(*failure);
  co_return sent;
}

}  // namespace

Coro refresh_token(py::object self) {
  std::optional<std::string> failure;
  try {
    Await reply(self, token_request(api_base(self), json_of(self.attr("app_id")), json_of(self.attr("app_secret"))));
    co_await reply.future();
    TokenOutcome out = read_token_reply(reply.take(), now());
    if (out.token) self.attr("_tenant_access_token") = bridge::text(*out.token);
    if (out.expires) self.attr("_token_expires") = py::float_(*out.expires);
    failure = out.error;
    if (!failure) PyLog(self).debug("Feishu token refreshed");
  } catch (const std::exception&) {
    failure = "token refresh Exception: " + bridge::current_error().text;
  }
  if (failure) PyLog(self).error(*failure);
  co_return py::none();
}

Coro ensure_token(py::object self) {
  py::object expires = self.attr("_token_expires");
  const double end = bridge::real_of(expires);
  if (now() > end) co_await refresh_token(self);
  co_return py::none();
}

Coro get_ws_endpoint(py::object self) {
  std::string url, failure;
  try {
    Await reply(self, ws_endpoint_request(api_base(self), access_token(self)));
    co_await reply.future();
    EndpointOutcome out = read_endpoint_reply(reply.take());
    url = std::move(out.url);
    failure = std::move(out.error);
  } catch (const std::exception&) {
    failure = "Exception getting WS endpoint: " + bridge::current_error().text;
  }
  if (!failure.empty()) PyLog(self).error(failure);
  co_return bridge::text(url);
}

Coro send_ack(py::object self, Json url) {
  std::string refusal;
  std::optional<AckOutcome> out;
  try {
    std::optional<net::Request> request = ack_request(url, refusal);
    if (request) {
      Await reply(self, std::move(*request));
      co_await reply.future();
      out = read_ack_reply(reply.take());
    }
  } catch (const std::exception&) {
    refusal = bridge::current_error().text;
  }
  if (out)
    PyLog(self).write(out->level, out->line);
  else
    PyLog(self).error("WS ACK Exception: " + refusal);
  co_return py::none();
}

void add_open_api(bridge::ClassSpec& spec) {
  spec.methods.push_back(coroutine("_refresh_token", {}, [](bridge::Call c) { return refresh_token(c.self); }));
  spec.methods.push_back(coroutine("_ensure_token", {}, [](bridge::Call c) { return ensure_token(c.self); }));
  spec.methods.push_back(coroutine("send_message", {"response"}, [](bridge::Call c) {
    return send_message(c.self, py::reinterpret_borrow<py::object>(c.arg(0)));
  }));
  spec.methods.push_back(coroutine("get_chat_info", {"chat_id"}, [](bridge::Call c) {
    return get_chat_info(c.self, py::reinterpret_borrow<py::object>(c.arg(0)));
  }));
  spec.methods.push_back(coroutine("send_card_message", {"chat_id", "card_content"}, [](bridge::Call c) {
    return send_card_message(c.self, py::reinterpret_borrow<py::object>(c.arg(0)),
                             py::reinterpret_borrow<py::object>(c.arg(1)));
  }));
  spec.methods.push_back(coroutine("reply_message", {"message_id", "text"}, [](bridge::Call c) {
    return reply_message(c.self, py::reinterpret_borrow<py::object>(c.arg(0)),
                         py::reinterpret_borrow<py::object>(c.arg(1)));
  }));
  spec.methods.push_back(coroutine("_get_ws_endpoint", {}, [](bridge::Call c) { return get_ws_endpoint(c.self); }));
  spec.methods.push_back(
      coroutine("_send_ws_ack", {"ack_url"}, [](bridge::Call c) { return send_ack(c.self, json_of(c.arg(0))); }));
}

}  // namespace corvane::hornpost::binding
