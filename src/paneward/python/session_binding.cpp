// `_is_session0` and `_run_in_interactive_session`, which the screenshot skill and the
// video-editor export import from here.

#include <cstdlib>

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "paneward/python/binding.hpp"
#include "paneward/session.hpp"

namespace corvane::paneward::binding {
namespace {

using bridge::Call;
using bridge::Param;
using bridge::Signature;

std::optional<std::string> temp_dir() {
  const char* temp = std::getenv("TEMP");
  if (temp == nullptr) return std::nullopt;
  return std::string(temp);
}

py::object is_session0(Call&) {
  py::module_& module = Module::get().module;
  if (!platform().windows) return py::bool_(false);
  py::object cached = module.attr("_session0_cache");
  if (!cached.is_none()) return cached;
  CallServices services;
  bool answer = false;
  {
    bridge::ReleaseGil unlocked;
    answer = session::probe_session0(services.get());
  }
  services.rethrow_kept();
  // Fixed for the life of the process.
  module.attr("_session0_cache") = py::bool_(answer);
  return py::bool_(answer);
}

py::object run_in_interactive_session(Call& call) {
  if (!platform().windows) return py::str("");
  const double timeout = bridge::real_of(call.arg(1));
  std::string code;
  try {
    code = bridge::utf8_of(call.arg(0));
  } catch (const std::exception&) {
    const bridge::ErrorInfo e = bridge::current_error();
    log(Level::error, "[interactive_session] Failed to write script: " + e.text);
    return py::str("");
  }
  const std::optional<std::string> temp = temp_dir();
  CallServices services;
  std::string output;
  {
    bridge::ReleaseGil unlocked;
    output = session::run_in_interactive_session(services.get(), temp, code, timeout);
  }
  services.rethrow_kept();
  return bridge::text(output);
}

}  // namespace

void define_session(py::module_& module) {
  module.attr("_session0_cache") = py::none();
  module.attr("_is_session0") =
      bridge::make_function({"_is_session0", "_is_session0", Signature{}, &is_session0,
                             "Whether this process runs in Windows session 0 (a service without a desktop)"});
  module.attr("_run_in_interactive_session") =
      bridge::make_function({"_run_in_interactive_session", "_run_in_interactive_session",
                             Signature{{Param::required("python_code"), Param::with_default("timeout", py::int_(30))}},
                             &run_in_interactive_session,
                             "Run Python code in the interactive desktop session through a scheduled task and "
                             "answer what it printed"});
}

}  // namespace corvane::paneward::binding
