#pragma once
// A WebSocket client (ws and wss) on an owner's I/O thread. Messages are delivered in
// order of arrival to one handler; the handler may hold the reading back until its
// consumer catches up, so a slow consumer never makes the client buffer without end.
// Pings are answered by the client itself; with a heartbeat set, the client pings
// a silent peer and drops a connection that stays silent.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/error.hpp"
#include "net/http_types.hpp"
#include "net/io_thread.hpp"

namespace corvane::net {

struct WebSocketOptions {
  Headers headers;                                     // sent with the upgrade request
  std::chrono::milliseconds open_timeout{30000};       // connect, TLS and upgrade together
  std::optional<std::chrono::milliseconds> heartbeat;  // ping after this much silence
  std::size_t max_message = 4u << 20;                  // a larger message ends the connection
  std::string user_agent = "corvane-net/1";
};

struct WebSocketMessage {
  enum class Kind {
    text,
    binary,
    close,   // the peer sent a close frame; `data` holds its code and reason
    closed,  // the connection ended without one, or we closed it (`local`)
    error,   // a read failed (time-out, protocol, too large); `data` says why
  };
  Kind kind;
  std::string data;
  bool local = false;  // closed by our own close()
};

class WebSocket {
 public:
  // Answers true to go on reading, false to hold it until resume().
  using MessageHandler = std::function<bool(WebSocketMessage&&)>;
  using OpenHandler = std::function<void(Result<std::shared_ptr<WebSocket>>)>;

  // Opens `url` (ws:// or wss://); callable from any thread. `done` runs once on the
  // I/O thread. A refused upgrade answers `rejected` with the status in its text.
  static void open(IoThreadPtr io, const std::string& url, WebSocketOptions options, OpenHandler done);

  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Starts delivering messages (once). After a close, closed or error message nothing
  // more comes. Callable from any thread.
  void read(MessageHandler handler);
  void resume();
  // Sends a close frame and ends the connection (a silent peer gets the open time-out
  // to answer); reading then delivers `closed` with `local` set. Any thread, any time.
  void close();
  bool closed() const;

  struct Core;

 private:
  WebSocket(IoThreadPtr io, std::shared_ptr<Core> core);
  IoThreadPtr io_;
  std::shared_ptr<Core> core_;
};

}  // namespace corvane::net
