#pragma once
// What the chat adapters' bindings share: the adapter's own logger as the cores' log
// sink, attributes read the way the adapters read them, tasks kept until they end,
// the native half that owns the I/O thread and the listening server, and the test
// hooks for the clock and the waits.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/python.hpp"
#include "chat/json_rules.hpp"
#include "chat/log.hpp"
#include "net/http_server.hpp"
#include "net/io_thread.hpp"

namespace corvane::chat_py {

// The adapter's own logger (`self.logger`), one text per line. A failing handler is
// reported as unraisable and never fails what is being logged about.
class AdapterLog final : public chat::Log {
 public:
  explicit AdapterLog(py::handle self);
  void write(chat::Level level, std::string_view text) override;

 private:
  py::object logger_;
};

// The run flag `_running`.
bool running(py::handle self);
// A str as it is, anything else as str().
std::string text_of_value(py::handle value);
// Its JSON form, or its str() when it has none.
chat::Json json_of(py::handle value);
// A port setting: a whole number (or a text of one) from 0 to 65535; nullopt else.
std::optional<std::uint16_t> port_of(py::handle value);

// Starts `coro` as a task of the running loop, kept in the set `self.<tasks>` until
// it ends (a task nobody holds may be collected before it has run).
py::object start_task(py::handle self, py::object coro, const char* tasks);

// What an adapter keeps outside Python for its network: the I/O thread and the
// server while one listens, and a weak reference to the adapter for posted work.
struct AdapterNet {
  explicit AdapterNet(std::string io_name) : io_name_(std::move(io_name)) {}
  ~AdapterNet();
  AdapterNet(const AdapterNet&) = delete;
  AdapterNet& operator=(const AdapterNet&) = delete;

  net::IoThreadPtr io;
  std::shared_ptr<net::HttpServer> server;
  py::object self_ref;

  const net::IoThreadPtr& ensure_io();
  py::object self() const;  // None once the adapter has gone
  void close_server();      // frees the port before it returns

 private:
  std::string io_name_;
};

// Closes the server it was made for however the coroutine holding it ends,
// cancellation included, unless another has taken its place.
struct ServerGuard {
  std::shared_ptr<AdapterNet> owner;
  std::shared_ptr<net::HttpServer> server;
  ~ServerGuard() {
    if (owner && server && owner->server == server) owner->close_server();
  }
};

// What an adapter module offers beside its class: the flag the host reads (the HTTP
// client is built in, so it always holds), the host's three chat types under the
// names the module had, and the Python faces of the network handles.
void define_module_names(py::module_& module, py::handle base);

// The clock and the waits of a module, which a test may replace (`_set_clock`,
// `_set_sleep`: a function giving seconds since the epoch, one giving the awaitable
// of a wait; None puts the real one back).
struct TestHooks {
  py::object clock;
  py::object sleep;

  double now() const;
  py::object wait(double seconds) const;
  void define(py::module_& module);  // the two setters; the hooks must outlive the module
};

}  // namespace corvane::chat_py
