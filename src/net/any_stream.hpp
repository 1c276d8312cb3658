#pragma once
// One connection's byte stream, plain or TLS, behind one type. Beast's HTTP and
// WebSocket operations are heavy templates over their stream: written against this
// one, they are compiled once instead of once per kind of connection, and the TCP
// stream's own operations only here. Each read
// or write costs a virtual call and a type-erased handler, nothing next to a syscall.

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

// Declared here so that users of a plain connection need not parse TLS: the stream's
// definition is in <boost/beast/ssl/ssl_stream.hpp>.
namespace boost::asio::ssl {
class context;
}
namespace boost::beast {
template <class NextLayer>
class ssl_stream;
}

namespace corvane::net {

namespace beast = boost::beast;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<PlainStream>;

// The first non-empty buffers of a sequence, up to Asio's own limit for one system
// call; a read or write of some bytes may leave the rest for its next call.
template <class Buffer>
struct BufferRun {
  static constexpr std::size_t capacity = 64;
  std::array<Buffer, capacity> items;
  std::size_t count = 0;

  template <class Sequence>
  explicit BufferRun(const Sequence& buffers) {
    auto end = boost::asio::buffer_sequence_end(buffers);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end && count < capacity; ++it) {
      Buffer b(*it);
      if (b.size() != 0) items[count++] = b;
    }
  }
  const Buffer* begin() const { return items.data(); }
  const Buffer* end() const { return items.data() + count; }
};
using MutableRun = BufferRun<boost::asio::mutable_buffer>;
using ConstRun = BufferRun<boost::asio::const_buffer>;

class AnyStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  // A caller's handler, erased, still run on the executor it asks for (Asio's erased
  // executor cannot post, which Beast's operations do).
  template <class Signature>
  using Erased = boost::asio::executor_binder<boost::asio::any_completion_handler<Signature>, executor_type>;
  using IoHandler = Erased<void(beast::error_code, std::size_t)>;
  using TeardownHandler = Erased<void(beast::error_code)>;

  // What each kind of connection does; see any_stream.cpp.
  struct Layer {
    virtual ~Layer() = default;
    virtual void read_some(const MutableRun& buffers, IoHandler handler) = 0;
    virtual void write_some(const ConstRun& buffers, IoHandler handler) = 0;
    virtual void teardown(beast::role_type role, beast::error_code& ec) = 0;
    virtual void async_teardown(beast::role_type role, TeardownHandler handler) = 0;
    virtual PlainStream& tcp() = 0;
    virtual TlsStream* tls() = 0;
  };

  // A connection not yet made, plain or with TLS under `tls`.
  static AnyStream plain(const executor_type& ex);
  static AnyStream secure(const executor_type& ex, boost::asio::ssl::context& tls);
  // A connection a server accepted.
  static AnyStream accepted(boost::asio::ip::tcp::socket socket);

  executor_type get_executor() const { return executor_; }
  // The TCP stream beneath (connect, expiry, the socket itself).
  PlainStream& tcp() { return layer_->tcp(); }
  // The TLS layer, or null on a plain connection.
  TlsStream* tls() { return layer_->tls(); }
  // Shuts the socket down and closes it; errors are of no interest then.
  void close();

  template <class MutableBufferSequence, class Token>
  auto async_read_some(const MutableBufferSequence& buffers, Token&& token) {
    return start<MutableRun>(&Layer::read_some, buffers, std::forward<Token>(token));
  }
  template <class ConstBufferSequence, class Token>
  auto async_write_some(const ConstBufferSequence& buffers, Token&& token) {
    return start<ConstRun>(&Layer::write_some, buffers, std::forward<Token>(token));
  }

  // The WebSocket closing handshake's last step, as Beast has it for each layer.
  friend void teardown(beast::role_type role, AnyStream& stream, beast::error_code& ec) {
    stream.layer_->teardown(role, ec);
  }
  template <class Handler>
  friend void async_teardown(beast::role_type role, AnyStream& stream, Handler&& handler) {
    stream.layer_->async_teardown(role, stream.erase<void(beast::error_code)>(std::forward<Handler>(handler)));
  }
  // How Beast closes the lowest layer when a WebSocket time-out fires.
  friend void beast_close_socket(AnyStream& stream) { beast::close_socket(stream.tcp()); }

 private:
  AnyStream(executor_type ex, std::unique_ptr<Layer> layer) : executor_(std::move(ex)), layer_(std::move(layer)) {}

  template <class Run, class Buffers, class Token>
  auto start(void (Layer::*op)(const Run&, IoHandler), const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this, op](auto handler, const Buffers& b) {
          (layer_.get()->*op)(Run(b), erase<void(beast::error_code, std::size_t)>(std::move(handler)));
        },
        token, buffers);
  }

  template <class Signature, class Handler>
  Erased<Signature> erase(Handler&& handler) const {
    executor_type ex = boost::asio::get_associated_executor(handler, executor_);
    return Erased<Signature>(boost::asio::executor_arg, ex,
                             boost::asio::any_completion_handler<Signature>(std::forward<Handler>(handler)));
  }

  executor_type executor_;
  std::unique_ptr<Layer> layer_;
};

}  // namespace corvane::net
