#include "net/websocket.hpp"

#include <atomic>
#include <deque>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "net/stream.hpp"

namespace corvane::net {

namespace websocket = beast::websocket;
using Millis = std::chrono::milliseconds;

struct WebSocket::Core : std::enable_shared_from_this<WebSocket::Core> {
  boost::asio::io_context& ioc;
  WebSocketOptions options;
  Url url;
  std::optional<websocket::stream<AnyStream>> ws;
  beast::flat_buffer buffer;
  boost::asio::steady_timer open_deadline;
  std::shared_ptr<Opener> opener;
  websocket::response_type upgrade_answer;
  OpenHandler open_done;
  std::weak_ptr<IoThread> io;  // handed to the façade; never owned from the thread itself

  MessageHandler handler;
  std::deque<std::string> outbox;  // the front is being written
  std::size_t queued = 0;
  bool writing = false;
  bool overflowed = false;
  bool reading = false;
  bool paused = false;
  bool ended = false;  // the last message went out
  bool local_close = false;
  bool timed_out = false;
  std::atomic<bool> closed_flag{false};

  Core(boost::asio::io_context& c, WebSocketOptions o, Url u)
      : ioc(c), options(std::move(o)), url(std::move(u)), open_deadline(c) {}

  beast::tcp_stream& tcp() { return ws->next_layer().tcp(); }

  void fail_open(Error error) {
    open_deadline.cancel();
    if (ws) {
      beast::error_code ignored;
      tcp().socket().close(ignored);
    }
    closed_flag = true;
    ended = true;
    OpenHandler done = std::move(open_done);
    if (done) done(std::move(error));
  }

  void start_open() {
    open_deadline.expires_after(options.open_timeout);
    open_deadline.async_wait([self = shared_from_this()](const beast::error_code& ec) {
      if (ec || !self->open_done) return;
      self->timed_out = true;
      if (self->opener) self->opener->cancel();
      if (self->ws) {
        beast::error_code ignored;
        self->tcp().socket().close(ignored);
      }
    });
    opener = Opener::start(ioc, url, url.secure() ? make_client_tls() : nullptr,
                           [self = shared_from_this()](Result<AnyStream> opened) {
                             self->opener.reset();
                             if (!opened.ok()) {
                               if (self->timed_out) return self->fail_open(self->timeout_error());
                               return self->fail_open(opened.error());
                             }
                             self->upgrade(std::move(opened).value());
                           });
  }

  Error timeout_error() const {
    return Error{ErrorKind::timeout, "WebSocket connection to " + endpoint_text(url) + " timed out"};
  }

  void upgrade(AnyStream stream) {
    ws.emplace(std::move(stream));
    tcp().expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = options.open_timeout;
    if (options.heartbeat) {
      // Beast pings after half the idle time and gives up after all of it.
      timeouts.idle_timeout = *options.heartbeat * 2;
      timeouts.keep_alive_pings = true;
    } else {
      timeouts.idle_timeout = websocket::stream_base::none();
      timeouts.keep_alive_pings = false;
    }
    ws->set_option(timeouts);
    ws->read_message_max(options.max_message);
    ws->set_option(websocket::stream_base::decorator(
        [headers = options.headers, agent = options.user_agent](websocket::request_type& req) {
          req.set(beast::http::field::user_agent, agent);
          for (const Header& h : headers) req.set(h.name, h.value);
        }));
    ws->async_handshake(upgrade_answer, url.host_header(), url.target,
                        [self = shared_from_this()](const beast::error_code& ec) { self->upgraded(ec); });
  }

  void upgraded(const beast::error_code& ec) {
    if (timed_out) return fail_open(timeout_error());
    if (ec == websocket::error::upgrade_declined) {
      return fail_open(
          Error{ErrorKind::rejected, "WebSocket handshake rejected: " + std::to_string(upgrade_answer.result_int()) +
                                         " " + std::string(upgrade_answer.reason())});
    }
    if (ec) {
      return fail_open(
          Error{ErrorKind::protocol, "WebSocket handshake with " + endpoint_text(url) + " failed: " + ec.message()});
    }
    open_deadline.cancel();
    IoThreadPtr owner = io.lock();
    if (!owner) return fail_open(Error{ErrorKind::closed, "the I/O thread is ending"});
    OpenHandler done = std::move(open_done);
    done(std::shared_ptr<WebSocket>(new WebSocket(std::move(owner), shared_from_this())));
  }

  void start_read() {
    if (!handler || reading || paused || ended) return;
    reading = true;
    ws->async_read(buffer, [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
      self->reading = false;
      self->got(ec);
    });
  }

  void got(const beast::error_code& ec) {
    if (ec) return end(ec);
    const bool text = ws->got_text();
    const auto data = buffer.cdata();
    WebSocketMessage message{text ? WebSocketMessage::Kind::text : WebSocketMessage::Kind::binary,
                             std::string(static_cast<const char*>(data.data()), data.size())};
    buffer.consume(buffer.size());
    if (!handler(std::move(message))) paused = true;
    start_read();
  }

