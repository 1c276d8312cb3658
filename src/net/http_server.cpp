#include "net/http_server.hpp"

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <list>
#include <optional>
#include <unordered_map>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "net/any_stream.hpp"
#include "net/url.hpp"

namespace corvane::net {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

ServerResponse plain(int status, std::string body) {
  ServerResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

}  // namespace

struct Session;
using SessionList = std::list<Session*>;
using Clock = std::chrono::steady_clock;

// A session's place in one of the server's lists, left in constant time.
struct Place {
  SessionList* list = nullptr;
  SessionList::iterator at;

  void join(SessionList& to, Session* s) {
    if (list == &to) return;
    leave();
    list = &to;
    at = to.insert(to.end(), s);
  }
  void leave() {
    if (list == nullptr) return;
    list->erase(at);
    list = nullptr;
  }
};

struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
  boost::asio::io_context& ioc;
  ServerOptions options;
  std::vector<Route> routes;
  std::size_t read_limit = 0;  // the largest body any route takes
  std::size_t limit = 0;       // open connections, within the descriptor limit
  tcp::acceptor acceptor;
  boost::asio::steady_timer retry;  // out of descriptors
  boost::asio::steady_timer aging;  // until the oldest idle connection may give way
  bool aging_armed = false;
  std::unordered_map<Session*, std::shared_ptr<Session>> sessions;
  SessionList idle;                                         // no byte of a request yet, oldest first
  std::unordered_map<std::string, SessionList> unfinished;  // by peer address, oldest first
  bool accepting = false;                                   // an accept, or a wait before the next, is outstanding
  bool resuming = false;
  bool closed = false;
  // A connection taken while every one was busy, admitted once one ends or goes idle.
  struct Waiting {
    tcp::socket socket;
    std::string peer;
  };
  std::optional<Waiting> waiting;

  Core(boost::asio::io_context& c, ServerOptions o, std::vector<Route> r)
      : ioc(c), options(std::move(o)), routes(std::move(r)), acceptor(c), retry(c), aging(c) {
    read_limit = options.max_body;
    for (const Route& route : routes) read_limit = std::max(read_limit, route.max_body);
  }

  void accept();
  void out_of_descriptors();
  void accepted(tcp::socket socket);
  void admit(tcp::socket socket, std::string peer);
  bool may_give_way(Clock::time_point since) const { return Clock::now() - since >= options.evict_after; }
  bool close_oldest_idle();
  void resume();
  void ended(Session* s);
  void close_all();
};

struct Responder::State {
  std::weak_ptr<Session> session;
  boost::asio::io_context& ioc;
  std::atomic<bool> sent{false};

  State(std::weak_ptr<Session> s, boost::asio::io_context& c) : session(std::move(s)), ioc(c) {}
  ~State();
  void post(ServerResponse response);
};

struct Session : std::enable_shared_from_this<Session> {
  static constexpr std::size_t kHeaderLimit = 16 * 1024;
  static constexpr std::size_t kReadSize = 4096;

  std::weak_ptr<HttpServer::Core> core;
  AnyStream stream;
  std::string peer;
  Clock::time_point started = Clock::now();
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  std::optional<http::response<http::string_body>> answer;
  const Route* route = nullptr;
  std::string allowed;  // the methods the path takes, when the route is not found
  Place idle_place, unfinished_place;
  Clock::time_point idle_since, unfinished_since;
  bool fresh = true;  // no request read on it yet
  bool keep_alive = false;
  unsigned version = 11;
  bool ended = false;

  Session(std::weak_ptr<HttpServer::Core> c, tcp::socket socket, std::string address)
      : core(std::move(c)), stream(AnyStream::accepted(std::move(socket))), peer(std::move(address)) {}

  // Idle until the first byte of a request: a new connection within the header
  // deadline, a kept-alive one within keep_idle.
  void wait_for_request() {
    auto server = core.lock();
    if (!server || server->closed || ended) return end();
    if (buffer.size() > 0) return read_header();  // a request sent right after the last
    idle_since = Clock::now();
    idle_place.join(server->idle, this);
    server->resume();  // room for a new connection, if accepting waited for some
    if (fresh) {
      stream.tcp().expires_at(started + server->options.header_timeout);
    } else {
      stream.tcp().expires_after(server->options.keep_idle);
    }
    stream.async_read_some(buffer.prepare(kReadSize),
                           [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
                             self->buffer.commit(n);
                             if (ec || self->ended) return self->end();
                             self->read_header();
                           });
  }

  void read_header() {
    auto server = core.lock();
    if (!server || server->closed || ended) return end();
    idle_place.leave();
    unfinished_since = Clock::now();
    unfinished_place.join(server->unfinished[peer], this);
    if (!fresh) stream.tcp().expires_after(server->options.header_timeout);
    fresh = false;
    parser.emplace();
    parser->header_limit(kHeaderLimit);
    parser->body_limit(server->read_limit);
    http::async_read_header(
        stream, buffer, *parser,
        [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->got_header(ec); });
  }

