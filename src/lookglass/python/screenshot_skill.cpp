// "screenshot": one monitor, all of them or a region of the desktop into a PNG file,
// directly on the X display or, when the host is a Windows service, by a script run in
// the interactive session through paneward.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/off_loop.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "lookglass/python/binding.hpp"
#include "lookglass/region.hpp"
#include "lookglass/screen.hpp"
#include "lookglass/shot_file.hpp"

namespace corvane::lookglass::binding {
namespace {

constexpr double black_ratio = 0.005;


std::optional<std::string> temp_env() {
  const char* temp = std::getenv("TEMP");
  if (temp == nullptr) return std::nullopt;
  return std::string(temp);
}

bool on_windows() { return py::str(bridge::py_cache().sys.attr("platform")).equal(py::str("win32")); }

// A Python string literal that holds `path` exactly: the raw form where it can (no
// quote, no line break, no final backslash), else the interpreter's repr().
py::str path_literal(py::handle path) {
  const std::string text = bridge::utf8_exact(path);
  const bool raw_fits = !text.empty() && text.find_first_of("\"\r\n") == std::string::npos && text.back() != '\\';
  if (raw_fits) return bridge::join({py::str("r\""), path, py::str("\"")});
  return py::str(bridge::py_repr(path));
}

py::object rect_dict(const x11::Rect& r) {
  py::dict out;
  out["left"] = py::int_(r.left);
  out["top"] = py::int_(r.top);
  out["width"] = py::int_(r.width);
  out["height"] = py::int_(r.height);
  return out;
}

py::object failure(py::handle error) {
  bridge::ResultFields fields;
  fields.error = error;
  return state().skills.host.result(fields);
}

py::object success(py::handle message, py::handle data, const py::str& path) {
  py::list files;
  files.append(path);
  bridge::ResultFields fields;
  fields.success = true;
  fields.message = message;
  fields.data = data;
  fields.files = files;
  return state().skills.host.result(fields);
}

// The display's answers, the capture and the PNG encoding take as long as the X
// server and the picture's size make them: they run off the loop.
bridge::Coro direct_route(py::object region, py::object monitor) {
  const std::string when = stamp(std::time(nullptr));
  const std::string directory = shot_directory(on_windows(), temp_env());
  auto opening = bridge::off_loop([] { return std::make_shared<Screen>(); });
  const std::shared_ptr<Screen> screen = co_await opening;
  x11::Rect rect;
  py::object width, height;
  if (bridge::truthy(region)) {
    if (!PyUnicode_Check(region.ptr())) region.attr("split")(",");  // its own error
    const RegionParse parsed = parse_region(bridge::utf8_exact(region));
    if (parsed.error == RegionError::format) {
      co_return failure(
          bridge::join({py::str("Region format error, should be 'left,top,width,height', got: "), region}));
    }
    if (parsed.error == RegionError::integer) {
      co_return failure(bridge::join({py::str("Region coordinates must be integers: "), region}));
    }
    rect = parsed.rect;
  } else {
    auto asking = bridge::off_loop([screen] { return screen->monitors(); });
    const std::vector<x11::Rect> found = co_await asking;
    py::list monitors;
    for (const auto& m : found) monitors.append(rect_dict(m));
    const py::int_ count(monitors.size());
    if (bridge::compare(monitor, bridge::Compare::less, py::int_(0)) ||
        bridge::compare(monitor, bridge::Compare::greater_equal, count)) {
      co_return failure(bridge::join({py::str("Monitor number "), monitor, py::str(" Invalid，Available range: 0-"),
                                      py::int_(monitors.size() - 1)}));
    }
    const py::object chosen = monitors[monitor];
    rect = {bridge::index_of(chosen["left"]), bridge::index_of(chosen["top"]), bridge::index_of(chosen["width"]),
            bridge::index_of(chosen["height"])};
  }
  auto shooting = bridge::off_loop([screen, rect, directory, when] { return screen->shoot(rect, directory, when); });
  const Shot shot = co_await shooting;
  const py::str path = bridge::os_text(shot.path);
  const double ratio =
      shot.total_bytes > 0 ? static_cast<double>(shot.nonzero_bytes) / static_cast<double>(shot.total_bytes) : 0.0;
  const bool black = ratio < black_ratio;
  if (black) {
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.4f", ratio);
    state().skills.logger.warning(std::string("[screenshot] Screenshot suspected all black (non-zero=") + figure +
                                  ")，Desktop session may be disconnected");
  }
  const py::int_ w(rect.width), h(rect.height), size(shot.file_size);
  py::dict data;
  data["screenshot_path"] = path;
  data["file_size_bytes"] = size;
  data["width"] = w;
  data["height"] = h;
  data["region"] = bridge::truthy(region) ? py::reinterpret_borrow<py::object>(region) : py::none();
  data["monitor"] = monitor;
  data["is_black"] = py::bool_(black);
  data["nonzero_ratio"] = bridge::py_cache().builtin_round(py::float_(ratio), 4);
  if (black) {
    co_return success(bridge::join({py::str("⚠ Screenshot suspected all black ("), w, py::str("x"), h,
                                    py::str(")，Desktop session may be disconnected!Please ensure remote "
                                            "desktop (RDP) connection is active，or use tscon "
                                            "<session_id> /dest:console to keep desktop active。")}),
                      data, path);
  }
  co_return success(bridge::join({py::str("Screen screenshot saved: "), path, py::str(" ("), size, py::str(" bytes, "),
                                  w, py::str("x"), h, py::str(")")}),
                    data, path);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

py::object session_route(py::handle monitor, const py::object& run_in_session) {
  state().skills.logger.info("[screenshot] Detected Session 0，Screenshot via interactive session");
  const py::str path = py::str(state().skills.module.attr("_generate_screenshot_path")());
  const py::str info_path = bridge::join({path, py::str(".info")});
  const py::str monitor_text = bridge::str_of(bridge::index_object(monitor));
  const std::string script = session_script(bridge::utf8_of(path_literal(path)),
                                            bridge::utf8_of(path_literal(info_path)), bridge::utf8_of(monitor_text));
  run_in_session(bridge::text(script), py::arg("timeout") = 15);

  const py::object exists = bridge::py_cache().os_path.attr("exists");
  if (!bridge::truthy(exists(path)) || !bridge::truthy(exists(info_path))) {
    return failure(py::str("Interactive session screenshot failed，Desktop session may be unavailable"));
  }
  const std::string info_file = bridge::os_bytes(info_path);
  const py::object info = bridge::py_cache().json_loads(bridge::text(read_all(info_file)));
  std::remove(info_file.c_str());
  const py::object get = info.attr("get");
  const py::object size = get("file_size", 0), w = get("width", 0), h = get("height", 0);
  const py::object ratio = get("nonzero_ratio", 0);
  const bool black = bridge::compare(ratio, bridge::Compare::less, py::float_(black_ratio));
  py::dict data;
  data["screenshot_path"] = path;
  data["file_size_bytes"] = size;
  data["width"] = w;
  data["height"] = h;
  data["is_black"] = py::bool_(black);
  data["nonzero_ratio"] = ratio;
  if (black) {
    return success(py::str("⚠ Screenshot suspected all black，Desktop session may be disconnected!"
                           "Please ensure remote desktop connection is active。"),
                   data, path);
  }
  return success(bridge::join({py::str("Screen screenshot saved (interactive session): "), path, py::str(" ("), size,
                               py::str(" bytes, "), w, py::str("x"), h, py::str(")")}),
                 data, path);
}

bridge::Coro take(py::dict kwargs) {
  const py::object region = kwargs["region"];
  const py::object monitor = kwargs["monitor"];
  std::optional<bridge::ErrorInfo> failed;
  try {
    const py::module_ paneward = py::module_::import("aiskills.paneward");
    const py::object is_session0 = paneward.attr("_is_session0");
    const py::object run_in_session = paneward.attr("_run_in_interactive_session");
    if (bridge::truthy(is_session0())) co_return session_route(monitor, run_in_session);
    bridge::Coro direct = direct_route(region, monitor);
    py::object answer = co_await std::move(direct);
    co_return answer;
  } catch (const std::exception&) {
    failed = bridge::current_error();
  }
  co_return logged_failure("Screen screenshot failed: ", *failed);
}

bridge::Coro screenshot_execute(py::object, py::dict kwargs) { return take(std::move(kwargs)); }

}  // namespace

py::object generate_screenshot_path() {
  const std::string when = stamp(std::time(nullptr));
  return bridge::os_text(free_shot_path(shot_directory(on_windows(), temp_env()), when));
}

void install_screenshot(py::module_& module) {
  namespace param = bridge::param;
  bridge::define_skill(
      module,
      {.class_name = "ScreenShotSkill",
       .doc = "Screenshot - capture the screen, one monitor or a region into a PNG file.",
       .name = "screenshot",
       .description = "Capture screen screenshot，Save as PNG file and return path。Can capture full screen or "
                      "specified region。Screenshot can be used for VLM visual analysis to locate UI elements。",
       .category = "gui",
       .params = {param::text("region",
                              "Screenshot region coordinates 'left,top,width,height'（Leave empty to capture full "
                              "screen）。For example: '100,200,800,600' starting from (100,200) capture 800x600 "
                              "Region")
                      .optional(""),
                  param::integer("monitor",
                                 "Monitor number（Multi-monitor environment），0=All, 1=Primary monitor, 2=Secondary "
                                 "monitor...")
                      .optional(1)},
       .execute = &screenshot_execute});
}

}  // namespace corvane::lookglass::binding
