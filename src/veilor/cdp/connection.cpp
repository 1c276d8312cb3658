#include "veilor/cdp/connection.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace corvane::veilor::cdp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct Connection::Impl {
  asio::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer read_buffer;
  ConnectOptions options;

  bool dead = false;
  std::string why_dead;
  std::int64_t next_id = 0;
  std::set<std::int64_t> waiting;
  std::map<std::int64_t, Incoming> answers;
  std::deque<Event> events;
  std::uint64_t event_seq = 0;
  std::map<std::string, TargetInfo> targets;
  std::set<std::string> detached_sessions;

  void die(const std::string& reason) {
    if (dead) return;
    dead = true;
    why_dead = reason;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  [[noreturn]] void throw_dead() { throw ConnectionClosed("browser connection closed: " + why_dead); }

  void start_read() {
    ws.async_read(read_buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        die(ec == websocket::error::closed ? "closed by the browser" : ec.message());
        return;
      }
      const auto data = read_buffer.cdata();
      std::string_view text(static_cast<const char*>(data.data()), data.size());
      if (auto in = parse_incoming(text)) take(std::move(*in));
      read_buffer.consume(read_buffer.size());
      start_read();
    });
  }

  void take(Incoming in) {
    if (in.kind == Incoming::Kind::response) {
      if (waiting.erase(in.id) != 0) answers.emplace(in.id, std::move(in));
      return;
    }
    track_targets(in);
    Event ev{++event_seq, std::move(in.method), std::move(in.session_id), std::move(in.body)};
    events.push_back(std::move(ev));
    while (events.size() > options.max_events) events.pop_front();
  }

  static std::string text_of(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  }

  void track_targets(const Incoming& in) {
    if (in.method.compare(0, 7, "Target.") != 0 || !in.body.is_object()) return;
    if (in.method == "Target.targetCreated" || in.method == "Target.targetInfoChanged" ||
        in.method == "Target.attachedToTarget") {
      auto info = in.body.find("targetInfo");
      if (info == in.body.end() || !info->is_object()) return;
      TargetInfo t;
      t.id = text_of(*info, "targetId");
      if (t.id.empty()) return;
      t.type = text_of(*info, "type");
      t.url = text_of(*info, "url");
      t.title = text_of(*info, "title");
      auto attached = info->find("attached");
      t.attached = attached != info->end() && attached->is_boolean() && attached->get<bool>();
      targets[t.id] = std::move(t);
    } else if (in.method == "Target.targetDestroyed") {
      targets.erase(text_of(in.body, "targetId"));
    } else if (in.method == "Target.detachedFromTarget") {
      const std::string session = text_of(in.body, "sessionId");
      if (!session.empty()) detached_sessions.insert(session);
    }
  }

  // Runs the socket until `done()` holds, the connection dies or the deadline passes.
  template <class Done>
  bool run_until(Done done, Clock::time_point deadline) {
    while (!done()) {
      if (dead) return false;
      if (ioc.stopped()) ioc.restart();
      if (ioc.run_one_until(deadline) == 0 && Clock::now() >= deadline) return done();
    }
    return true;
  }

  void write(const std::string& frame, Clock::time_point deadline) {
    bool written = false;
    beast::error_code failure;
    ws.async_write(asio::buffer(frame), [&](beast::error_code ec, std::size_t) {
      written = true;
      failure = ec;
    });
    run_until([&] { return written; }, deadline);
    // A frame left half-written would corrupt the stream: the connection ends here.
    if (!written) die("write timed out");
    else if (failure) die(failure.message());
    if (dead) throw_dead();
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() {
  if (impl_) impl_->die("connection closed");
}

std::shared_ptr<Connection> Connection::open(std::uint16_t port, const std::string& path,
                                             const ConnectOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  auto& ws = impl->ws;
  ws.read_message_max(options.max_frame);
  ws.set_option(websocket::stream_base::timeout{options.connect_timeout,
                                                websocket::stream_base::none(), false});
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.set(beast::http::field::user_agent, "veilor");
  }));

  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  beast::error_code failure;
  bool done = false;
  beast::get_lowest_layer(ws).expires_after(options.connect_timeout);
  beast::get_lowest_layer(ws).async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) {
      failure = ec;
      done = true;
      return;
    }
    beast::get_lowest_layer(ws).expires_never();
    ws.async_handshake(host, path.empty() ? "/" : path, [&](beast::error_code ec) {
      failure = ec;
      done = true;
    });
  });
  impl->ioc.run();
  if (!done || failure) {
    throw Error("cannot open ws://" + host + path + ": " +
                (failure ? failure.message() : std::string("no answer")));
  }
  ws.text(true);
  impl->ioc.restart();
  impl->start_read();
  return std::shared_ptr<Connection>(new Connection(std::move(impl)));
}

