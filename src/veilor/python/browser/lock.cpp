// The usage lock: one agent path at a time holds the browser. Re-entry by the holder
// answers at once and keeps no count, so the first release frees it.
#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "common/clock.hpp"
#include "common/json_text.hpp"
#include "veilor/python/browser/methods.hpp"
#include "veilor/python/browser/arguments.hpp"

namespace corvane::veilor::browser {

namespace {

bool locked(const py::object& self) { return bridge::truthy(self.attr("_usage_lock").attr("locked")()); }

std::string holder_text(const py::object& self) {
  py::object user = self.attr("_current_user");
  if (user.is_none()) return "Unknown";
  const std::string text = bridge::py_str(user);
  return text.empty() ? "Unknown" : text;
}

py::object is_busy(bridge::Call& call) { return py::bool_(locked(call.self)); }

py::object get_lock_info(bridge::Call& call) {
  const py::object& self = call.self;
  py::dict info;
  info["busy"] = py::bool_(locked(self));
  info["profile"] = self.attr("profile_name");
  info["current_user"] = self.attr("_current_user");
  info["acquired_at"] = self.attr("_acquired_at");
  info["started"] = self.attr("_started");
  return info;
}

bridge::Coro acquire(py::object self, py::dict args) {
  py::object agent = args["agent_path"];
  const double timeout = number_or(args["timeout"], 120.0);
  py::object lock = self.attr("_usage_lock");
  if (locked(self) && py::object(self.attr("_current_user")).equal(agent)) co_return py::bool_(true);

  if (!locked(self)) {
    co_await lock.attr("acquire")();  // free: taken at once
  } else {
    py::module_& asyncio = bridge::py_cache().asyncio;
    try {
      co_await asyncio.attr("wait_for")(lock.attr("acquire")(), timeout > 0 ? timeout : 0.0);
    } catch (py::error_already_set& e) {
      if (!e.matches(asyncio.attr("TimeoutError"))) throw;
      module_logger().warning(log_prefix(self) + "Browser usage lock wait timed out after " +
                              json_text::float_repr(timeout) + " s; held by " + holder_text(self));
      co_return py::bool_(false);
    }
  }
  self.attr("_current_user") = agent;
  self.attr("_acquired_at") = py::float_(wall_seconds());
  module_logger().info(log_prefix(self) + "Browser acquired by " + bridge::py_str(agent));
  co_return py::bool_(true);
}

bridge::Coro release(py::object self, py::dict args) {
  const std::string agent = text_of(args["agent_path"]);
  if (locked(self)) {
    self.attr("_current_user") = py::none();
    self.attr("_acquired_at") = py::float_(0.0);
    self.attr("_usage_lock").attr("release")();
    module_logger().info(log_prefix(self) + "Browser released by " + agent);
  }
  co_return py::none();
}

}  // namespace

bridge::Method is_busy_method() { return method("is_busy", {}, is_busy); }
bridge::Method get_lock_info_method() { return method("get_lock_info", {}, get_lock_info); }
bridge::Method acquire_method() {
  return coroutine("acquire", {{with("agent_path", py::str("")), with("timeout", py::float_(120.0))}}, acquire);
}
bridge::Method release_method() { return coroutine("release", {{with("agent_path", py::str(""))}}, release); }

}  // namespace corvane::veilor::browser
