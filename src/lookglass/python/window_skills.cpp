// "window-list" and "window-focus": thin fronts over paneward's window search, which
// they import at each call.

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "lookglass/python/binding.hpp"

namespace corvane::lookglass::binding {
namespace {

constexpr std::size_t listed_lines = 15;

py::object paneward(const char* name) { return py::module_::import("aiskills.paneward").attr(name); }

py::object get(py::handle record, const char* key, py::handle fallback) { return record.attr("get")(key, fallback); }

py::object source_or_mark(py::handle record) { return get(record, "source", py::str("?")); }

py::str quoted(py::handle title) { return bridge::join({py::str("\""), title, py::str("\"")}); }

py::object result(bool success, py::handle message, py::handle data) {
  bridge::ResultFields fields;
  fields.success = success;
  fields.message = message;
  fields.data = data;
  return state().skills.host.result(fields);
}

py::str summary(const py::list& windows) {
  const py::int_ zero(0);
  const std::size_t n = windows.size();
  if (n == 0) {
    return py::str(
        "No open windows found currently。Possible reasons:\n"
        "  1. Target application uses non-standard window management\n"
        "  2. Window detection temporarily limited\n"
        "Suggestion: Try launching the target application first，then use window-focus to focus。");
  }
  if (n == 1) {
    const py::object w = windows[0];
    const py::object title = w["title"];
    const bool active = bridge::truthy(get(w, "active", py::bool_(false)));
    const bool visible = bridge::truthy(get(w, "visible", py::bool_(false)));
    return bridge::join({py::str("Found 1 window: "), quoted(title), py::str(" ("), get(w, "width", zero), py::str("x"),
                         get(w, "height", zero), py::str(", Position=("), get(w, "left", zero), py::str(","),
                         get(w, "top", zero), py::str(")"), py::str(active ? ", active" : ", inactive"),
                         py::str(visible ? ", visible" : ", hidden"), py::str(") [via "), source_or_mark(w),
                         py::str("]\n→ Use window-focus(title="), quoted(title), py::str(") focus this window")});
  }
  py::list lines;
  lines.append(bridge::join({py::str("Found "), py::int_(n), py::str(" windows:")}));
  for (std::size_t i = 0; i < n && i < listed_lines; ++i) {
    const py::object w = windows[i];
    const char* state_word = bridge::truthy(get(w, "active", py::bool_(false)))    ? "active"
                             : bridge::truthy(get(w, "visible", py::bool_(false))) ? "visible"
                                                                                   : "hidden";
    lines.append(bridge::join({py::str("  "), py::int_(i + 1), py::str(". "), quoted(w["title"]), py::str(" ("),
                               get(w, "width", zero), py::str("x"), get(w, "height", zero), py::str(", "),
                               py::str(state_word), py::str(")")}));
  }
  if (n > listed_lines) {
    lines.append(bridge::join({py::str("  ... and "), py::int_(n - listed_lines), py::str(" more windows")}));
  }
  py::object active_title;
  for (py::handle w : windows) {
    if (bridge::truthy(get(w, "active", py::bool_(false)))) {
      active_title = w["title"];
      break;
    }
  }
  if (active_title) {
    lines.append(bridge::join({py::str("→ Current active window: "), quoted(active_title)}));
  } else {
    lines.append(py::str("→ Use window-focus(title=\"window title\") to focus target window"));
  }
  lines.append(bridge::join({py::str("[Detection method: "), source_or_mark(windows[0]), py::str("]")}));
  return py::str("\n").attr("join")(lines);
}

py::object list_windows(const py::dict& kwargs) {
  const py::object filter = kwargs["filter"];
  std::optional<bridge::ErrorInfo> failed;
  try {
    const py::object found = bridge::truthy(filter) ? paneward("find_windows_fuzzy")(filter)
                                                    : paneward("list_all_windows")();
    py::list windows;
    for (py::handle w : found) {
      if (bridge::truthy(get(w, "title", py::none()))) windows.append(w);
    }
    py::dict data;
    data["windows"] = windows;
    data["count"] = py::int_(windows.size());
    data["filter"] = bridge::truthy(filter) ? filter : py::none();
    data["platform"] = bridge::py_cache().sys.attr("platform");
    data["detection_source"] = windows.empty() ? py::none() : get(windows[0], "source", py::none());
    return result(true, summary(windows), data);
  } catch (const std::exception&) {
    failed = bridge::current_error();
  }
  return logged_failure("List windows failed: ", *failed);
}

bridge::Coro window_list_execute(py::object, py::dict kwargs) { co_return list_windows(kwargs); }

}  // namespace

void install_window_list(py::module_& module) {
  bridge::define_skill(
      module,
      {.class_name = "WindowListSkill",
       .doc = "Window list - List all currently open windows。\n"
              "Return title, position, size etc. for each window。\n"
              "Can be used to locate target window for subsequent operations。",
       .name = "window-list",
       .description = "List all currently open windows，including title, position, size, etc.。Can be used to find "
                      "target window title，for use by window-focus。",
       .category = "gui",
       .params = {bridge::param::text("filter",
                                      "Window title filter keyword（Leave empty to return all windows）。Only return "
                                      "windows whose title contains the keyword")
                      .optional("")},
       .execute = &window_list_execute});
}

namespace {

py::dict focus_data(py::handle w, bool activated, py::handle maximized) {
  py::dict data;
  for (const char* key : {"title", "left", "top", "width", "height"}) data[key] = w[py::str(key)];
  data["activated"] = py::bool_(activated);
  data["maximized"] = maximized;
  data["source"] = source_or_mark(w);
  return data;
}

py::str window_line(const char* lead, py::handle w) {
  return bridge::join({py::str(lead), w[py::str("title")], py::str(" ("), w[py::str("width")], py::str("x"),
                       w[py::str("height")], py::str(") [via "), source_or_mark(w), py::str("]")});
}

py::object focus_window(const py::dict& kwargs) {
  const py::object title = kwargs["title"];
  if (!bridge::truthy(title)) return state().skills.host.fail("Missing required parameter: title");
  const py::object maximize = kwargs["maximize"];
  std::optional<bridge::ErrorInfo> failed;
  try {
    if (!bridge::truthy(kwargs["activate"])) {
      const py::object windows = paneward("find_windows_fuzzy")(title);
      if (!bridge::truthy(windows)) {
        return state().skills.host.result(
            {false, {}, bridge::join({py::str("Not found containing '"), title, py::str("' window")})});
      }
      const py::object w = windows[py::int_(0)];
      return result(true, window_line("Found window: ", w), focus_data(w, false, py::bool_(false)));
    }
    const py::object info = paneward("focus_window_by_title")(title, py::arg("maximize") = maximize);
    if (!bridge::truthy(info)) {
      return state().skills.host.result(
          {false,
           {},
           bridge::join({py::str("Not found or cannot focus containing '"), title,
                         py::str("' window（Tried pygetwindow/PowerShell/Win32API three-tier fallback）")})});
    }
    return result(true, window_line("Focused window: ", info), focus_data(info, true, maximize));
  } catch (const std::exception&) {
    failed = bridge::current_error();
  }
  return logged_failure("Window focus failed: ", *failed);
}

bridge::Coro window_focus_execute(py::object, py::dict kwargs) { co_return focus_window(kwargs); }

}  // namespace

void install_window_focus(py::module_& module) {
  namespace param = bridge::param;
  bridge::define_skill(
      module,
      {.class_name = "WindowFocusSkill",
       .doc = "Window focus - Bring specified window to top and get focus。\n"
              "Supports via window title（fuzzy match）or window title index to locate target window。\n"
              "After focusing, subsequent mouse/keyboard operations can be performed。",
       .name = "window-focus",
       .description = "Bring specified window to top and get focus。Supports via window title（fuzzy match）Locate。"
                      "After focusing, mouse click, keyboard input etc. can be performed in the window。",
       .category = "gui",
       .params =
           {param::text("title", "Target window title（fuzzy match，match if text is contained）").execute_default(""),
            param::boolean("activate", "Whether to activate window（Default true）").optional(true),
            param::boolean("maximize", "Whether to maximize window（Default false）").optional(false)},
       .flags = bridge::SkillFlags::dangerous,
       .execute = &window_focus_execute});
}

}  // namespace corvane::lookglass::binding
