#include "chat/python/adapter.hpp"

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "common/clock.hpp"
#include "net/python/handles.hpp"

namespace corvane::chat_py {
namespace {

const char* level_name(chat::Level level) {
  static constexpr const char* names[] = {"debug", "info", "warning", "error"};
  return names[static_cast<int>(level)];
}

}  // namespace

AdapterLog::AdapterLog(py::handle self) : logger_(self.attr("logger")) {}

void AdapterLog::write(chat::Level level, std::string_view text) {
  try {
    logger_.attr(level_name(level))(bridge::text(text));
  } catch (py::error_already_set& e) {
    if (!bridge::is_ordinary(e)) throw;
    e.discard_as_unraisable("chat adapter logger");
  }
}

bool running(py::handle self) { return bridge::truthy(self.attr("_running")); }

std::string text_of_value(py::handle value) {
  if (py::isinstance<py::str>(value)) return bridge::utf8_of(value);
  return bridge::utf8_of(bridge::str_of(value));
}

chat::Json json_of(py::handle value) {
  try {
    return bridge::to_json(value);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
    return chat::Json(text_of_value(value));
  }
}

std::optional<std::uint16_t> port_of(py::handle value) {
  py::object number = py::reinterpret_borrow<py::object>(value);
  if (py::isinstance<py::str>(value)) {
    try {
      number = py::int_(number);
    } catch (py::error_already_set& e) {
      if (!bridge::is_ordinary(e)) throw;
      return std::nullopt;
    }
  }
  if (!py::isinstance<py::int_>(number) || py::isinstance<py::bool_>(number)) return std::nullopt;
  const auto port = bridge::index_within(number, 0, 65535);
  if (!port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

py::object start_task(py::handle self, py::object coro, const char* tasks) {
  py::object task = bridge::py_cache().get_running_loop().attr("create_task")(std::move(coro));
  py::object held = self.attr(tasks);
  held.attr("add")(task);
  task.attr("add_done_callback")(held.attr("discard"));
  return task;
}

AdapterNet::~AdapterNet() {
  close_server();
  net_py::let_go(io);
}

const net::IoThreadPtr& AdapterNet::ensure_io() {
  if (!io) io = net::IoThread::start(io_name_);
  return io;
}

py::object AdapterNet::self() const { return self_ref ? self_ref() : py::none(); }

void AdapterNet::close_server() {
  std::shared_ptr<net::HttpServer> closing = std::move(server);
  if (!closing) return;
  // The close waits for the I/O thread, which may be waiting for the GIL.
  py::gil_scoped_release released;
  closing->close();
  closing.reset();
}

void define_module_names(py::module_& module, py::handle base) {
  module.attr("HAS_AIOHTTP") = py::bool_(true);
  for (const char* name : {"BaseChatBot", "ChatMessage", "ChatResponse"}) module.attr(name) = base.attr(name);
  net_py::define_handle_types(module);
}

double TestHooks::now() const {
  if (!clock) return wall_seconds();
  return bridge::real_of(clock());
}

py::object TestHooks::wait(double seconds) const {
  if (sleep) return sleep(seconds);
  return bridge::py_cache().asyncio.attr("sleep")(seconds);
}

void TestHooks::define(py::module_& module) {
  TestHooks* hooks = this;
  module.def(
      "_set_clock", [hooks](py::object fn) { hooks->clock = fn.is_none() ? py::object() : fn; }, py::arg("fn"));
  module.def(
      "_set_sleep", [hooks](py::object fn) { hooks->sleep = fn.is_none() ? py::object() : fn; }, py::arg("fn"));
}

}  // namespace corvane::chat_py
