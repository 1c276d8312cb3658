#include "net/http_client.hpp"

#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include "net/stream.hpp"

namespace corvane::net {

namespace http = beast::http;
using Millis = std::chrono::milliseconds;

namespace {

std::string seconds_text(Millis ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
  return std::to_string(ms.count()) + " ms";
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool is_field_value(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// A kept connection whose peer has closed it (or sent something unasked) is not
// worth a request: find out without blocking.
bool still_usable(AnyStream& stream) {
  auto& socket = stream.tcp().socket();
  if (!socket.is_open()) return false;
#ifndef _WIN32
  char byte;
  const auto got = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
#else
  return true;
#endif
}

// Errors that mean a kept connection went stale before our request reached a peer
// willing to answer it.
bool stale_connection(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == boost::asio::error::eof ||
         ec == boost::asio::error::connection_reset || ec == boost::asio::error::broken_pipe ||
         ec == boost::asio::ssl::error::stream_truncated;
}

}  // namespace

struct Connection {
  AnyStream stream;
  beast::flat_buffer buffer;
  boost::asio::steady_timer idle_timer;
  bool reused = false;

  Connection(boost::asio::io_context& ioc, AnyStream s) : stream(std::move(s)), idle_timer(ioc) {}
};
using ConnectionPtr = std::shared_ptr<Connection>;

struct Exchange;
using ExchangePtr = std::shared_ptr<Exchange>;

struct Pool {
  std::vector<ConnectionPtr> idle;
  std::size_t busy = 0;  // connections checked out or being opened
  std::deque<ExchangePtr> waiting;
};

struct Exchange : std::enable_shared_from_this<Exchange> {
  Request request;
  HttpClient::Handler done;
  Url url;
  std::string origin;
  http::request<http::string_body> message;
  std::optional<http::response_parser<http::string_body>> parser;
  boost::asio::steady_timer deadline;
  std::shared_ptr<Opener> opener;
  ConnectionPtr connection;
  Millis timeout{0};
  bool finished = false;
  bool retried = false;

  Exchange(boost::asio::io_context& ioc, Request r, HttpClient::Handler d)
      : request(std::move(r)), done(std::move(d)), deadline(ioc) {}
};

struct HttpClient::Core : std::enable_shared_from_this<HttpClient::Core> {
  boost::asio::io_context& ioc;
  ClientOptions options;
  std::shared_ptr<ssl::context> tls;  // made on the first https exchange
  std::map<std::string, Pool> pools;
  std::set<ExchangePtr> running;
  std::atomic<bool> closed{false};

  Core(boost::asio::io_context& c, ClientOptions o) : ioc(c), options(std::move(o)) {}

  void start(const ExchangePtr& ex) {
    if (closed) return finish(ex, Error{ErrorKind::closed, "Session is closed"});
    std::string why;
    auto url = parse_url(ex->request.url, &why);
    if (!url || url->websocket()) {
      if (url) why = "not an http or https address";
      return finish(ex, Error{ErrorKind::invalid_url, "Invalid URL " + without_query(ex->request.url) + ": " + why});
    }
    ex->url = std::move(*url);
    ex->origin = ex->url.origin();
    if (auto problem = build_message(*ex)) return finish(ex, Error{ErrorKind::invalid_url, *problem});

    running.insert(ex);
    ex->timeout = ex->request.timeout.value_or(options.timeout);
    ex->deadline.expires_after(ex->timeout);
    ex->deadline.async_wait([self = shared_from_this(), ex](const beast::error_code& ec) {
      if (ec || ex->finished) return;
      self->abort(ex, Error{ErrorKind::timeout,
                            "Request to " + endpoint_text(ex->url) + " timed out after " + seconds_text(ex->timeout)});
    });
    acquire(ex, true);
  }

  std::optional<std::string> build_message(Exchange& ex) {
    const Request& r = ex.request;
    if (!is_token(r.method)) return "Invalid HTTP method";
    const http::verb verb = http::string_to_verb(r.method);
    if (verb == http::verb::unknown) {
      ex.message.method_string(r.method);
    } else {
      ex.message.method(verb);
    }
    ex.message.target(ex.url.target);
    ex.message.version(11);
    ex.message.set(http::field::host, ex.url.host_header());
    ex.message.set(http::field::user_agent, options.user_agent);
    ex.message.set(http::field::accept, "*/*");
    for (const Header& h : r.headers) {
      if (!is_token(h.name) || !is_field_value(h.value)) return "Invalid header " + h.name;
      ex.message.set(h.name, h.value);
    }
    ex.message.body() = r.body;
    ex.message.keep_alive(true);
    const bool sends_body = !r.body.empty() || verb == http::verb::post || verb == http::verb::put ||
                            verb == http::verb::patch;
    if (sends_body) ex.message.content_length(r.body.size());
    return std::nullopt;
  }

  // A kept connection when there is one, a new one while the host's limit allows,
  // else a place in the host's queue.
  void acquire(const ExchangePtr& ex, bool may_reuse) {
    Pool& pool = pools[ex->origin];
    while (may_reuse && !pool.idle.empty()) {
      ConnectionPtr c = std::move(pool.idle.back());
      pool.idle.pop_back();
      c->idle_timer.cancel();
      if (!still_usable(c->stream)) {
        c->stream.close();
        continue;
      }
      c->reused = true;
      ++pool.busy;
      ex->connection = std::move(c);
      return send(ex);
    }
    if (pool.busy >= options.max_connections_per_host) {
      pool.waiting.push_back(ex);
      return;
    }
    ++pool.busy;
    if (ex->url.secure() && !tls) tls = make_client_tls();
    ex->opener = Opener::start(ioc, ex->url, ex->url.secure() ? tls : nullptr,
                               [self = shared_from_this(), ex](Result<AnyStream> opened) {
                                 ex->opener.reset();
                                 if (!opened.ok()) {
                                   self->release_slot(ex->origin);
                                   if (opened.error().kind != ErrorKind::cancelled) self->finish(ex, opened.error());
                                   return;
                                 }
                                 if (ex->finished) {
                                   opened.value().close();
                                   self->release_slot(ex->origin);
                                   return;
                                 }
                                 ex->connection = std::make_shared<Connection>(self->ioc, std::move(opened).value());
                                 self->send(ex);
                               });
  }

  void send(const ExchangePtr& ex) {
    ConnectionPtr c = ex->connection;
    http::async_write(c->stream, ex->message,
                      [self = shared_from_this(), ex, c](const beast::error_code& ec, std::size_t) {
                        if (ex->finished || ex->connection != c) return;
                        if (ec) return self->failed(ex, ec, false);
                        self->receive(ex);
                      });
  }

  void receive(const ExchangePtr& ex) {
    ConnectionPtr c = ex->connection;
    ex->parser.emplace();
    ex->parser->body_limit(options.max_body);
    ex->parser->header_limit(64 * 1024);
    if (ex->message.method() == http::verb::head) ex->parser->skip(true);
    http::async_read(c->stream, c->buffer, *ex->parser,
                     [self = shared_from_this(), ex, c](const beast::error_code& ec, std::size_t) {
                       if (ex->finished || ex->connection != c) return;
                       if (ec) return self->failed(ex, ec, true);
                       self->answered(ex);
                     });
  }

  void failed(const ExchangePtr& ex, const beast::error_code& ec, bool reading) {
    ConnectionPtr c = ex->connection;
    const bool nothing_back = !reading || !ex->parser || !ex->parser->got_some();
    drop_connection(ex);
    if (c->reused && !ex->retried && nothing_back && stale_connection(ec)) {
      ex->retried = true;  // once, on a fresh connection
      return acquire(ex, false);
    }
    if (ec == http::error::body_limit) {
      return finish(ex, Error{ErrorKind::too_large, "Response body from " + endpoint_text(ex->url) + " exceeds " +
                                                        std::to_string(options.max_body) + " bytes"});
    }
    if (ec == http::error::header_limit) {
      return finish(ex,
                    Error{ErrorKind::too_large, "Response header from " + endpoint_text(ex->url) + " is too large"});
    }
    if (stale_connection(ec) && nothing_back) {
      return finish(ex, Error{ErrorKind::protocol, "Server disconnected: " + endpoint_text(ex->url)});
    }
    finish(ex, Error{ErrorKind::protocol, "Connection to " + endpoint_text(ex->url) + " failed: " + ec.message()});
  }

  void answered(const ExchangePtr& ex) {
    auto& msg = ex->parser->get();
    Response response;
    response.status = static_cast<int>(msg.result_int());
    response.reason = std::string(msg.reason());
    for (const auto& field : msg) {
      response.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    response.body = std::move(msg.body());
    const bool keep = ex->parser->keep_alive() && !closed;
    ConnectionPtr c = ex->connection;
    ex->connection.reset();
    Pool& pool = pools[ex->origin];
    --pool.busy;
    if (keep) {
      keep_idle(ex->origin, c);
    } else {
      c->stream.close();
    }
    pump(ex->origin);
    finish(ex, std::move(response));
  }

  void keep_idle(const std::string& origin, const ConnectionPtr& c) {
    pools[origin].idle.push_back(c);
    c->idle_timer.expires_after(options.keep_idle);
    std::weak_ptr<Connection> weak = c;
    c->idle_timer.async_wait([self = shared_from_this(), origin, weak](const beast::error_code& ec) {
      auto c = weak.lock();
      if (ec || !c) return;
      auto& idle = self->pools[origin].idle;
      for (auto it = idle.begin(); it != idle.end(); ++it) {
        if (*it == c) {
          idle.erase(it);
          c->stream.close();
          break;
        }
      }
    });
  }

  void drop_connection(const ExchangePtr& ex) {
    if (!ex->connection) return;
    ex->connection->stream.close();
    ex->connection.reset();
    release_slot(ex->origin);
  }

  void release_slot(const std::string& origin) {
    Pool& pool = pools[origin];
    if (pool.busy > 0) --pool.busy;
    pump(origin);
  }

  // Hands a freed place to the next exchange waiting for this host.
  void pump(const std::string& origin) {
    Pool& pool = pools[origin];
    while (!pool.waiting.empty() && (pool.busy < options.max_connections_per_host || !pool.idle.empty())) {
      ExchangePtr next = std::move(pool.waiting.front());
      pool.waiting.pop_front();
      if (!next->finished) return acquire(next, true);
    }
  }

  void abort(const ExchangePtr& ex, Error error) {
    if (ex->finished) return;
    if (ex->opener) ex->opener->cancel();
    drop_connection(ex);
    auto& waiting = pools[ex->origin].waiting;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (*it == ex) {
        waiting.erase(it);
        break;
      }
    }
    finish(ex, std::move(error));
  }

  void finish(const ExchangePtr& ex, Result<Response> result) {
    if (ex->finished) return;
    ex->finished = true;
    ex->deadline.cancel();
    running.erase(ex);
    HttpClient::Handler done = std::move(ex->done);
    done(std::move(result));
  }

  void close_all() {
    closed = true;
    for (auto& [origin, pool] : pools) {
      for (auto& c : pool.idle) {
        c->idle_timer.cancel();
        c->stream.close();
      }
      pool.idle.clear();
    }
    std::vector<ExchangePtr> still(running.begin(), running.end());
    for (auto& ex : still) abort(ex, Error{ErrorKind::closed, "Session is closed"});
  }
};

namespace {

class ExchangeTicket final : public HttpClient::Ticket {
 public:
  ExchangeTicket(std::weak_ptr<HttpClient::Core> core, std::weak_ptr<Exchange> ex, boost::asio::io_context& ioc)
      : core_(std::move(core)), ex_(std::move(ex)), ioc_(ioc) {}
  void cancel() override {
    boost::asio::post(ioc_, [core = core_, ex = ex_] {
      auto c = core.lock();
      auto e = ex.lock();
      if (c && e) c->abort(e, Error{ErrorKind::cancelled, "Request cancelled"});
    });
  }

 private:
  std::weak_ptr<HttpClient::Core> core_;
  std::weak_ptr<Exchange> ex_;
  boost::asio::io_context& ioc_;
};

}  // namespace

HttpClient::HttpClient(IoThreadPtr io, std::shared_ptr<Core> core) : io_(std::move(io)), core_(std::move(core)) {}

std::shared_ptr<HttpClient> HttpClient::create(IoThreadPtr io, ClientOptions options) {
  auto core = std::make_shared<Core>(io->context(), std::move(options));
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(io), std::move(core)));
}

HttpClient::~HttpClient() { close(); }

std::shared_ptr<HttpClient::Ticket> HttpClient::request(Request request, Handler done) {
  auto ex = std::make_shared<Exchange>(io_->context(), std::move(request), std::move(done));
  auto ticket = std::make_shared<ExchangeTicket>(core_, ex, io_->context());
  boost::asio::post(io_->context(), [core = core_, ex] { core->start(ex); });
  return ticket;
}

void HttpClient::close() {
  if (core_->closed.exchange(true)) return;
  boost::asio::post(io_->context(), [core = core_] { core->close_all(); });
}

bool HttpClient::closed() const { return core_->closed; }

}  // namespace corvane::net
