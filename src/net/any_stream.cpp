#include "net/any_stream.hpp"

#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace corvane::net {

namespace {

template <class Stream>
struct Concrete final : AnyStream::Layer {
  Stream stream;

  template <class... Args>
  explicit Concrete(Args&&... args) : stream(std::forward<Args>(args)...) {}

  void read_some(const MutableRun& buffers, AnyStream::IoHandler handler) override {
    stream.async_read_some(buffers, std::move(handler));
  }
  void write_some(const ConstRun& buffers, AnyStream::IoHandler handler) override {
    stream.async_write_some(buffers, std::move(handler));
  }
  void teardown(beast::role_type role, beast::error_code& ec) override {
    using beast::websocket::teardown;
    teardown(role, stream, ec);
  }
  void async_teardown(beast::role_type role, AnyStream::TeardownHandler handler) override {
    using beast::websocket::async_teardown;
    async_teardown(role, stream, std::move(handler));
  }
  PlainStream& tcp() override { return beast::get_lowest_layer(stream); }
  TlsStream* tls() override {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      return &stream;
    } else {
      return nullptr;
    }
  }
};

}  // namespace

AnyStream AnyStream::plain(const executor_type& ex) {
  return AnyStream(ex, std::make_unique<Concrete<PlainStream>>(ex));
}

AnyStream AnyStream::secure(const executor_type& ex, boost::asio::ssl::context& tls) {
  return AnyStream(ex, std::make_unique<Concrete<TlsStream>>(ex, tls));
}

AnyStream AnyStream::accepted(boost::asio::ip::tcp::socket socket) {
  executor_type ex = socket.get_executor();
  return AnyStream(std::move(ex), std::make_unique<Concrete<PlainStream>>(std::move(socket)));
}

void AnyStream::close() {
  beast::error_code ignored;
  auto& socket = tcp().socket();
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace corvane::net
