#pragma once
// A small HTTP/1.1 server on an owner's I/O thread: exact routes by method and path,
// bounded requests with deadlines, kept-alive connections, limits that keep it
// answering while clients hold connections open, and answers given later from any
// thread. What no route takes gets the usual 404 or 405; a handler that lets its
// responder go without answering gets a 500, so no client waits for ever.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/error.hpp"
#include "net/http_types.hpp"
#include "net/io_thread.hpp"

namespace corvane::net {

struct ServerRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // target without its query, percent-decoded
  std::string query;   // after "?", as sent
  Headers headers;
  std::string body;
};

struct ServerResponse {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  Headers headers;
};

// Answers one request, once, from any thread; copies share that one answer.
class Responder {
 public:
  struct State;
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void send(ServerResponse response) const;

 private:
  std::shared_ptr<State> state_;
};

using RouteHandler = std::function<void(ServerRequest&&, Responder)>;  // runs on the I/O thread

struct Route {
  std::string method;
  std::string path;
  RouteHandler handler;
  std::size_t max_body = 0;  // a larger body gets 413; 0: the server's max_body
};

// The limits that keep a server answering while some clients hold connections open
// without finishing a request (nginx's client_header_timeout, client_body_timeout,
// keepalive_timeout and limit_conn are the model).
struct ServerOptions {
  std::string address = "0.0.0.0";
  std::uint16_t port = 0;           // 0: the system picks one
  std::size_t max_body = 1u << 20;  // a larger body gets 413
  // From a new connection's start, or a kept-alive one's first byte, to the end of the
  // request's headers.
  std::chrono::milliseconds header_timeout{10000};
  std::chrono::milliseconds body_timeout{10000};   // from the headers' end to the body's
  std::chrono::milliseconds keep_idle{15000};      // a kept-alive connection waiting for a request
  std::chrono::milliseconds write_timeout{10000};  // to write one answer
  // Open connections. At the cap a new one closes the oldest idle one (no byte of a
  // request yet); with none idle, new ones wait in the listen queue. Never more than
  // half the process's descriptor limit.
  std::size_t max_connections = 1024;
  // Connections of one address that have begun a request and not finished it. Past it
  // a new connection closes the address's oldest such one, so a peer that dribbles
  // only takes the place of its own.
  std::size_t max_unfinished_per_peer = 32;
  // A connection gives way to a new one only once it has been idle, or unfinished,
  // this long: a burst of new connections is not mistaken for idle ones, and waits.
  std::chrono::milliseconds evict_after{1000};
};

class HttpServer {
 public:
  // Binds and listens before it answers (the caller knows the port listens), then
  // serves on the I/O thread. Callable from any thread.
  static Result<std::shared_ptr<HttpServer>> listen(IoThreadPtr io, ServerOptions options, std::vector<Route> routes);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Stops listening and closes every connection; answers still to come are dropped.
  // Callable from any thread, more than once; the port is free once it returns.
  void close();

  struct Core;

 private:
  HttpServer(IoThreadPtr io, std::shared_ptr<Core> core, std::uint16_t port);
  IoThreadPtr io_;
  std::shared_ptr<Core> core_;
  std::uint16_t port_;
};

}  // namespace corvane::net
