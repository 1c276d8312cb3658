#pragma once
// An HTTP/1.1 client on an owner's I/O thread: kept-alive connections per origin,
// TLS with the system's certificates, one total time-out per exchange (connecting
// included), bounded responses. Redirects are not followed: an answer goes back to
// the caller as it came, and no credential travels to a host it was not meant for.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "net/error.hpp"
#include "net/http_types.hpp"
#include "net/io_thread.hpp"

namespace corvane::net {

struct ClientOptions {
  std::chrono::milliseconds timeout{30000};  // per exchange, when the request sets none
  std::size_t max_body = 64u << 20;          // a larger response fails with too_large
  std::size_t max_connections_per_host = 100;
  std::chrono::milliseconds keep_idle{15000};  // an idle connection is closed after this
  std::string user_agent = "corvane-net/1";
};

class HttpClient {
 public:
  using Handler = std::function<void(Result<Response>)>;

  // Gives up one exchange from any thread; its handler then answers `cancelled`.
  class Ticket {
   public:
    virtual ~Ticket() = default;
    virtual void cancel() = 0;
  };

  static std::shared_ptr<HttpClient> create(IoThreadPtr io, ClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts one exchange; callable from any thread. `done` runs exactly once, on the
  // I/O thread, with the response (whatever its status) or the error.
  std::shared_ptr<Ticket> request(Request request, Handler done);

  // Closes every connection; exchanges still running and every later one answer
  // `closed` ("Session is closed"). Callable from any thread, more than once.
  void close();
  bool closed() const;

  const IoThreadPtr& io() const { return io_; }

  struct Core;

 private:
  HttpClient(IoThreadPtr io, std::shared_ptr<Core> core);
  IoThreadPtr io_;
  std::shared_ptr<Core> core_;
};

}  // namespace corvane::net
