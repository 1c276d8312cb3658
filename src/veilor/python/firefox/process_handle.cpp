#include "veilor/python/firefox/process_handle.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include "bridge/cache.hpp"
#include "bridge/numbers.hpp"
#include "bridge/callable.hpp"
#include "bridge/text.hpp"
#include "common/duration.hpp"

namespace corvane::veilor::firefox {
namespace {

using bridge::Call;
using bridge::Param;

struct FirefoxChild {
  process::Child child;
  py::object args;  // the command line, as Popen.args
};

FirefoxChild& of(Call& call) { return call.self.cast<FirefoxChild&>(); }

py::object status_object(const std::optional<int>& status) {
  return status ? py::object(py::int_(*status)) : py::object(py::none());
}

// Every use of the child happens with the GIL held, so two threads never collect it
// at once; waits sleep without it.
py::object poll_body(Call& call) { return status_object(of(call).child.poll()); }

py::object wait_body(Call& call) {
  FirefoxChild& handle = of(call);
  py::handle timeout = call.arg(0);
  const bool bounded = !timeout.is_none();
  const auto limit = bounded ? clamp_seconds(bridge::float_of(timeout)) : std::chrono::milliseconds(0);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto status = handle.child.poll()) return py::int_(*status);
    if (bounded && std::chrono::steady_clock::now() >= deadline) {
      py::object expired = bridge::py_cache().timeout_expired;
      PyErr_SetObject(expired.ptr(), expired(handle.args, timeout).ptr());
      throw py::error_already_set();
    }
    bridge::ReleaseGil unlocked;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

py::object signal_group(Call& call, int sig) {
  process::Child& child = of(call).child;
  if (!child.poll()) child.signal_group(sig);
  return py::none();
}

// A signal number as os.kill takes one.
int signal_number(py::handle value) {
  const std::int64_t n = bridge::index_of(value);
  if (n < 1 || n > 64) throw py::value_error("invalid signal number " + std::to_string(n));
  return static_cast<int>(n);
}

}  // namespace

void define_process_class(py::module_& module) {
  py::class_<FirefoxChild> cls(module, "_FirefoxProcess");
  cls.doc() = "The Firefox launched by a StealthBrowser in Firefox mode.";
  cls.def_property_readonly("pid", [](const FirefoxChild& h) { return h.child.pid(); });
  cls.def_property_readonly("args", [](const FirefoxChild& h) { return h.args; });
  cls.def_property_readonly("returncode", [](FirefoxChild& h) { return status_object(h.child.poll()); });
  cls.attr("poll") = bridge::make_method({"poll", "_FirefoxProcess.poll", {}, poll_body});
  cls.attr("wait") =
      bridge::make_method({"wait", "_FirefoxProcess.wait", {{Param::with_default("timeout", py::none())}}, wait_body});
  cls.attr("terminate") = bridge::make_method(
      {"terminate", "_FirefoxProcess.terminate", {}, [](Call& c) { return signal_group(c, SIGTERM); }});
  cls.attr("kill") =
      bridge::make_method({"kill", "_FirefoxProcess.kill", {}, [](Call& c) { return signal_group(c, SIGKILL); }});
  cls.attr("send_signal") =
      bridge::make_method({"send_signal", "_FirefoxProcess.send_signal", bridge::Signature::of({"sig"}),
                           [](Call& c) { return signal_group(c, signal_number(c.arg(0))); }});
}

py::object make_process_handle(process::Child child, const std::vector<std::string>& argv) {
  return py::cast(FirefoxChild{std::move(child), bridge::text_list(argv)});
}

py::object poll_handle(const py::object& handle) { return handle.attr("poll")(); }

}  // namespace corvane::veilor::firefox
