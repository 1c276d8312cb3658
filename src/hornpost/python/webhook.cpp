// Hornpost: the webhook receiver. A small HTTP server on the adapter's I/O thread
// takes POST /feishu/webhook and parses each body there; a URL verification is
// answered there, anything else is handed to the host's loop, read there and
// answered at once with a small JSON object (status 200 whatever the outcome).

#include <boost/asio/post.hpp>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/loop_channel.hpp"
#include "bridge/text.hpp"
#include "common/json_text.hpp"
#include "hornpost/python/binding.hpp"

namespace corvane::hornpost::binding {
namespace {

using bridge::Coro;

// The reply of one callback body, after starting what it asks for.
Json answer_callback(py::handle self, AdapterCore& core, WebhookRead read) {
  PyLog log(self);
  try {
    const std::string token = text_of_value(self.attr("_verification_token"));
    WebhookOutcome out = core.inbound.on_webhook(std::move(read), token, now(), log);
    if (out.deliver) {
      start_task(self, process_event(py::reinterpret_borrow<py::object>(self), std::move(out.deliver->event),
                                     py::none(), std::move(out.deliver->key))
                           .into_python(Module::get().names_process));
    }
    return out.reply;
  } catch (const std::exception&) {
    log.error("Webhook processing failed: " + bridge::current_error().text);
    return Json{{"code", 500}};
  }
}

// The largest callback body: a message event of Feishu's largest text (150 KB),
// escaped twice over (the content is JSON inside the event's JSON), with room to spare.
constexpr std::size_t kMaxBody = 512 * 1024;

net::ServerResponse json_response(const Json& reply) {
  net::ServerResponse response;
  response.body = json_text::dumps(reply, {-1, true});
  return response;
}

Coro webhook_server(py::object self) {
  PyLog log(self);
  std::shared_ptr<AdapterCore> core = native(self);
  py::object configured = self.attr("config").attr("get")("webhook_port", 8080);
  const std::optional<std::uint16_t> port = chat_py::port_of(configured);
  if (!port) {
    log.error("Feishu webhook server cannot listen: webhook_port " + text_of_value(configured) + " is not a port");
    co_return py::none();
  }
  if (text_of_value(self.attr("_verification_token")).empty()) {
    log.warning("Feishu webhook has no verification_token: anyone who can reach port " + std::to_string(*port) +
                " can post events as any Feishu user");
  }

  std::weak_ptr<bridge::LoopChannel> channel = bridge::LoopChannel::running();
  std::weak_ptr<AdapterCore> weak_core = core;
  net::Route route{"POST", "/feishu/webhook",
                   [channel, weak_core](net::ServerRequest&& request, net::Responder answer) {
                     WebhookRead read = read_webhook(request.body);
                     if (read.challenge_reply) return answer.send(json_response(*read.challenge_reply));
                     auto loop = channel.lock();
                     if (!loop) return;  // the responder answers 500 as it goes
                     loop->post([weak_core, read = std::move(read), answer]() mutable {
                       auto core = weak_core.lock();
                       if (!core) return;
                       py::object self = core->self();
                       if (self.is_none()) return;
                       answer.send(json_response(answer_callback(self, *core, std::move(read))));
                     });
                   },
                   kMaxBody};
  net::ServerOptions options;
  options.address = "0.0.0.0";
  options.port = *port;
  auto listening = net::HttpServer::listen(core->ensure_io(), options, {std::move(route)});
  if (!listening) {
    log.error("Feishu webhook server failed to start: " + listening.error().message);
    co_return py::none();
  }
  core->close_server();  // one left from an earlier start
  core->server = listening.value();
  chat_py::ServerGuard guard{core, core->server};
  log.info("Feishu webhook server started: http://0.0.0.0:" + std::to_string(core->server->port()) + "/feishu/webhook");
  while (running(self)) co_await sleep(1);
  co_return py::none();
}

// Called as the web server would call it: with a request whose text() gives the body.
// The body is parsed on the adapter's I/O thread, as the server parses it.
Coro handle_webhook(py::object self, py::object request) {
  py::object body = co_await request.attr("text")();
  std::optional<Json> reply;
  std::optional<bridge::Pending<WebhookRead>> reading;
  try {
    reading.emplace(bridge::LoopChannel::running());
    boost::asio::post(native(self)->ensure_io()->context(),
                      [done = reading->completer(), text = text_of_value(body)] { done(read_webhook(text)); });
  } catch (const std::exception&) {
    PyLog(self).error("Webhook processing failed: " + bridge::current_error().text);
    reply = Json{{"code", 500}};
  }
  if (!reply) {
    co_await py::object(reading->future());
    WebhookRead read = reading->take();
    if (read.challenge_reply) {
      reply = std::move(read.challenge_reply);
    } else {
      reply = answer_callback(self, *native(self), std::move(read));
    }
  }
  co_return bridge::from_json(*reply);
}

}  // namespace

void add_webhook(bridge::ClassSpec& spec) {
  spec.methods.push_back(coroutine("_webhook_server", {}, [](bridge::Call c) { return webhook_server(c.self); }));
  spec.methods.push_back(coroutine("_handle_webhook", {"request"}, [](bridge::Call c) {
    return handle_webhook(c.self, py::reinterpret_borrow<py::object>(c.arg(0)));
  }));
}

}  // namespace corvane::hornpost::binding
