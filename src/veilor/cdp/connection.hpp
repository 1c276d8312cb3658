#pragma once
// One WebSocket connection to a browser's DevTools endpoint on the loopback address.
//
// Nothing runs in the background: the calling thread drives the socket while it waits
// for its answer, and events that arrive meanwhile are kept for later waits. A call
// that times out leaves the connection usable (its late answer is dropped); a
// connection that fails once (reset, closed, unreadable) stays dead, and every later
// call raises ConnectionClosed at once. Calls from several threads take turns.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veilor/cdp/errors.hpp"
#include "veilor/cdp/message.hpp"

namespace corvane::veilor::cdp {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct Event {
  std::uint64_t seq = 0;  // 1, 2, ... in arrival order
  std::string method;
  std::string session_id;
  Json params;
};

struct TargetInfo {
  std::string id;
  std::string type;
  std::string url;
  std::string title;
  bool attached = false;
};

struct ConnectOptions {
  Millis connect_timeout{10000};
  std::size_t max_frame = 256u << 20;  // screenshots of long pages are large
  std::size_t max_events = 4096;       // the oldest kept event is dropped past this
};

class Connection {
 public:
  // Opens ws://127.0.0.1:<port><path>. Throws Error when that fails in time.
  static std::shared_ptr<Connection> open(std::uint16_t port, const std::string& path,
                                          const ConnectOptions& options = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends one call and waits for its answer: the result object. Throws ProtocolError
  // for an error answer, TimeoutError, or ConnectionClosed.
  Json call(std::string_view method, const Json& params = Json::object(),
            std::string_view session_id = {}, Millis timeout = Millis(30000));

  // Sends a call without waiting: its id, to be collected later. Throws
  // ConnectionClosed.
  std::int64_t send(std::string_view method, const Json& params = Json::object(),
                    std::string_view session_id = {});
  // Waits for the answers of sent calls (in the order given); the first error
  // answer is thrown once all have come in.
  std::vector<Json> collect(const std::vector<std::int64_t>& ids, Millis timeout = Millis(30000));

  // Sends several calls at once and waits for all their answers (in call order).
  // The first error answer is thrown once all have come in.
  std::vector<Json> call_all(const std::vector<std::pair<std::string, Json>>& calls,
                             std::string_view session_id = {}, Millis timeout = Millis(30000));

  // The first kept event after `after_seq` that `match` accepts, waiting up to
  // `timeout` for it to arrive; nullopt on time-out. Throws ConnectionClosed.
  std::optional<Event> wait_event(const std::function<bool(const Event&)>& match,
                                  Millis timeout, std::uint64_t after_seq = 0);

  // The number of the last event that has arrived.
  std::uint64_t last_event_seq();

  // Takes in whatever has arrived, without waiting. Throws ConnectionClosed when the
  // connection is found dead.
  void poll();

  bool alive();
  std::string dead_reason();
  void close();

  // What the browser has said about its targets (Target.setDiscoverTargets on).
  std::optional<TargetInfo> target(const std::string& target_id);
  // True once the browser has said that this flat session is gone.
  bool session_detached(const std::string& session_id);

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::mutex mutex_;
};

}  // namespace corvane::veilor::cdp
