#include "veilor/firefox/process_handle.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include "bridge/text.hpp"
#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "common/process.hpp"
#include "veilor/module_state.hpp"

namespace corvane::veilor::firefox {
namespace {

using bridge::Call;

py::object poll_body(Call& call) {
  py::object self = call.self;
  py::object code = self.attr("returncode");
  if (!code.is_none()) return code;
  const auto status = process::poll_exit(self.attr("pid").cast<int>());
  if (!status) return py::none();
  self.attr("returncode") = py::int_(*status);
  return self.attr("returncode");
}

py::object wait_body(Call& call) {
  py::object timeout = py::none();
  if (call.kwargs.contains("timeout")) timeout = call.kwargs["timeout"];
  const bool bounded = !timeout.is_none();
  const double limit = bounded ? timeout.cast<double>() : 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    py::object code = poll_body(call);
    if (!code.is_none()) return code;
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bounded && spent >= limit) {
      py::object expired = py::module_::import("subprocess").attr("TimeoutExpired");
      PyErr_SetObject(expired.ptr(), expired(call.self.attr("args"), timeout).ptr());
      throw py::error_already_set();
    }
    bridge::ReleaseGil unlocked;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

py::object signal_group(Call& call, int sig) {
  if (poll_body(call).is_none()) ::kill(-call.self.attr("pid").cast<int>(), sig);
  return py::none();
}

py::object& handle_class() {
  static py::object* cls = [] {
    py::dict ns;
    ns["__module__"] = module_state().module.attr("__name__");
    ns["__qualname__"] = "FirefoxProcess";
    ns["__doc__"] = "The Firefox launched by a StealthBrowser in Firefox mode.";
    ns["poll"] = bridge::make_method({"poll", "FirefoxProcess.poll", bridge::Signature::loose({}), poll_body});
    ns["wait"] = bridge::make_method({"wait", "FirefoxProcess.wait", bridge::Signature::loose(std::vector<std::string>{"timeout"}), wait_body});
    ns["terminate"] = bridge::make_method(
        {"terminate", "FirefoxProcess.terminate", bridge::Signature::loose({}), [](Call& c) { return signal_group(c, SIGTERM); }});
    ns["kill"] = bridge::make_method(
        {"kill", "FirefoxProcess.kill", bridge::Signature::loose({}), [](Call& c) { return signal_group(c, SIGKILL); }});
    ns["send_signal"] = bridge::make_method(
        {"send_signal", "FirefoxProcess.send_signal", bridge::Signature::loose(std::vector<std::string>{"sig"}),
         [](Call& c) { return signal_group(c, c.kwargs["sig"].cast<int>()); }});
    return new py::object(bridge::py_cache().type("FirefoxProcess", py::make_tuple(), ns));
  }();
  return *cls;
}

}  // namespace

py::object make_process_handle(int pid, const std::vector<std::string>& argv) {
  py::object handle = handle_class()();
  handle.attr("pid") = py::int_(pid);
  handle.attr("args") = bridge::text_list(argv);
  handle.attr("returncode") = py::none();
  return handle;
}

py::object poll_handle(const py::object& handle) { return handle.attr("poll")(); }

}  // namespace corvane::veilor::firefox
