#include "veilor/cdp/connection.hpp"

#include <future>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace corvane::veilor::cdp {

struct Connection::Pending {
  Done done;
  boost::asio::steady_timer timer;
  std::string method;
  Pending(boost::asio::io_context& ioc, Done d, std::string m) : done(std::move(d)), timer(ioc), method(std::move(m)) {}
};

namespace {

std::exception_ptr closed_error(const std::string& why) {
  return std::make_exception_ptr(ConnectionClosed("browser connection closed: " + why));
}

}  // namespace

net::IoThreadPtr shared_io_thread() {
  static std::mutex mutex;
  static std::weak_ptr<net::IoThread> shared;
  std::lock_guard lock(mutex);
  if (auto io = shared.lock()) return io;
  auto io = net::IoThread::start("veilor-cdp");
  shared = io;
  return io;
}

Connection::Connection(ConnectOptions options, net::IoThreadPtr io)
    : options_(std::move(options)), io_(std::move(io)) {}

std::shared_ptr<Connection> Connection::open(std::uint16_t port, const std::string& path,
                                             const ConnectOptions& options) {
  std::shared_ptr<Connection> conn(new Connection(options, shared_io_thread()));
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + (path.empty() ? "/" : path);
  net::WebSocketOptions ws;
  ws.open_timeout = options.connect_timeout;
  ws.max_message = options.max_frame;
  ws.user_agent = "veilor";
  std::promise<net::Result<std::shared_ptr<net::WebSocket>>> opened;
  auto done = opened.get_future();
  net::WebSocket::open(conn->io_, url, std::move(ws),
                       [&opened](net::Result<std::shared_ptr<net::WebSocket>> r) { opened.set_value(std::move(r)); });
  auto socket = done.get();  // the open has its own time-out
  if (!socket) throw Error("cannot open " + url + ": " + socket.error().message);
  conn->socket_ = std::move(socket).value();
  std::weak_ptr<Connection> weak = conn;
  conn->socket_->read([weak](net::WebSocketMessage&& m) {
    auto c = weak.lock();
    return c ? c->message(std::move(m)) : false;
  });
  return conn;
}

Connection::~Connection() {
  if (socket_) socket_->close();
}

bool Connection::message(net::WebSocketMessage&& m) {
  using Kind = net::WebSocketMessage::Kind;
  switch (m.kind) {
    case Kind::text: take(m.data); return true;
    case Kind::binary: return true;  // not the protocol's: skipped
    case Kind::close: die("closed by the browser"); return false;
    case Kind::closed: die(m.local ? "closed by us" : "the browser went away"); return false;
    case Kind::error: die(m.data); return false;
  }
  return false;
}

void Connection::post(std::function<void()> work) { boost::asio::post(io_->context(), std::move(work)); }

void Connection::tell(std::string method, Json params, std::string session_id) {
  call_async(std::move(method), std::move(params), std::move(session_id), Millis(10000),
             [](Json, std::exception_ptr) {});
}

void Connection::call_async(std::string method, Json params, std::string session_id, Millis timeout, Done done) {
  const std::int64_t id = ++next_id_;
  if (on_io_thread())
    return start_call(id, std::move(method), std::move(params), std::move(session_id), timeout, std::move(done));
  // Posted work holds the connection weakly: its owner's last reference must not go
  // on the I/O thread, and a connection let go of before its call went out fails it.
  post([weak = weak_from_this(), id, method = std::move(method), params = std::move(params),
        session = std::move(session_id), timeout, done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) return done(Json(), closed_error("closed by us"));
    self->start_call(id, std::move(method), std::move(params), std::move(session), timeout, std::move(done));
  });
}

void Connection::start_call(std::int64_t id, std::string method, Json params, std::string session, Millis timeout,
                            Done done) {
  if (!alive()) {
    // Never inside the caller's own call: it may not be ready for its answer yet.
    post([done = std::move(done), error = closed_error(dead_reason())] { done(Json(), error); });
    return;
  }
  auto pending = std::make_unique<Pending>(io_->context(), std::move(done), method);
  pending->timer.expires_after(timeout);
  pending->timer.async_wait([weak = weak_from_this(), id, timeout](const boost::system::error_code& ec) {
    if (ec) return;  // answered (or the connection ended) first
    auto self = weak.lock();
    if (!self) return;
    auto it = self->pending_.find(id);
    if (it == self->pending_.end()) return;
    auto p = std::move(it->second);
    self->pending_.erase(it);
    p->done(Json(), std::make_exception_ptr(
                        TimeoutError(p->method + " timed out after " + std::to_string(timeout.count()) + " ms")));
  });
  pending_.emplace(id, std::move(pending));
  socket_->send(encode_call(id, method, params, session));
}

