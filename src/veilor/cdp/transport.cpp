#include "veilor/cdp/transport.hpp"

#include <deque>
#include <future>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "veilor/cdp/errors.hpp"

namespace corvane::veilor::cdp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Queued but unwritten bytes beyond which the browser counts as no longer reading.
constexpr std::size_t kMaxQueued = 64u << 20;

}  // namespace

struct Transport::Impl : std::enable_shared_from_this<Transport::Impl> {
  explicit Impl(asio::io_context& ioc) : ws(ioc) {}

  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  TransportHandlers handlers;
  std::deque<std::string> outbox;
  std::size_t queued = 0;
  bool writing = false;
  bool ended = false;

  void end(const std::string& why) {
    if (ended) return;
    ended = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    outbox.clear();
    if (handlers.ended) handlers.ended(why);
  }

  void read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->end(ec == websocket::error::closed ? "closed by the browser" : ec.message());
        return;
      }
      const auto data = self->buffer.cdata();
      if (self->handlers.message) {
        self->handlers.message(std::string_view(static_cast<const char*>(data.data()), data.size()));
      }
      self->buffer.consume(self->buffer.size());
      if (!self->ended) self->read();
    });
  }

  void write_next() {
    if (writing || outbox.empty() || ended) return;
    writing = true;
    ws.async_write(asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing = false;
      if (self->ended) return;
      if (ec) return self->end(ec.message());
      self->queued -= self->outbox.front().size();
      self->outbox.pop_front();
      self->write_next();
    });
  }
};

std::unique_ptr<Transport> Transport::open(std::shared_ptr<IoThread> io, std::uint16_t port,
                                           const std::string& path, std::chrono::milliseconds timeout,
                                           std::size_t max_message, TransportHandlers handlers) {
  auto impl = std::make_shared<Impl>(io->context());
  auto& ws = impl->ws;
  ws.read_message_max(max_message);
  ws.set_option(websocket::stream_base::timeout{timeout, websocket::stream_base::none(), false});
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "veilor"); }));

  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string target = path.empty() ? "/" : path;
  std::promise<beast::error_code> opened;
  auto done = opened.get_future();
  io->post([impl, port, host, target, timeout, &opened] {
    auto& lowest = beast::get_lowest_layer(impl->ws);
    lowest.expires_after(timeout);
    lowest.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                         [impl, host, target, &opened](beast::error_code ec) {
                           if (ec) return opened.set_value(ec);
                           beast::get_lowest_layer(impl->ws).expires_never();
                           impl->ws.async_handshake(host, target, [impl, &opened](beast::error_code ec) {
                             opened.set_value(ec);
                           });
                         });
  });
  // The handshake has its own time-out; this one only guards against a thread that
  // never gets to it.
  if (done.wait_for(timeout + std::chrono::seconds(5)) != std::future_status::ready) {
    io->post([impl] { beast::get_lowest_layer(impl->ws).cancel(); });
    done.wait();
    throw Error("cannot open ws://" + host + target + ": no answer");
  }
  if (const beast::error_code ec = done.get()) {
    throw Error("cannot open ws://" + host + target + ": " + ec.message());
  }
  impl->ws.text(true);
  impl->handlers = std::move(handlers);
  io->post([impl] { impl->read(); });
  return std::unique_ptr<Transport>(new Transport(impl));
}

Transport::~Transport() { close("connection closed"); }

void Transport::send(std::string text) {
  Impl& t = *impl_;
  if (t.ended) return;
  t.queued += text.size();
  t.outbox.push_back(std::move(text));
  if (t.queued > kMaxQueued) {
    // Not inside the sender's own call: it may not be ready for the end yet.
    asio::post(t.ws.get_executor(), [impl = impl_] { impl->end("the browser stopped reading"); });
    return;
  }
  t.write_next();
}

void Transport::close(const std::string& why) {
  asio::post(impl_->ws.get_executor(), [impl = impl_, why] {
    impl->handlers.message = nullptr;
    impl->end(why);
  });
}

}  // namespace corvane::veilor::cdp
