#pragma once
// How a client connection (net/any_stream.hpp) is opened: the host resolved, a TCP
// connection made to the first address that answers, the TLS handshake done with the
// name checked. Used by the HTTP and WebSocket clients.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "net/any_stream.hpp"
#include "net/error.hpp"
#include "net/tls.hpp"
#include "net/url.hpp"

namespace corvane::net {

using tcp = boost::asio::ip::tcp;

// Opens a stream to `url`'s host and port. `tls` is null for plain connections.
// `done` runs once on the I/O thread; cancel() ends the attempt with `cancelled`.
class Opener : public std::enable_shared_from_this<Opener> {
 public:
  using Done = std::function<void(Result<AnyStream>)>;
  static std::shared_ptr<Opener> start(boost::asio::io_context& ioc, const Url& url, std::shared_ptr<ssl::context> tls,
                                       Done done);
  void cancel();

  Opener(boost::asio::io_context& ioc, Url url, std::shared_ptr<ssl::context> tls, Done done);

 private:
  void resolved(const beast::error_code& ec, const tcp::resolver::results_type& results);
  void connected(const beast::error_code& ec);
  void handshaken(const beast::error_code& ec);
  void finish(Result<AnyStream> result);

  Url url_;
  std::shared_ptr<ssl::context> tls_;
  Done done_;
  tcp::resolver resolver_;
  std::optional<AnyStream> stream_;
  bool finished_ = false;
};

// "localhost" or a name under it: the loopback addresses, never asked of the name service.
bool is_loopback_name(std::string_view host);

// "host:port" as errors name it.
std::string endpoint_text(const Url& url);

}  // namespace corvane::net