Json Connection::call(std::string_view method, const Json& params, std::string_view session_id,
                      Millis timeout) {
  std::lock_guard lock(mutex_);
  Impl& c = *impl_;
  if (c.dead) c.throw_dead();
  const auto deadline = Clock::now() + timeout;
  const std::int64_t id = ++c.next_id;
  c.waiting.insert(id);
  try {
    c.write(encode_call(id, method, params, session_id), deadline);
  } catch (const std::exception&) {
    c.waiting.erase(id);
    throw;
  }
  const bool answered = c.run_until([&] { return c.answers.count(id) != 0; }, deadline);
  if (!answered) {
    c.waiting.erase(id);
    if (c.dead) c.throw_dead();
    throw TimeoutError(std::string(method) + " timed out after " +
                       std::to_string(timeout.count()) + " ms");
  }
  auto node = c.answers.extract(id);
  Incoming& in = node.mapped();
  if (in.is_error) throw ProtocolError(in.error_code, in.error_message);
  return std::move(in.body);
}

std::int64_t Connection::send(std::string_view method, const Json& params, std::string_view session_id) {
  std::lock_guard lock(mutex_);
  Impl& c = *impl_;
  if (c.dead) c.throw_dead();
  const std::int64_t id = ++c.next_id;
  c.waiting.insert(id);
  try {
    c.write(encode_call(id, method, params, session_id), Clock::now() + Millis(30000));
  } catch (const std::exception&) {
    c.waiting.erase(id);
    throw;
  }
  return id;
}

std::vector<Json> Connection::collect(const std::vector<std::int64_t>& ids, Millis timeout) {
  std::lock_guard lock(mutex_);
  Impl& c = *impl_;
  auto forget = [&] {
    for (auto id : ids) {
      c.waiting.erase(id);
      c.answers.erase(id);
    }
  };
  const bool answered = c.run_until(
      [&] {
        for (auto id : ids) {
          if (c.answers.count(id) == 0) return false;
        }
        return true;
      },
      Clock::now() + timeout);
  if (!answered) {
    forget();
    if (c.dead) c.throw_dead();
    throw TimeoutError("calls timed out after " + std::to_string(timeout.count()) + " ms");
  }
  std::vector<Json> out;
  std::optional<ProtocolError> first_error;
  for (auto id : ids) {
    auto node = c.answers.extract(id);
    Incoming& in = node.mapped();
    if (in.is_error && !first_error) first_error.emplace(in.error_code, in.error_message);
    out.push_back(std::move(in.body));
  }
  if (first_error) throw *first_error;
  return out;
}

std::vector<Json> Connection::call_all(const std::vector<std::pair<std::string, Json>>& calls,
                                       std::string_view session_id, Millis timeout) {
  std::vector<std::int64_t> ids;
  try {
    for (const auto& [method, params] : calls) ids.push_back(send(method, params, session_id));
  } catch (const std::exception&) {
    if (!ids.empty()) {
      try {
        collect(ids, Millis(0));
      } catch (const Error&) {
      }
    }
    throw;
  }
  return collect(ids, timeout);
}

std::optional<Event> Connection::wait_event(const std::function<bool(const Event&)>& match,
                                            Millis timeout, std::uint64_t after_seq) {
  std::lock_guard lock(mutex_);
  Impl& c = *impl_;
  const auto deadline = Clock::now() + timeout;
  std::uint64_t scanned = after_seq;
  std::optional<Event> found;
  auto scan = [&] {
    for (const Event& ev : c.events) {
      if (ev.seq <= scanned) continue;
      scanned = ev.seq;
      if (match(ev)) {
        found = ev;
        return true;
      }
    }
    return false;
  };
  if (scan()) return found;
  if (c.dead) c.throw_dead();
  c.run_until(scan, deadline);
  if (!found && c.dead) c.throw_dead();
  return found;
}

std::uint64_t Connection::last_event_seq() {
  std::lock_guard lock(mutex_);
  return impl_->event_seq;
}

void Connection::poll() {
  std::lock_guard lock(mutex_);
  Impl& c = *impl_;
  if (!c.dead) {
    if (c.ioc.stopped()) c.ioc.restart();
    c.ioc.poll();
  }
  if (c.dead) c.throw_dead();
}

bool Connection::alive() {
  std::lock_guard lock(mutex_);
  return !impl_->dead;
}

std::string Connection::dead_reason() {
  std::lock_guard lock(mutex_);
  return impl_->why_dead;
}

void Connection::close() {
  std::lock_guard lock(mutex_);
  impl_->die("closed by us");
}

std::optional<TargetInfo> Connection::target(const std::string& target_id) {
  std::lock_guard lock(mutex_);
  auto it = impl_->targets.find(target_id);
  if (it == impl_->targets.end()) return std::nullopt;
  return it->second;
}

bool Connection::session_detached(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  return impl_->detached_sessions.count(session_id) != 0;
}

}  // namespace corvane::veilor::cdp
