// Hornpost: start, stop and the polling placeholder. start() opens the session,
// fetches the token, starts the receiver of the receive mode and idles until stop().

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "hornpost/python/binding.hpp"
#include "net/python/handles.hpp"

namespace corvane::hornpost::binding {
namespace {

using bridge::Coro;

bool mode_is(const py::object& mode, const char* name) { return mode.equal(py::str(name)); }

Coro start(py::object self) {
  PyLog log(self);
  if (!bridge::truthy(Module::get().module.attr("HAS_AIOHTTP"))) {
    log.error("Feishu Bot requires the aiohttp package: pip install aiohttp");
    co_return py::none();
  }
  if (!bridge::truthy(self.attr("app_id")) || !bridge::truthy(self.attr("app_secret"))) {
    log.error("Feishu App ID / App Secret not configured");
    co_return py::none();
  }
  std::shared_ptr<AdapterCore> core = native(self);
  net::ClientOptions options;
  options.timeout = std::chrono::seconds(30);
  self.attr("_session") = net_py::session_object(net::HttpClient::create(core->ensure_io(), options));
  self.attr("_running") = py::bool_(true);
  co_await refresh_token(self);

  py::object mode = self.attr("_receive_mode");
  const char* line;
  py::object receiver;
  if (mode_is(mode, "ws")) {
    receiver = self.attr("_ws_listen")();
    line = "Feishu Bot started (WebSocket persistent connection mode)";
  } else if (mode_is(mode, "webhook")) {
    receiver = self.attr("_webhook_server")();
    line = "Feishu Bot started (Webhook callback mode)";
  } else {
    receiver = self.attr("_poll_listen")();
    line = "Feishu Bot started (polling mode)";
  }
  // Kept referenced until the next start: a task nobody holds may be collected.
  self.attr("_receiver_task") = bridge::py_cache().get_running_loop().attr("create_task")(std::move(receiver));
  log.info(line);
  while (running(self)) co_await sleep(1);
  co_return py::none();
}

Coro stop(py::object self) {
  self.attr("_running") = py::bool_(false);
  py::object ws = self.attr("_ws_session");
  if (!ws.is_none()) {
    try {
      co_await ws.attr("close")();
    } catch (const std::exception&) {
      (void)bridge::current_error();  // closing errors are ignored; cancellation is not
    }
  }
  py::object tasks = self.attr("_process_tasks");
  for (py::handle task : py::list(tasks)) task.attr("cancel")();
  tasks.attr("clear")();
  py::object session = self.attr("_session");
  if (!session.is_none()) co_await session.attr("close")();
  // The port is free again once stop() returns, so a new start() can listen on it.
  native(self)->close_server();
  PyLog(self).info("Feishu Bot stopped");
  co_return py::none();
}

Coro poll_listen(py::object self) {
  PyLog(self).warning(
      "Feishu polling mode: This mode requires an additional message forwarding service\xe3\x80\x82"
      "Suggest using WebSocket mode or Webhook mode\xe3\x80\x82");
  while (running(self)) co_await sleep(5);
  co_return py::none();
}

}  // namespace

void add_lifecycle(bridge::ClassSpec& spec) {
  spec.methods.push_back(coroutine("start", {}, [](bridge::Call c) { return start(c.self); }));
  spec.methods.push_back(coroutine("stop", {}, [](bridge::Call c) { return stop(c.self); }));
  spec.methods.push_back(coroutine("_poll_listen", {}, [](bridge::Call c) { return poll_listen(c.self); }));
}

}  // namespace corvane::hornpost::binding
