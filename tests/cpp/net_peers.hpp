#pragma once
// Peers for the network tests, written with Beast's blocking calls so that they share
// no code with the asynchronous client and server under test: a listener on
// 127.0.0.1 (plain or TLS) that runs a script on each connection in a thread of its
// own, and the stream those scripts read and write.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace corvane::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A blocking stream over a plain or TLS connection (Beast's SyncStream concept).
class PeerStream {
 public:
  explicit PeerStream(tcp::socket socket) : layers_(std::move(socket)) {}
  PeerStream(tcp::socket socket, asio::ssl::context& ctx) : layers_(std::in_place_type<Tls>, std::move(socket), ctx) {}

  tcp::socket& socket() {
    if (auto* s = std::get_if<tcp::socket>(&layers_)) return *s;
    return std::get<Tls>(layers_).next_layer();
  }
  bool tls_handshake() {
    beast::error_code ec;
    if (auto* t = std::get_if<Tls>(&layers_)) t->handshake(asio::ssl::stream_base::server, ec);
    return !ec;
  }
  void close() {
    beast::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }

  using executor_type = tcp::socket::executor_type;
  executor_type get_executor() { return socket().get_executor(); }

  template <class Buffers>
  std::size_t read_some(const Buffers& b) {
    beast::error_code ec;
    auto n = read_some(b, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& b, beast::error_code& ec) {
    return std::visit([&](auto& s) { return s.read_some(b, ec); }, layers_);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& b) {
    beast::error_code ec;
    auto n = write_some(b, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& b, beast::error_code& ec) {
    return std::visit([&](auto& s) { return s.write_some(b, ec); }, layers_);
  }

 private:
  using Tls = asio::ssl::stream<tcp::socket>;
  std::variant<tcp::socket, Tls> layers_;
};

// What a WebSocket stream over a PeerStream does when it closes.
inline void teardown(beast::role_type, PeerStream& stream, beast::error_code& ec) {
  stream.close();
  ec = {};
}

class Peer {
 public:
  using Script = std::function<void(PeerStream&)>;

  // Listens on 127.0.0.1 on a port the system picks; with `tls`, each connection
  // does the TLS handshake before its script runs.
  explicit Peer(Script script, std::optional<std::pair<std::string, std::string>> tls_pem = std::nullopt);
  ~Peer();

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& scheme, const std::string& target, const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_) + target;
  }
  int connections() const { return connections_; }

 private:
  void serve();
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::optional<asio::ssl::context> tls_;
  Script script_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::shared_ptr<PeerStream>> streams_;
  std::vector<std::thread> threads_;
  std::thread acceptor_thread_;
};

// One HTTP exchange after another on a peer connection, until the handler says
// otherwise or the client goes. The handler fills the response (status, body, headers).
enum class Then { go_on, close_after, drop_unanswered };
using HttpHandler = std::function<Then(const http::request<http::string_body>&, http::response<http::string_body>&)>;
Peer::Script http_script(HttpHandler handler);

}  // namespace corvane::testing
