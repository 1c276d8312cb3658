#pragma once
// One client connection's byte stream, plain or TLS, and how it is opened: the host
// resolved, a TCP connection made to the first address that answers, the TLS
// handshake done with the name checked. Used by the HTTP and WebSocket clients.

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "net/error.hpp"
#include "net/tls.hpp"
#include "net/url.hpp"

namespace corvane::net {

namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

struct Stream {
  std::variant<PlainStream, TlsStream> layers;

  beast::tcp_stream& tcp() {
    if (auto* plain = std::get_if<PlainStream>(&layers)) return *plain;
    return std::get<TlsStream>(layers).next_layer();
  }
  void close() {
    beast::error_code ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp().socket().close(ignored);
  }
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), layers);
  }
};

// Opens a stream to `url`'s host and port. `tls` is null for plain connections.
// `done` runs once on the I/O thread; cancel() ends the attempt with `cancelled`.
class Opener : public std::enable_shared_from_this<Opener> {
 public:
  using Done = std::function<void(Result<std::unique_ptr<Stream>>)>;
  static std::shared_ptr<Opener> start(boost::asio::io_context& ioc, const Url& url,
                                       std::shared_ptr<ssl::context> tls, Done done);
  void cancel();

  Opener(boost::asio::io_context& ioc, Url url, std::shared_ptr<ssl::context> tls, Done done);

 private:
  void resolved(const beast::error_code& ec, const tcp::resolver::results_type& results);
  void connected(const beast::error_code& ec);
  void handshaken(const beast::error_code& ec);
  void finish(Result<std::unique_ptr<Stream>> result);

  Url url_;
  std::shared_ptr<ssl::context> tls_;
  Done done_;
  tcp::resolver resolver_;
  std::unique_ptr<Stream> stream_;
  bool finished_ = false;
};

// "host:port" as errors name it.
std::string endpoint_text(const Url& url);

}  // namespace corvane::net