  void got_header(const beast::error_code& ec) {
    if (ended) return;
    if (ec) return failed(ec);
    auto server = core.lock();
    if (!server || server->closed) return end();
    const auto& msg = parser->get();
    const std::string path = net::percent_decode(std::string_view(msg.target()).substr(0, msg.target().find('?')));
    route = nullptr;
    allowed.clear();
    for (const Route& r : server->routes) {
      if (r.path != path) continue;
      if (r.method == msg.method_string()) {
        route = &r;
        break;
      }
      allowed += (allowed.empty() ? "" : ",") + r.method;
    }
    const std::size_t limit = route != nullptr && route->max_body != 0 ? route->max_body : server->options.max_body;
    if (parser->content_length() && *parser->content_length() > limit) return failed(http::error::body_limit);
    parser->body_limit(limit);
    stream.tcp().expires_after(server->options.body_timeout);
    http::async_read(stream, buffer, *parser,
                     [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->got_body(ec); });
  }

  void failed(const beast::error_code& ec) {
    if (ec == http::error::body_limit) {
      keep_alive = false;
      return write(plain(413, "413: Request Entity Too Large"));
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == boost::asio::error::eof ||
        ec == boost::asio::error::operation_aborted || ec == boost::asio::error::connection_reset) {
      return end();
    }
    keep_alive = false;
    write(plain(400, "400: Bad Request"));
  }

  void got_body(const beast::error_code& ec) {
    if (ended) return;
    if (ec) return failed(ec);
    auto server = core.lock();
    if (!server || server->closed) return end();
    unfinished_place.leave();
    stream.tcp().expires_never();
    auto& msg = parser->get();
    keep_alive = msg.keep_alive();
    version = msg.version();

    ServerRequest request;
    request.method = std::string(msg.method_string());
    request.target = std::string(msg.target());
    const auto q = request.target.find('?');
    request.path = net::percent_decode(std::string_view(request.target).substr(0, q));
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    for (const auto& field : msg)
      request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    request.body = std::move(msg.body());

    if (route == nullptr) {
      if (allowed.empty()) return write(plain(404, "404: Not Found"));
      ServerResponse r = plain(405, "405: Method Not Allowed");
      r.headers.push_back({"Allow", allowed});
      return write(std::move(r));
    }
    auto state = std::make_shared<Responder::State>(weak_from_this(), server->ioc);
    route->handler(std::move(request), Responder(std::move(state)));
  }

  void write(ServerResponse response) {
    if (ended) return;
    auto server = core.lock();
    if (!server || server->closed) keep_alive = false;
    idle_place.leave();
    unfinished_place.leave();
    answer.emplace(static_cast<http::status>(response.status), version);
    answer->set(http::field::server, "corvane-net/1");
    answer->set(http::field::content_type, response.content_type);
    for (const Header& h : response.headers) answer->set(h.name, h.value);
    answer->body() = std::move(response.body);
    answer->keep_alive(keep_alive);
    answer->prepare_payload();
    if (server) stream.tcp().expires_after(server->options.write_timeout);
    http::async_write(stream, *answer, [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
      self->answer.reset();
      if (ec || !self->keep_alive) return self->end();
      self->wait_for_request();
    });
  }

  void end() {
    if (ended) return;
    ended = true;
    stream.close();
    idle_place.leave();
    unfinished_place.leave();
    if (auto server = core.lock()) server->ended(this);
  }
};

void Responder::State::post(ServerResponse response) {
  if (sent.exchange(true)) return;
  boost::asio::post(ioc, [weak = session, response = std::move(response)]() mutable {
    if (auto s = weak.lock()) s->write(std::move(response));
  });
}

Responder::State::~State() {
  if (!sent) post(plain(500, "500: Internal Server Error"));
}

void Responder::send(ServerResponse response) const { state_->post(std::move(response)); }

bool HttpServer::Core::close_oldest_idle() {
  if (idle.empty() || !may_give_way(idle.front()->idle_since)) return false;
  idle.front()->end();
  return true;
}

void HttpServer::Core::accept() {
  accepting = true;
  acceptor.async_accept([self = shared_from_this()](const beast::error_code& ec, tcp::socket socket) {
    self->accepting = false;
    if (self->closed) return;
    if (ec == boost::asio::error::no_descriptors || ec == boost::asio::error::no_buffer_space ||
        ec == boost::asio::error::no_memory || ec.value() == ENFILE) {
      return self->out_of_descriptors();
    }
    if (!ec) self->accepted(std::move(socket));
    self->resume();
  });
}

// Accepting fails at once without a free descriptor, whether or not a connection
// waits, and would fail again at once: give an idle connection up for one that waits,
// or wait for one to come, or let the process breathe first.
void HttpServer::Core::out_of_descriptors() {
  pollfd listening{acceptor.native_handle(), POLLIN, 0};
  const bool waits = ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN) != 0;
  accepting = true;
  auto again = [self = shared_from_this()](const beast::error_code& ec) {
    self->accepting = false;
    if (!ec) self->resume();
  };
  if (!waits) return acceptor.async_wait(tcp::acceptor::wait_read, again);
  if (!idle.empty() && may_give_way(idle.front()->idle_since)) {
    accepting = false;
    close_oldest_idle();
    return resume();
  }
  retry.expires_after(std::chrono::milliseconds(100));
  retry.async_wait(again);
}

