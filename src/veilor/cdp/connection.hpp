#pragma once
// One connection to a browser's DevTools endpoint on the loopback address.
//
// Its socket lives on the module's network I/O thread, which reads all the time: answers go
// to their calls and events to the subscribers as they arrive, whether or not anyone
// waits. Calls are sent from any thread; their answers come back on the I/O thread
// (asynchronous form) or to the waiting thread (blocking form). A call that times out
// leaves the connection usable (its late answer is dropped); a connection that fails
// once (reset, closed, unreadable) stays dead, and every later call fails at once
// with ConnectionClosed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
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

#include "net/io_thread.hpp"
#include "net/websocket.hpp"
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

// The answer of one call: its result, or the error (ProtocolError, TimeoutError,
// ConnectionClosed) as an exception to rethrow.
using Done = std::function<void(Json result, std::exception_ptr error)>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Opens ws://127.0.0.1:<port><path>. Throws Error when that fails in time.
  static std::shared_ptr<Connection> open(std::uint16_t port, const std::string& path,
                                          const ConnectOptions& options = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // ---- asynchronous: `done` runs once, on the I/O thread, never inside the call.
  void call_async(std::string method, Json params, std::string session_id, Millis timeout, Done done);
  // A call whose answer changes nothing (a set-up step): sent, its answer dropped.
  void tell(std::string method, Json params, std::string session_id = {});

  // Every event, in arrival order, and the end of the connection, on the I/O thread.
  using EventHandler = std::function<void(const Event&)>;
  using EndHandler = std::function<void(const std::string& why)>;
  std::uint64_t subscribe(EventHandler on_event, EndHandler on_end = {});
  void unsubscribe(std::uint64_t id);

  // Runs `work` on the I/O thread, after what was posted before it.
  void post(std::function<void()> work);
  net::IoThread& io() { return *io_; }
  bool on_io_thread() const { return io_->on_thread(); }

  // ---- blocking (never on the I/O thread).
  // Sends one call and waits for its answer: the result object. Throws ProtocolError
  // for an error answer, TimeoutError, or ConnectionClosed.
  Json call(std::string_view method, const Json& params = Json::object(), std::string_view session_id = {},
            Millis timeout = Millis(30000));
  // Sends a call without waiting: its id, for collect(). Throws ConnectionClosed.
  std::int64_t send(std::string_view method, const Json& params = Json::object(), std::string_view session_id = {});
  // Waits for the answers of sent calls (in the order given); the first error answer
  // is thrown once all have come in.
  std::vector<Json> collect(const std::vector<std::int64_t>& ids, Millis timeout = Millis(30000));
  // Sends several calls at once and waits for all their answers (in call order).
  std::vector<Json> call_all(const std::vector<std::pair<std::string, Json>>& calls, std::string_view session_id = {},
                             Millis timeout = Millis(30000));
  // The first kept event after `after_seq` that `match` accepts, waiting up to
  // `timeout` for it to arrive; nullopt on time-out. Throws ConnectionClosed.
  std::optional<Event> wait_event(const std::function<bool(const Event&)>& match, Millis timeout,
                                  std::uint64_t after_seq = 0);
  std::uint64_t last_event_seq();
  // Throws ConnectionClosed once the connection is dead.
  void poll();

  bool alive() const { return !dead_.load(std::memory_order_acquire); }
  std::string dead_reason();
  void close();

  // What the browser has said about its targets (Target.setDiscoverTargets on).
  std::optional<TargetInfo> target(const std::string& target_id);
  // True once the browser has said that this flat session is gone.
  bool session_detached(const std::string& session_id);

  struct Pending;

 private:
  Connection(ConnectOptions options, net::IoThreadPtr io);
  bool message(net::WebSocketMessage&& m);  // I/O thread
  void take(std::string_view text);         // I/O thread
  void die(const std::string& why);         // I/O thread
  void track_targets(const Incoming& in);
  void start_call(std::int64_t id, std::string method, Json params, std::string session, Millis timeout, Done done);
  [[noreturn]] void throw_dead();

  ConnectOptions options_;
  net::IoThreadPtr io_;
  std::shared_ptr<net::WebSocket> socket_;
  std::atomic<bool> dead_{false};
  std::atomic<std::int64_t> next_id_{0};

  // I/O thread only.
  bool ended_ = false;
  std::map<std::int64_t, std::unique_ptr<Pending>> pending_;
  struct Subscriber {
    EventHandler on_event;
    EndHandler on_end;
  };
  std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers_;
  std::uint64_t next_subscriber_ = 0;

  // Shared with the waiting threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string why_dead_;
  std::deque<Event> events_;
  std::uint64_t event_seq_ = 0;
  std::map<std::int64_t, std::pair<Json, std::exception_ptr>> mailbox_;  // answers of send()
  std::map<std::string, TargetInfo> targets_;
  std::set<std::string> detached_sessions_;
};

// The I/O thread that every browser connection of the module shares; it ends with the
// last of them.
net::IoThreadPtr shared_io_thread();

}  // namespace corvane::veilor::cdp