void Connection::take(std::string_view text) {
  auto in = parse_incoming(text);
  if (!in) return;  // not a frame of the protocol: skipped
  if (in->kind == Incoming::Kind::response) {
    auto it = pending_.find(in->id);
    if (it == pending_.end()) return;  // late, or not ours
    auto p = std::move(it->second);
    pending_.erase(it);
    p->timer.cancel();
    if (in->is_error) {
      p->done(std::move(in->body), std::make_exception_ptr(ProtocolError(in->error_code, in->error_message)));
    } else {
      p->done(std::move(in->body), nullptr);
    }
    return;
  }
  std::unique_lock lock(mutex_);
  track_targets(*in);
  Event ev{++event_seq_, std::move(in->method), std::move(in->session_id), std::move(in->body)};
  {
    events_.push_back(ev);
    while (events_.size() > options_.max_events) events_.pop_front();
  }
  lock.unlock();
  changed_.notify_all();
  // A copy: a handler may subscribe or unsubscribe while the event is handed round.
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  subscribers.reserve(subscribers_.size());
  for (const auto& [id, s] : subscribers_) subscribers.push_back(s);
  for (const auto& s : subscribers) {
    if (s->on_event) s->on_event(ev);
  }
}

void Connection::track_targets(const Incoming& in) {
  if (in.method.compare(0, 7, "Target.") != 0 || !in.body.is_object() || !in.session_id.empty()) return;
  if (in.method == "Target.targetCreated" || in.method == "Target.targetInfoChanged" ||
      in.method == "Target.attachedToTarget") {
    auto info = in.body.find("targetInfo");
    if (info == in.body.end() || !info->is_object()) return;
    TargetInfo t;
    t.id = text_at(*info, "targetId");
    if (t.id.empty()) return;
    t.type = text_at(*info, "type");
    t.url = text_at(*info, "url");
    t.title = text_at(*info, "title");
    auto attached = info->find("attached");
    t.attached = attached != info->end() && attached->is_boolean() && attached->get<bool>();
    targets_[t.id] = std::move(t);
  } else if (in.method == "Target.targetDestroyed") {
    targets_.erase(text_at(in.body, "targetId"));
  } else if (in.method == "Target.detachedFromTarget") {
    const std::string session = text_at(in.body, "sessionId");
    if (!session.empty()) detached_sessions_.insert(session);
  }
}

void Connection::die(const std::string& given) {
  if (ended_) return;
  ended_ = true;
  std::string why;
  {
    std::lock_guard lock(mutex_);
    if (why_dead_.empty()) why_dead_ = given;  // a close of ours said so first
    why = why_dead_;
    dead_ = true;
  }
  changed_.notify_all();
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : pending) {
    p->timer.cancel();
    p->done(Json(), closed_error(why));
  }
  auto subscribers = std::move(subscribers_);
  subscribers_.clear();
  for (const auto& [id, s] : subscribers) {
    if (s->on_end) s->on_end(why);
  }
}

std::uint64_t Connection::subscribe(EventHandler on_event, EndHandler on_end) {
  auto s = std::make_shared<Subscriber>(Subscriber{std::move(on_event), std::move(on_end)});
  if (on_io_thread()) {
    const std::uint64_t id = ++next_subscriber_;
    if (!alive()) {
      if (s->on_end) post([s, why = dead_reason()] { s->on_end(why); });
      return id;
    }
    subscribers_.emplace(id, std::move(s));
    return id;
  }
  std::promise<std::uint64_t> given;
  auto id = given.get_future();
  post([this, s, &given] { given.set_value(subscribe(std::move(s->on_event), std::move(s->on_end))); });
  return id.get();
}

void Connection::unsubscribe(std::uint64_t id) {
  if (on_io_thread()) {
    subscribers_.erase(id);
    return;
  }
  post([weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->subscribers_.erase(id);
  });
}

// ---- blocking ----------------------------------------------------------------------

