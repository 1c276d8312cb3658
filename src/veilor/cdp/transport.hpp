#pragma once
// A WebSocket to a browser's DevTools endpoint on the loopback address, living on an
// I/O thread: text messages in arrival order to one handler, writes queued in order,
// and one end (closed by the peer, reset, unreadable, too large, or closed by us).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "veilor/cdp/io_thread.hpp"

namespace corvane::veilor::cdp {

struct TransportHandlers {
  std::function<void(std::string_view text)> message;  // on the I/O thread
  std::function<void(const std::string& why)> ended;   // once, on the I/O thread
};

class Transport {
 public:
  // Opens ws://127.0.0.1:<port><path> within `timeout` (blocking; never on the I/O
  // thread). Throws cdp::Error. Reading starts at once.
  static std::unique_ptr<Transport> open(std::shared_ptr<IoThread> io, std::uint16_t port,
                                         const std::string& path, std::chrono::milliseconds timeout,
                                         std::size_t max_message, TransportHandlers handlers);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Queues one text message; on the I/O thread only. A queue that stops draining (a
  // browser that no longer reads) ends the transport rather than grow without end.
  void send(std::string text);
  // Ends it (the handler's `ended` follows); any thread.
  void close(const std::string& why);

  struct Impl;

 private:
  explicit Transport(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::veilor::cdp
