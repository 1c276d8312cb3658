#include "net/http_server.hpp"

#include <atomic>
#include <future>
#include <optional>
#include <set>

#include <boost/asio/post.hpp>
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

struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
  boost::asio::io_context& ioc;
  ServerOptions options;
  std::vector<Route> routes;
  tcp::acceptor acceptor;
  std::set<std::shared_ptr<Session>> sessions;
  bool closed = false;

  Core(boost::asio::io_context& c, ServerOptions o, std::vector<Route> r)
      : ioc(c), options(std::move(o)), routes(std::move(r)), acceptor(c) {}

  void accept();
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
  std::weak_ptr<HttpServer::Core> core;
  AnyStream stream;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  std::optional<http::response<http::string_body>> answer;
  bool first = true;
  bool keep_alive = false;
  unsigned version = 11;
  bool ended = false;

  Session(std::weak_ptr<HttpServer::Core> c, tcp::socket socket)
      : core(std::move(c)), stream(AnyStream::accepted(std::move(socket))) {}

  void read() {
    auto server = core.lock();
    if (!server || server->closed || ended) return end();
    parser.emplace();
    parser->body_limit(server->options.max_body);
    parser->header_limit(16 * 1024);
    stream.tcp().expires_after(first ? server->options.request_timeout : server->options.keep_idle);
    first = false;
    http::async_read(stream, buffer, *parser, [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
      self->got(ec);
    });
  }

  void got(const beast::error_code& ec) {
    if (ended) return;
    if (ec == http::error::body_limit) {
      keep_alive = false;
      return write(plain(413, "413: Request Entity Too Large"));
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == boost::asio::error::eof ||
        ec == boost::asio::error::operation_aborted || ec == boost::asio::error::connection_reset) {
      return end();
    }
    if (ec) {
      keep_alive = false;
      return write(plain(400, "400: Bad Request"));
    }
    auto server = core.lock();
    if (!server || server->closed) return end();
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
    for (const auto& field : msg) request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    request.body = std::move(msg.body());

    const Route* route = nullptr;
    std::string allowed;
    for (const Route& r : server->routes) {
      if (r.path != request.path) continue;
      if (r.method == request.method) {
        route = &r;
        break;
      }
      allowed += (allowed.empty() ? "" : ",") + r.method;
    }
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
    if (server && server->closed) keep_alive = false;
    answer.emplace(static_cast<http::status>(response.status), version);
    answer->set(http::field::server, "corvane-net/1");
    answer->set(http::field::content_type, response.content_type);
    for (const Header& h : response.headers) answer->set(h.name, h.value);
    answer->body() = std::move(response.body);
    answer->keep_alive(keep_alive);
    answer->prepare_payload();
    if (server) stream.tcp().expires_after(server->options.request_timeout);
    http::async_write(stream, *answer, [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
      self->answer.reset();
      if (ec || !self->keep_alive) return self->end();
      self->read();
    });
  }

  void end() {
    if (ended) return;
    ended = true;
    stream.close();
    if (auto server = core.lock()) server->sessions.erase(shared_from_this());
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

void HttpServer::Core::accept() {
  acceptor.async_accept([self = shared_from_this()](const beast::error_code& ec, tcp::socket socket) {
    if (self->closed) return;
    if (!ec) {
      if (self->sessions.size() >= self->options.max_connections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto session = std::make_shared<Session>(self, std::move(socket));
        self->sessions.insert(session);
        session->read();
      }
    }
    // A failed accept (out of descriptors, a reset before it was taken) must not end
    // the server.
    self->accept();
  });
}

void HttpServer::Core::close_all() {
  if (closed) return;
  closed = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  auto open = sessions;
  for (const auto& s : open) s->end();
  sessions.clear();
}

HttpServer::HttpServer(IoThreadPtr io, std::shared_ptr<Core> core, std::uint16_t port)
    : io_(std::move(io)), core_(std::move(core)), port_(port) {}

Result<std::shared_ptr<HttpServer>> HttpServer::listen(IoThreadPtr io, ServerOptions options,
                                                       std::vector<Route> routes) {
  const std::string where = options.address + ":" + std::to_string(options.port);
  beast::error_code ec;
  const auto address = boost::asio::ip::make_address(options.address, ec);
  if (ec) return Error{ErrorKind::bind, "cannot listen on " + where + ": bad address"};
  auto core = std::make_shared<Core>(io->context(), options, std::move(routes));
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