void Connection::throw_dead() { throw ConnectionClosed("browser connection closed: " + dead_reason()); }

Json Connection::call(std::string_view method, const Json& params, std::string_view session_id, Millis timeout) {
  if (!alive()) throw_dead();
  std::promise<std::pair<Json, std::exception_ptr>> answered;
  auto answer = answered.get_future();
  call_async(std::string(method), params, std::string(session_id), timeout,
             [&answered](Json result, std::exception_ptr error) {
               answered.set_value({std::move(result), std::move(error)});
             });
  auto [result, error] = answer.get();
  if (error) std::rethrow_exception(error);
  return std::move(result);
}

std::int64_t Connection::send(std::string_view method, const Json& params, std::string_view session_id) {
  if (!alive()) throw_dead();
  const std::int64_t id = ++next_id_;
  auto keep = [weak = weak_from_this(), id](Json result, std::exception_ptr error) {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->mailbox_[id] = {std::move(result), std::move(error)};
    }
    self->changed_.notify_all();
  };
  post([weak = weak_from_this(), id, method = std::string(method), params, session = std::string(session_id),
        keep = std::move(keep)]() mutable {
    // Kept for collect(); a call that nobody collects in 30 s is dropped.
    if (auto self = weak.lock()) {
      self->start_call(id, std::move(method), std::move(params), std::move(session), Millis(30000), std::move(keep));
    }
  });
  return id;
}

std::vector<Json> Connection::collect(const std::vector<std::int64_t>& ids, Millis timeout) {
  std::unique_lock lock(mutex_);
  const bool all = changed_.wait_for(lock, timeout, [&] {
    for (auto id : ids) {
      if (mailbox_.count(id) == 0) return false;
    }
    return true;
  });
  if (!all) {
    for (auto id : ids) mailbox_.erase(id);
    const bool dead = dead_.load();
    lock.unlock();
    if (dead) throw_dead();
    throw TimeoutError("calls timed out after " + std::to_string(timeout.count()) + " ms");
  }
  std::vector<Json> out;
  std::exception_ptr first_error;
  for (auto id : ids) {
    auto node = mailbox_.extract(id);
    if (node.mapped().second && !first_error) first_error = node.mapped().second;
    out.push_back(std::move(node.mapped().first));
  }
  lock.unlock();
  if (first_error) std::rethrow_exception(first_error);
  return out;
}

std::vector<Json> Connection::call_all(const std::vector<std::pair<std::string, Json>>& calls,
                                       std::string_view session_id, Millis timeout) {
  std::vector<std::int64_t> ids;
  for (const auto& [method, params] : calls) ids.push_back(send(method, params, session_id));
  return collect(ids, timeout);
}

std::optional<Event> Connection::wait_event(const std::function<bool(const Event&)>& match, Millis timeout,
                                            std::uint64_t after_seq) {
  std::unique_lock lock(mutex_);
  std::uint64_t scanned = after_seq;
  std::optional<Event> found;
  auto scan = [&] {
    for (const Event& ev : events_) {
      if (ev.seq <= scanned) continue;
      scanned = ev.seq;
      if (match(ev)) {
        found = ev;
        return true;
      }
    }
    return dead_.load();
  };
  changed_.wait_for(lock, timeout, scan);
  if (!found && dead_.load()) {
    lock.unlock();
    throw_dead();
  }
  return found;
}

std::uint64_t Connection::last_event_seq() {
  std::lock_guard lock(mutex_);
  return event_seq_;
}

void Connection::poll() {
  if (!alive()) throw_dead();
}

std::string Connection::dead_reason() {
  std::lock_guard lock(mutex_);
  return why_dead_;
}

void Connection::close() {
  {
    // Dead from here on, for every thread; the calls still waiting fail on the I/O
    // thread as the socket's end comes in.
    std::lock_guard lock(mutex_);
    if (why_dead_.empty()) why_dead_ = "closed by us";
    dead_ = true;
  }
  changed_.notify_all();
  if (socket_) socket_->close();
}

std::optional<TargetInfo> Connection::target(const std::string& target_id) {
  std::lock_guard lock(mutex_);
  auto it = targets_.find(target_id);
  if (it == targets_.end()) return std::nullopt;
  return it->second;
}

bool Connection::session_detached(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  return detached_sessions_.count(session_id) != 0;
}

}  // namespace corvane::veilor::cdp
