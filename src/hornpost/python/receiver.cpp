// Hornpost: the long-connection receiver. The I/O thread reads the connection and
// decodes each text message; the receiver takes what has arrived in batches on the
// host's loop and handles the frames in order of arrival. It reconnects after every
// loss, waiting 1, 2, 4, ... up to 30 s; a connection that opened resets the wait.

#include <algorithm>
#include <atomic>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/loop_channel.hpp"
#include "hornpost/python/binding.hpp"
#include "hornpost/openapi.hpp"
#include "net/python/handles.hpp"
#include "net/websocket.hpp"

namespace corvane::hornpost::binding {
namespace {

using bridge::Coro;

constexpr int kMaxReconnectDelay = 30;
constexpr std::size_t kMaxMessage = 10u << 20;
constexpr int kMaxBacklog = 1024;  // messages read but not yet taken by the loop

// One message of the connection as the loop takes it.
struct Incoming {
  enum class Kind { frame, not_json, binary, ended } kind;
  Json frame;
  std::string text;  // the parser's complaint, or how the connection ended
  bool local = false;
};

Incoming decode(net::WebSocketMessage&& m) {
  using K = net::WebSocketMessage::Kind;
  switch (m.kind) {
    case K::text: {
      std::string why;
      if (auto frame = parse_json(m.data, why)) return {Incoming::Kind::frame, std::move(*frame), "", false};
      return {Incoming::Kind::not_json, Json(), std::move(why), false};
    }
    case K::binary: return {Incoming::Kind::binary, Json(), "", false};
    case K::close: return {Incoming::Kind::ended, Json(), "CLOSE", m.local};
    case K::closed: return {Incoming::Kind::ended, Json(), "CLOSED", m.local};
    case K::error: return {Incoming::Kind::ended, Json(), "ERROR", m.local};
  }
  return {Incoming::Kind::binary, Json(), "", false};
}

// Closes the connection however the attempt ends, cancellation included.
struct Connection {
  std::shared_ptr<net::WebSocket> socket;
  ~Connection() {
    if (socket) socket->close();
    net_py::let_go(socket);
  }
};

// A frame that the receiver cannot read ends the connection as any other failure.
struct FrameError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Hands the connection's frames to the adapter in order of arrival until the
// connection ends or the adapter stops.
Coro read_frames(py::object self, std::shared_ptr<AdapterCore> core, std::shared_ptr<bridge::LoopChannel> channel,
                 std::shared_ptr<net::WebSocket> socket) {
  bridge::LoopQueue<Incoming> queue(channel);
  auto backlog = std::make_shared<std::atomic<int>>(0);
  auto held = std::make_shared<std::atomic<bool>>(false);
  socket->read([producer = queue.producer(), backlog, held](net::WebSocketMessage&& m) {
    const bool more = backlog->fetch_add(1) + 1 < kMaxBacklog;
    if (!more) held->store(true);  // before the push, so the loop sees it
    producer.push(decode(std::move(m)));
    return more;
  });
  for (;;) {
    if (auto wait = queue.arm()) co_await std::move(*wait);
    std::deque<Incoming> batch = queue.take_all();
    backlog->fetch_sub(static_cast<int>(batch.size()));
    if (held->exchange(false)) socket->resume();
    for (Incoming& in : batch) {
      if (!running(self)) co_return py::none();
      if (in.kind == Incoming::Kind::frame) {
        handle_frame(self, *core, in.frame);
      } else if (in.kind == Incoming::Kind::not_json) {
        PyLog(self).warning("WS message parsing failed: " + in.text);
      } else if (in.kind == Incoming::Kind::ended) {
        if (!in.local) PyLog(self).warning("WebSocket connection closed: " + in.text);
        co_return py::none();
      }
    }
  }
}

Coro ws_listen(py::object self) {
  int delay = 1;
  while (running(self)) {
    bool no_address = false;
    std::optional<std::string> connection_failure, other_failure;
    {
      Connection connection;
      try {
        co_await ensure_token(self);
        const std::string url = bridge::utf8_of(co_await get_ws_endpoint(self));
        if (url.empty()) {
          PyLog(self).error("failed to get WebSocket address, retrying in 5 seconds");
          no_address = true;
        } else {
          PyLog(self).info(connecting_line(url));
          std::shared_ptr<AdapterCore> core = native(self);
          auto channel = bridge::LoopChannel::running();
          net::WebSocketOptions options;
          options.headers = {{"Authorization", bearer(access_token(self))}};
          options.heartbeat = std::chrono::seconds(30);
          options.max_message = kMaxMessage;
          bridge::Pending<net::Result<std::shared_ptr<net::WebSocket>>> opening(channel);
          net::WebSocket::open(core->ensure_io(), url, std::move(options), opening.completer());
          co_await py::object(opening.future());
          auto opened = opening.take();
          if (!opened) {
            connection_failure = opened.error().message;
          } else {
            connection.socket = std::move(opened).value();
            // A stop() while the connection was being opened found no connection to close.
            if (!running(self)) co_return py::none();
            self.attr("_ws_session") = net_py::websocket_object(connection.socket);
            delay = 1;
            PyLog(self).info("Feishu WebSocket connected");

            co_await read_frames(self, core, channel, connection.socket);
          }
        }
      } catch (const std::exception&) {
        other_failure = bridge::current_error().text;  // a cancellation passes on
      }
    }
    if (connection_failure) PyLog(self).error("Feishu WebSocket connection Exception: " + *connection_failure);
    if (other_failure) PyLog(self).error("Feishu WebSocket unknown Exception: " + *other_failure);
    if (no_address) {
      co_await sleep(5);
      continue;
    }
    self.attr("_ws_session") = py::none();
    if (running(self)) {
      PyLog(self).info(std::to_string(delay) + "seconds before reconnecting...");
      co_await sleep(delay);
      delay = std::min(delay * 2, kMaxReconnectDelay);
    }
  }
  co_return py::none();
}

Coro handle_ws_event(py::object self, py::object data) {
  handle_frame(self, *native(self), bridge::to_json(data));
  co_return py::none();
}

}  // namespace

void handle_frame(py::handle self, AdapterCore& core, const Json& frame) {
  PyLog log(self);
  FrameOutcome out = core.inbound.on_frame(frame, now(), log);
  if (out.ack_url) {
    start_task(self, send_ack(py::reinterpret_borrow<py::object>(self), std::move(*out.ack_url))
                         .into_python(Module::get().names_ack));
  }
  if (out.deliver) {
    start_task(self, process_event(py::reinterpret_borrow<py::object>(self), std::move(out.deliver->event), py::none(),
                                   std::move(out.deliver->key))
                         .into_python(Module::get().names_process));
  }
  if (out.failure) throw FrameError(*out.failure);
}

void add_receiver(bridge::ClassSpec& spec) {
  spec.methods.push_back(coroutine("_ws_listen", {}, [](bridge::Call c) { return ws_listen(c.self); }));
  spec.methods.push_back(coroutine("_handle_ws_event", {"data"}, [](bridge::Call c) {
    return handle_ws_event(c.self, py::reinterpret_borrow<py::object>(c.arg(0)));
  }));
}

}  // namespace corvane::hornpost::binding