void HttpServer::Core::resume() {
  if (closed || resuming) return;
  resuming = true;
  while (waiting && (sessions.size() < limit || close_oldest_idle())) {
    Waiting next = std::move(*waiting);
    waiting.reset();
    admit(std::move(next.socket), std::move(next.peer));
  }
  resuming = false;
  const bool room = sessions.size() < limit || (!idle.empty() && may_give_way(idle.front()->idle_since));
  if (!waiting && !accepting && room) return accept();
  // Full: new connections wait in the listen queue until one ends, or the oldest idle
  // one has been idle long enough to give way.
  if (room || idle.empty() || aging_armed) return;
  aging_armed = true;
  aging.expires_at(idle.front()->idle_since + options.evict_after);
  aging.async_wait([self = shared_from_this()](const beast::error_code& ec) {
    self->aging_armed = false;
    if (!ec) self->resume();
  });
}

void HttpServer::Core::accepted(tcp::socket socket) {
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return;  // gone before it was taken
  std::string peer = remote.address().to_string();
  if (auto it = unfinished.find(peer); it != unfinished.end() && it->second.size() >= options.max_unfinished_per_peer &&
                                       may_give_way(it->second.front()->unfinished_since)) {
    it->second.front()->end();
  }
  if (sessions.size() >= limit && !close_oldest_idle()) {
    waiting.emplace(Waiting{std::move(socket), std::move(peer)});
    return;
  }
  admit(std::move(socket), std::move(peer));
}

void HttpServer::Core::admit(tcp::socket socket, std::string peer) {
  auto session = std::make_shared<Session>(weak_from_this(), std::move(socket), std::move(peer));
  sessions.emplace(session.get(), session);
  session->wait_for_request();
}

void HttpServer::Core::ended(Session* s) {
  if (auto it = unfinished.find(s->peer); it != unfinished.end() && it->second.empty()) unfinished.erase(it);
  auto held = sessions.find(s);
  if (held == sessions.end()) return;
  std::shared_ptr<Session> keep = std::move(held->second);  // it may be running its last handler
  sessions.erase(held);
  resume();
}

void HttpServer::Core::close_all() {
  if (closed) return;
  closed = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  retry.cancel();
  aging.cancel();
  waiting.reset();
  std::vector<std::shared_ptr<Session>> open;
  for (auto& [raw, s] : sessions) open.push_back(s);
  for (const auto& s : open) s->end();
  sessions.clear();
  idle.clear();
  unfinished.clear();
}

namespace {

// Connections beyond half the process's descriptors would starve the rest of the host
// (and this server's own accepts) of them.
std::size_t connection_limit(std::size_t wanted) {
  struct rlimit nofile {};
  if (getrlimit(RLIMIT_NOFILE, &nofile) != 0 || nofile.rlim_cur == RLIM_INFINITY)
    return std::max<std::size_t>(wanted, 1);
  return std::max<std::size_t>(1, std::min<std::size_t>(wanted, nofile.rlim_cur / 2));
}

}  // namespace

HttpServer::HttpServer(IoThreadPtr io, std::shared_ptr<Core> core, std::uint16_t port)
    : io_(std::move(io)), core_(std::move(core)), port_(port) {}

Result<std::shared_ptr<HttpServer>> HttpServer::listen(IoThreadPtr io, ServerOptions options,
                                                       std::vector<Route> routes) {
  const std::string where = options.address + ":" + std::to_string(options.port);
  beast::error_code ec;
  const auto address = boost::asio::ip::make_address(options.address, ec);
  if (ec) return Error{ErrorKind::bind, "cannot listen on " + where + ": bad address"};
  auto core = std::make_shared<Core>(io->context(), options, std::move(routes));
  core->limit = connection_limit(options.max_connections);
  const tcp::endpoint endpoint(address, options.port);
  auto& acceptor = core->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Connections of an earlier server on this port may linger in TIME_WAIT.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{ErrorKind::bind, "cannot listen on " + where + ": " + ec.message()};
  const std::uint16_t port = acceptor.local_endpoint(ec).port();
  boost::asio::post(io->context(), [core] { core->accept(); });
  return std::shared_ptr<HttpServer>(new HttpServer(std::move(io), std::move(core), port));
}

HttpServer::~HttpServer() { close(); }

void HttpServer::close() {
  if (io_->on_thread()) return core_->close_all();
  std::promise<void> done;
  auto finished = done.get_future();
  boost::asio::post(io_->context(), [core = core_, &done] {
    core->close_all();
    done.set_value();
  });
  finished.wait();
}

}  // namespace corvane::net