  void queue(std::string text) {
    if (ended || local_close || overflowed) return;
    queued += text.size();
    outbox.push_back(std::move(text));
    if (queued > options.max_queued) {
      // A peer that stopped reading: the connection ends rather than the queue grow.
      overflowed = true;
      beast::error_code ignored;
      tcp().socket().close(ignored);
      return;
    }
    write_next();
  }

  void write_next() {
    if (writing || outbox.empty() || ended || local_close) return;
    writing = true;
    ws->text(true);
    ws->async_write(boost::asio::buffer(outbox.front()),
                    [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                      self->writing = false;
                      if (ec) {
                        // The reader hears of it as the read fails on the closed socket.
                        beast::error_code ignored;
                        self->tcp().socket().close(ignored);
                        return;
                      }
                      self->queued -= self->outbox.front().size();
                      self->outbox.pop_front();
                      self->write_next();
                    });
  }

  void end(const beast::error_code& ec) {
    ended = true;
    closed_flag = true;
    outbox.clear();
    WebSocketMessage last{WebSocketMessage::Kind::closed, ""};
    // A close frame counts even when the teardown after it failed (a TLS peer that
    // drops the connection without its own close notice).
    const auto& reason = ws->reason();
    if (local_close) {
      last.local = true;
    } else if (ec == websocket::error::closed || reason.code != websocket::close_code::none) {
      last.kind = WebSocketMessage::Kind::close;
      last.data = std::to_string(reason.code) +
                  (reason.reason.empty() ? "" : " " + std::string(reason.reason.data(), reason.reason.size()));
    } else if (ec == beast::error::timeout) {
      last.kind = WebSocketMessage::Kind::error;
      last.data = "no answer from the peer (heartbeat)";
    } else if (overflowed) {
      last.kind = WebSocketMessage::Kind::error;
      last.data = "the peer left more than " + std::to_string(options.max_queued) + " bytes unread";
    } else if (ec == websocket::error::message_too_big) {
      last.kind = WebSocketMessage::Kind::error;
      last.data = "message larger than " + std::to_string(options.max_message) + " bytes";
    } else if (ec != boost::asio::error::eof && ec != boost::asio::error::connection_reset &&
               ec != boost::asio::error::operation_aborted && ec != boost::asio::ssl::error::stream_truncated) {
      last.kind = WebSocketMessage::Kind::error;
      last.data = ec.message();
    }
    beast::error_code ignored;
    tcp().socket().close(ignored);
    MessageHandler h = std::move(handler);
    h(std::move(last));
  }

  void close() {
    if (ended || local_close) return;
    local_close = true;
    closed_flag = true;
    ws->async_close(websocket::close_code::normal, [self = shared_from_this()](const beast::error_code&) {
      beast::error_code ignored;
      self->tcp().socket().close(ignored);
      // A reader held back never sees the end by itself.
      if (!self->reading && !self->ended && self->handler) self->end(boost::asio::error::operation_aborted);
    });
  }
};

WebSocket::WebSocket(IoThreadPtr io, std::shared_ptr<Core> core) : io_(std::move(io)), core_(std::move(core)) {}

WebSocket::~WebSocket() { close(); }

void WebSocket::open(IoThreadPtr io, const std::string& url, WebSocketOptions options, OpenHandler done) {
  auto& ioc = io->context();
  std::weak_ptr<IoThread> weak = io;
  boost::asio::post(ioc, [&ioc, weak, url, options = std::move(options), done = std::move(done)]() mutable {
    std::string why;
    auto parsed = parse_url(url, &why);
    if (!parsed || !parsed->websocket()) {
      if (parsed) why = "not a ws or wss address";
      done(Error{ErrorKind::invalid_url, "Invalid URL " + without_query(url) + ": " + why});
      return;
    }
    auto core = std::make_shared<Core>(ioc, std::move(options), std::move(*parsed));
    core->open_done = std::move(done);
    core->io = weak;
    core->start_open();
  });
}

void WebSocket::read(MessageHandler handler) {
  boost::asio::post(io_->context(), [core = core_, handler = std::move(handler)]() mutable {
    if (core->handler || core->ended) return;
    core->handler = std::move(handler);
    core->start_read();
  });
}

void WebSocket::resume() {
  boost::asio::post(io_->context(), [core = core_] {
    core->paused = false;
    core->start_read();
  });
}

void WebSocket::send(std::string text) {
  if (io_->on_thread()) return core_->queue(std::move(text));
  boost::asio::post(io_->context(), [core = core_, text = std::move(text)]() mutable { core->queue(std::move(text)); });
}

void WebSocket::close() {
  core_->closed_flag = true;
  boost::asio::post(io_->context(), [core = core_] { core->close(); });
}

bool WebSocket::closed() const { return core_->closed_flag; }

}  // namespace corvane::net
