// Wirelet: what the two callback servers share. A small HTTP server on the adapter's
// I/O thread takes the channel's two routes; each callback is read there (the secret
// in its header first, the body only when that holds), handed to the host's loop and
// answered at once with a small JSON object (status 200).
// Accepted messages go to the host in tasks of their own, kept until they end.

#include <boost/asio/post.hpp>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/loop_channel.hpp"
#include "bridge/text.hpp"
#include "common/json_text.hpp"
#include "wirelet/python/binding.hpp"

namespace corvane::wirelet::binding {
namespace {

using bridge::Coro;

std::string answer_text(const chat::Json& reply) { return json_text::dumps(reply, {-1, true}); }

// The reply to a callback whose handling failed, logged. Only inside a catch block.
chat::Json failure_reply(py::handle self, const ServerSpec& spec) {
  const std::string text = bridge::current_error().text;
  PyLog(self).error(spec.failure + text);
  return chat::Json{{"code", spec.failure_code}, {"msg", text}};
}

// The reply to a callback read on the I/O thread, after handing on its message.
chat::Json finish(py::handle self, AdapterCore& core, const ServerSpec& spec, CallbackRead read) {
  try {
    PyLog log(self);
    CallbackOutcome out = spec.finish(core.inbound, std::move(read), now(), log);
    if (out.deliver) deliver(self, core, std::move(*out.deliver));
    return out.reply;
  } catch (const std::exception&) {
    return failure_reply(self, spec);
  }
}

// Posted work that runs on the loop with the adapter alive.
template <class Work>
void on_loop(const std::weak_ptr<bridge::LoopChannel>& channel, std::weak_ptr<AdapterCore> weak_core, Work work) {
  auto loop = channel.lock();
  if (!loop) return;  // the responder answers 500 as it goes
  loop->post([weak_core, work = std::move(work)]() mutable {
    auto core = weak_core.lock();
    if (!core) return;
    py::object self = core->self();
    if (self.is_none()) return;
    work(self, *core);
  });
}

net::ServerResponse json_response(const chat::Json& reply) {
  net::ServerResponse response;
  response.body = answer_text(reply);
  return response;
}

// The message's handing on: the host's coroutine, awaited in a task of its own.
Coro handle(py::object self, py::object message, std::string key) {
  std::optional<std::string> failure;
  try {
    co_await self.attr("_handle_message")(message);
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  if (failure) {
    native(self)->inbound.dedup().forget(key);
    PyLog(self).error("WeChat message handling failed: " + *failure);
  }
  co_return py::none();
}

}  // namespace

py::object message_object(py::handle self, AdapterCore& core, const Message& m) {
  try {
    const State& s = Module::get();
    py::object platform = self.attr("platform_name");
    if (!m.reply_to) {
      return s.message_keywords_no_reply.call(
          s.chat_message, platform, bridge::from_json(m.chat_id), bridge::from_json(m.user_id),
          bridge::from_json(m.username), bridge::text(m.text), py::bool_(m.is_group), bridge::from_json(m.raw_data));
    }
    return s.message_keywords.call(s.chat_message, platform, bridge::from_json(m.chat_id), bridge::from_json(m.user_id),
                                   bridge::from_json(m.username), bridge::text(m.text), py::bool_(m.is_group),
                                   bridge::from_json(*m.reply_to), bridge::from_json(m.raw_data));
  } catch (const std::exception&) {
    core.inbound.dedup().forget(m.key);
    throw;
  }
}

void deliver(py::handle self, AdapterCore& core, Message m) {
  py::object message = message_object(self, core, m);
  try {
    start_task(self, handle(py::reinterpret_borrow<py::object>(self), std::move(message), m.key)
                         .into_python("Wirelet._handle_message"));
  } catch (const std::exception&) {
    core.inbound.dedup().forget(m.key);
    throw;
  }
}

Coro serve_callbacks(py::object self, const ServerSpec& spec) {
  PyLog log(self);
  std::shared_ptr<AdapterCore> core = native(self);
  py::object configured = self.attr("_callback_port");
  const std::optional<std::uint16_t> port = chat_py::port_of(configured);
  if (!port) {
    log.error(std::string(spec.name) + " failed to start: callback_port " + text_of_value(configured) +
              " is not a port");
    co_return py::none();
  }
  std::weak_ptr<AdapterCore> weak = core;
  std::weak_ptr<bridge::LoopChannel> channel = bridge::LoopChannel::running();
  std::vector<net::Route> routes;
  routes.push_back(
      {"POST", spec.callback_path,
       [channel, weak, &spec, secret = spec.secret(self)](net::ServerRequest&& request, net::Responder responder) {
         CallbackRead read = spec.read(request.body, net::find_header(request.headers, spec.header), secret);
         on_loop(channel, weak, [&spec, read = std::move(read), responder](py::handle self, AdapterCore& core) mutable {
           responder.send(json_response(finish(self, core, spec, std::move(read))));
         });
       },
       spec.max_body});
  routes.push_back({"GET", spec.health_path, [channel, weak](net::ServerRequest&&, net::Responder responder) {
                      on_loop(channel, weak, [responder](py::handle self, AdapterCore&) {
                        responder.send(json_response(chat::Json{
                            {"status", "ok"}, {"mode", json_of(self.attr("_mode"))}, {"running", running(self)}}));
                      });
                    }});
  net::ServerOptions options;
  options.address = "0.0.0.0";
  options.port = *port;
  auto listening = net::HttpServer::listen(core->ensure_io(), options, std::move(routes));
  if (!listening) {
    log.error(std::string(spec.name) + " failed to start: " + listening.error().message);
    co_return py::none();
  }
  core->close_server();  // one left from an earlier start
  core->server = listening.value();
  chat_py::ServerGuard guard{core, core->server};
  spec.listening(self, core->server->port());
  while (running(self)) co_await sleep(1);
  co_return py::none();
}

Coro answer_request(py::object self, py::object request, const ServerSpec& spec) {
  py::object body = co_await request.attr("text")();
  std::optional<chat::Json> reply;
  std::optional<bridge::Pending<CallbackRead>> reading;
  try {
    std::optional<std::string> header = header_of(request, spec.header);
    // Read on the adapter's I/O thread, as the server reads it: never on the loop.
    reading.emplace(bridge::LoopChannel::running());
    boost::asio::post(native(self)->ensure_io()->context(),
                      [done = reading->completer(), text = text_of_value(body), header = std::move(header),
                       secret = spec.secret(self), &spec] { done(spec.read(text, header, secret)); });
  } catch (const std::exception&) {
    reply = failure_reply(self, spec);
  }
  if (!reply) {
    co_await py::object(reading->future());
    reply = finish(self, *native(self), spec, reading->take());
  }
  co_return bridge::from_json(*reply);
}

Coro idle_with(py::object self, py::object server) {
  while (running(self)) {
    if (!server.is_none() && bridge::truthy(server.attr("done")())) break;
    co_await sleep(1);
  }
  co_return py::none();
}

}  // namespace corvane::wirelet::binding
