// `_firefox_screenshot`, `_firefox_read_sessionstore`, `_firefox_get_content`,
// `_firefox_get_cookies` and `_firefox_clear_cookies`: what Firefox shows and keeps,
// read from the X screen and from its profile files.

#include <filesystem>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "common/join.hpp"
#include "veilor/files/private.hpp"
#include "veilor/python/firefox/binding.hpp"
#include "veilor/firefox/capture.hpp"
#include "veilor/firefox/cookies.hpp"
#include "veilor/firefox/launch.hpp"
#include "veilor/python/firefox/methods.hpp"
#include "veilor/firefox/os_error.hpp"
#include "veilor/firefox/sessionstore.hpp"
#include "veilor/python/module_state.hpp"

namespace corvane::veilor::firefox {
namespace {

namespace fs = std::filesystem;

void emit(LogLevel level, const std::string& text) {
  switch (level) {
    case LogLevel::kDebug: log_debug(text); break;
    case LogLevel::kInfo: log_info(text); break;
    case LogLevel::kWarning: log_warning(text); break;
    case LogLevel::kError: log_error(text); break;
  }
}

std::string default_capture_path() {
  py::object manager = py::module_::import("core.browser_profile").attr("get_browser_profile_manager")();
  const std::string base = bridge::py_str(manager.attr("base_dir"));
  const std::string dir = join_path(base, "screenshots");
  files::make_private_dir(base);
  if (!files::make_private_dir(dir)) throw OsError(errno, dir);
  return join_path(dir, default_capture_name());
}

py::object screenshot_body(bridge::Call& call) {
  const std::string display = display_value();
  try {
    std::string path = text_of(call.arg(0));
    if (path.empty()) path = default_capture_path();
    std::vector<CaptureLog> log;
    CaptureResult r;
    {
      bridge::ReleaseGil unlocked;
      r = capture_screen(path, display, log);
    }
    for (const auto& line : log) emit(line.level, line.text);
    if (!r.ok) return host().fail(r.error);
    py::dict data;
    data["path"] = path;
    return host().result({.success = true, .message = bridge::text(r.message), .data = data});
  } catch (const std::exception&) {
    return host().fail("Firefox+VNC screenshot failed: " + bridge::current_error().text);
  }
}

py::dict tab_map(const Tab& t) {
  py::dict m;
  m["url"] = t.url;
  m["title"] = t.title;
  return m;
}

py::object read_sessionstore_body(bridge::Call& call) {
  SessionStoreOptions o;
  o.profile_dir = attr_text(call.self, "_firefox_profile_dir");
  o.home = home_directory();
  o.max_wait = bridge::float_of(call.arg(0));
  o.log = emit;
  o.sleep = sleep_seconds;
  const SessionStore store = read_session_store(o);
  py::dict result;
  result["url"] = store.url;
  result["title"] = store.title;
  py::list tabs;
  for (const auto& t : store.tabs) tabs.append(tab_map(t));
  result["tabs"] = tabs;
  return result;
}

std::string text_or(py::handle map, const char* key, const char* fallback) {
  if (!py::isinstance<py::dict>(map)) return fallback;
  py::dict d = py::reinterpret_borrow<py::dict>(map);
  if (!d.contains(key) || d[key].is_none()) return fallback;
  return bridge::py_str(d[key]);
}

py::object get_content_body(bridge::Call& call) {
  py::object self = call.self;
  constexpr const char* kPrefix = "[_firefox_get_content] ";

  py::object shot = self.attr("_firefox_screenshot")();
  const bool shot_ok = bridge::truthy(shot.attr("success"));
  py::object shot_data = shot.attr("data");
  std::string shot_path;
  if (shot_ok && bridge::truthy(shot_data)) {
    shot_path = text_or(shot_data, "path", "");
    log_info(std::string(kPrefix) + "ScreenshotSuccess: " + shot_path);
  } else {
    py::object err = shot.attr("error");
    log_warning(std::string(kPrefix) +
                "Screenshot failed: " + (bridge::truthy(err) ? bridge::py_str(err) : std::string("noData")));
  }

  py::object store = self.attr("_firefox_read_sessionstore")();
  const std::string url = text_or(store, "url", "");
  const std::string title = text_or(store, "title", "");
  py::list tabs;
  if (py::isinstance<py::dict>(store) && store.contains("tabs") && !store["tabs"].is_none()) {
    tabs = py::list(store["tabs"]);
  }
  log_info(std::string(kPrefix) + "sessionstore: url=" + url + ", title=" + title +
           ", tabs=" + std::to_string(tabs.size()));

  std::vector<std::string> tab_lines;
  for (std::size_t i = 0; i < tabs.size() && i < 10; ++i) {
    tab_lines.push_back("  [" + std::to_string(i + 1) + "] " + text_or(tabs[i], "title", "?") + " - " +
                        text_or(tabs[i], "url", "?"));
  }
  std::vector<std::string> pieces;
  if (!title.empty()) pieces.push_back("title: " + title);
  if (!url.empty()) pieces.push_back("URL: " + url);
  if (!tab_lines.empty()) pieces.push_back("Tagpage:\n" + join(tab_lines, "\n"));
  if (!shot_path.empty()) pieces.push_back("Screenshot: " + shot_path);
  std::string output = join(pieces, "\n");
  if (pieces.empty()) {
    output = "Firefox+VNC CannotFetchPagecontent";
    if (!shot_ok) output += " (Screenshot failed: " + bridge::py_str(shot.attr("error")) + ")";
    if (url.empty()) output += " (sessionstore WeiReadto URL)";
    log_error(std::string(kPrefix) + output);
  }

  py::dict data;
  data["url"] = url;
  data["title"] = title;
  data["tabs"] = tabs;
  data["screenshot_path"] = shot_path;
  data["mode"] = "firefox_vnc";
  data["note"] =
      "Firefox+VNC Modecannot directlyFetchPageText，alreadyProvidesScreenshotandTagpageInfo。please "
      "useuseScreenshotenterrowsvisual understanding，oruse web-search/web-read FetchWebpageText。";
  py::list files;
  if (!shot_path.empty()) files.append(shot_path);
  const std::string shown = !title.empty() ? title : !url.empty() ? url : std::string("Unknown");
  return host().result({.success = true,
                        .message = bridge::text("Firefox+VNC PageInfo: " + shown),
                        .data = data,
                        .files = files,
                        .output = bridge::text(output)});
}

py::object sql_value(const SqlValue& v) {
  switch (v.type) {
    case SqlValue::Type::kNull: return py::none();
    case SqlValue::Type::kInteger: return py::int_(v.integer);
    case SqlValue::Type::kFloat: return py::float_(v.real);
    case SqlValue::Type::kBlob: return py::bytes(v.bytes);
    case SqlValue::Type::kText: {
      PyObject* s = PyUnicode_DecodeUTF8(v.bytes.data(), static_cast<Py_ssize_t>(v.bytes.size()), nullptr);
      if (!s) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(s);
    }
  }
  return py::none();
}

py::object get_cookies_body(bridge::Call& call) {
  try {
    const std::string profile_dir = attr_text(call.self, "_firefox_profile_dir");
    CookieRead read;
    {
      bridge::ReleaseGil unlocked;
      read = read_cookies(profile_dir);
    }
    py::list cookies;
    for (const auto& row : read.rows) {
      py::dict c;
      c["name"] = sql_value(row.name);
      c["value"] = sql_value(row.value);
      c["domain"] = sql_value(row.host);
      c["path"] = sql_value(row.path);
      cookies.append(c);
    }
    py::dict data;
    data["cookies"] = cookies;
    const std::string message = read.found ? "Readto " + std::to_string(cookies.size()) + " cookie(s)"
                                           : std::string("Firefox Profile no cookies in.sqlite");
    return host().result({.success = true, .message = bridge::text(message), .data = data});
  } catch (const std::exception&) {
    return host().fail("Firefox Read Cookie Failed: " + bridge::current_error().text);
  }
}

py::object clear_cookies_body(bridge::Call& call) {
  try {
    if (delete_cookie_database(attr_text(call.self, "_firefox_profile_dir"))) {
      log_info("Firefox cookies.sqlite Deleted");
    }
    return host().ok("Firefox Cookie alreadyClear");
  } catch (const std::exception&) {
    return host().fail("Firefox Clear Cookie Failed: " + bridge::current_error().text);
  }
}

}  // namespace

bridge::Method screenshot_method() {
  return method("_firefox_screenshot", {{with("save_path", py::str(""))}}, screenshot_body);
}
bridge::Method read_sessionstore_method() {
  return method("_firefox_read_sessionstore", {{with("max_wait", py::float_(5.0))}}, read_sessionstore_body);
}
bridge::Method get_content_method() { return method("_firefox_get_content", {}, get_content_body); }
bridge::Method get_cookies_method() { return method("_firefox_get_cookies", {}, get_cookies_body); }
bridge::Method clear_cookies_method() { return method("_firefox_clear_cookies", {}, clear_cookies_body); }

}  // namespace corvane::veilor::firefox
