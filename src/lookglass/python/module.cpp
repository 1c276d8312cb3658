// aiskills.lookglass: the desktop skills "screenshot", "window-list" and
// "window-focus". The capture is native (X11, PNG); the window skills and the
// service-session capture go through aiskills.paneward, imported at each call.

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
using bridge::Param;
using bridge::ParamSpec;
using bridge::Signature;

bridge::SkillSpec screenshot_spec() {
  bridge::SkillSpec spec;
  spec.class_name = "ScreenShotSkill";
  spec.doc = "Screenshot - capture the screen, one monitor or a region into a PNG file.";
  spec.name = "screenshot";
  spec.description =
      "Capture screen screenshot，Save as PNG file and return path。Can capture full screen or "
      "specified region。Screenshot can be used for VLM visual analysis to locate UI elements。";
  spec.category = "gui";
  spec.parameters = {
      ParamSpec{"region", "string",
                "Screenshot region coordinates 'left,top,width,height'（Leave empty to capture full "
                "screen）。For example: '100,200,800,600' starting from (100,200) capture 800x600 Region",
                false, py::str(""), std::nullopt},
      ParamSpec{"monitor", "integer",
                "Monitor number（Multi-monitor environment），0=All, 1=Primary monitor, 2=Secondary "
                "monitor...",
                false, py::int_(1), std::nullopt},
  };
  spec.execute = &binding::screenshot;
  spec.execute_signature = Signature{
      {Param::with_default("region", py::str("")), Param::with_default("monitor", py::int_(1))},
      false, true};
  return spec;
}

bridge::SkillSpec window_list_spec() {
  bridge::SkillSpec spec;
  spec.class_name = "WindowListSkill";
  spec.doc =
      "Window list - List all currently open windows。\n"
      "Return title, position, size etc. for each window。\n"
      "Can be used to locate target window for subsequent operations。";
  spec.name = "window-list";
  spec.description =
      "List all currently open windows，including title, position, size, etc.。Can be used to find "
      "target window title，for use by window-focus。";
  spec.category = "gui";
  spec.parameters = {ParamSpec{
      "filter", "string",
      "Window title filter keyword（Leave empty to return all windows）。Only return windows whose "
      "title contains the keyword",
      false, py::str(""), std::nullopt}};
  spec.execute = &binding::window_list;
  spec.execute_signature = Signature{{Param::with_default("filter", py::str(""))}, false, true};
  return spec;
}

bridge::SkillSpec window_focus_spec() {
  bridge::SkillSpec spec;
  spec.class_name = "WindowFocusSkill";
  spec.doc =
      "Window focus - Bring specified window to top and get focus。\n"
      "Supports via window title（fuzzy match）or window title index to locate target window。\n"
      "After focusing, subsequent mouse/keyboard operations can be performed。";
  spec.name = "window-focus";
  spec.description =
      "Bring specified window to top and get focus。Supports via window title（fuzzy match）Locate。"
      "After focusing, mouse click, keyboard input etc. can be performed in the window。";
  spec.category = "gui";
  spec.dangerous = true;
  spec.parameters = {
      ParamSpec{"title", "string", "Target window title（fuzzy match，match if text is contained）",
                true, std::nullopt, std::nullopt},
      ParamSpec{"activate", "boolean", "Whether to activate window（Default true）", false,
                py::bool_(true), std::nullopt},
      ParamSpec{"maximize", "boolean", "Whether to maximize window（Default false）", false,
                py::bool_(false), std::nullopt},
  };
  spec.execute = &binding::window_focus;
  spec.execute_signature = Signature{{Param::with_default("title", py::str("")),
                                      Param::with_default("activate", py::bool_(true)),
                                      Param::with_default("maximize", py::bool_(false))},
                                     false, true};
  return spec;
}

}  // namespace

PYBIND11_MODULE(lookglass, m) {
  m.doc() = "Desktop screen skills: screenshots, window listing and window focus";
  // The host's modules are needed unguarded: without them the module does not load.
  binding::State& state = binding::Module::create(binding::State{
      bridge::SkillModule{m, bridge::Logger::get("corvane.skills.gui"),
                          bridge::HostSkillTypes::import()},
      py::module_::import("sys"), py::module_::import("os.path"),
      py::module_::import("builtins").attr("round"), py::module_::import("json").attr("loads"),
      py::module_::import("operator").attr("index")});
  m.attr("logger") = state.skills.logger.object();
  const py::str platform = py::str(state.sys.attr("platform"));
  m.attr("IS_MACOS") = py::bool_(platform.equal(py::str("darwin")));
  m.attr("IS_WINDOWS") = py::bool_(platform.equal(py::str("win32")));
  m.attr("IS_LINUX") = py::bool_(bridge::truthy(platform.attr("startswith")("linux")));

  m.attr("_generate_screenshot_path") = bridge::make_function(
      {"_generate_screenshot_path", "_generate_screenshot_path", Signature{},
       [](bridge::Call&) { return binding::generate_screenshot_path(); },
       "The path of a new screenshot file: corvane_gui_screen_ and the local time"});

  bridge::define_skill(m, state.skills.host, screenshot_spec());
  bridge::define_skill(m, state.skills.host, window_list_spec());
  bridge::define_skill(m, state.skills.host, window_focus_spec());
}
