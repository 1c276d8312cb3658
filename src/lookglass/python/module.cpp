// aiskills.lookglass: the desktop skills "screenshot", "window-list" and
// "window-focus". The capture is native (X11, PNG); the window skills and the
// service-session capture go through aiskills.paneward, imported at each call.

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/logger.hpp"
#include "bridge/skill.hpp"
#include "lookglass/python/binding.hpp"

namespace corvane::lookglass::binding {

py::object logged_failure(const char* prefix, const bridge::ErrorInfo& error) {
  const std::string text = prefix + error.text;
  Module::get().skills.logger.error(text);
  return Module::get().skills.host.fail(text);
}

}  // namespace corvane::lookglass::binding

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::lookglass::binding;

}  // namespace

PYBIND11_MODULE(lookglass, m) {
  m.doc() = "Desktop screen skills: screenshots, window listing and window focus";
  // The host's modules are needed unguarded: without them the module does not load.
  binding::State& state = binding::Module::create(binding::State{
      bridge::SkillModule{m, bridge::Logger::get("corvane.skills.gui"), bridge::HostSkillTypes::import()}});
  m.attr("logger") = state.skills.logger.object();
  const py::str platform = py::str(bridge::py_cache().sys.attr("platform"));
  m.attr("IS_MACOS") = py::bool_(platform.equal(py::str("darwin")));
  m.attr("IS_WINDOWS") = py::bool_(platform.equal(py::str("win32")));
  m.attr("IS_LINUX") = py::bool_(bridge::truthy(platform.attr("startswith")("linux")));

  m.attr("_generate_screenshot_path") =
      bridge::make_function({"_generate_screenshot_path", "_generate_screenshot_path", bridge::Signature{},
                             [](bridge::Call&) { return binding::generate_screenshot_path(); },
                             "The path of a new screenshot file: corvane_gui_screen_ and the local time"});

  binding::install_screenshot(m);
  binding::install_window_list(m);
  binding::install_window_focus(m);
}
