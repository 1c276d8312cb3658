// Reading the page: screenshot, script, text and HTML, waits, and the liveness check.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "common/process.hpp"
#include "common/utf8.hpp"
#include "veilor/browser/methods.hpp"
#include "veilor/browser/script_shape.hpp"
#include "veilor/browser/util.hpp"
#include "veilor/driver/html_text.hpp"
#include "veilor/firefox/liveness.hpp"
#include "veilor/module_state.hpp"

namespace corvane::veilor::browser {

namespace {

namespace fs = std::filesystem;

const char* const kEmptyValue =
    "(ExecuteSuccessBut no return value. Please add at end of script: return Variablename;)";
const char* const kFirefoxNoJs =
    "Firefox+VNC ModeJS execution not supported. Please use stealth-browser-navigate NavigationPage，use "
    "stealth-browser-content（Screenshot+TagpageInfo）Fetchcontent，use xdotool "
    "CorrelationOperation（click/fill/key）enterrowsInteraction。";

std::string text_or_empty(const py::object& v) { return v.is_none() ? std::string() : bridge::py_str(v); }

// The profile name as one file-name part: an agent's profile text must not lead the
// file out of the screenshots folder.
std::string file_part(const std::string& name) {
  std::string out;
  for (char c : name) out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

// "<profile>_<unix seconds>.png" in `dir`; a second shot in the same second takes
// "_2", "_3", ... so it never replaces the first. The name is reserved by creating
// the file, so two browsers at once cannot pick the same one either.
std::string reserve_screenshot_path(const fs::path& dir, const std::string& profile) {
  const long long seconds = static_cast<long long>(std::floor(wall_clock()));
  const std::string stem = file_part(profile) + "_" + std::to_string(seconds);
  for (int n = 1; n < 10000; ++n) {
    const fs::path candidate = dir / (n == 1 ? stem + ".png" : stem + "_" + std::to_string(n) + ".png");
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate.string();
    }
    if (errno != EEXIST) throw std::runtime_error(candidate.string() + ": " + std::strerror(errno));
  }
  throw std::runtime_error("no free screenshot name in " + dir.string());
}

bridge::Coro screenshot(py::object self, py::dict kw) {
  const std::string save_path = kw_text(kw, "save_path", "");
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_screenshot")(py::str(save_path));
  std::string path = save_path;
  bool reserved = false;
  try {
    if (path.empty()) {
      py::object manager = py::module_::import("core.browser_profile").attr("get_browser_profile_manager")();
      const fs::path dir = fs::path(bridge::py_str(manager.attr("base_dir"))) / "screenshots";
      fs::create_directories(dir);
      path = reserve_screenshot_path(dir, attr_text(self, "profile_name"));
      reserved = true;
    }
    self.attr("_page").attr("get_screenshot")(py::arg("path") = path, py::arg("full_page") = false);
    py::list files;
    files.append(py::str(path));
    co_return ok("Screenshot saved: " + path, py::none(), std::move(files));
  } catch (...) {
    const std::string why = current_error_text();
    if (reserved) {
      std::error_code ec;
      if (fs::file_size(path, ec) == 0 && !ec) fs::remove(path, ec);
    }
    co_return fail("Screenshot failed: " + why);
  }
}

std::string value_text(const py::object& value) {
  if (value.is_none()) return "";
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "True" : "False";
  if (py::isinstance<py::dict>(value) || py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    return bridge::py_str(bridge::py_cache().json_dumps(value, py::arg("ensure_ascii") = false));
  }
  std::string text = bridge::py_str(value);
  if (py::isinstance<py::str>(value) && (text == "undefined" || text == "null")) return "";
  return text;
}

bridge::Coro evaluate(py::object self, py::dict kw) {
  const std::string script = kw_text(kw, "script", "");
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) co_return fail(kFirefoxNoJs);
  try {
    py::object value = self.attr("_page").attr("run_js")(py::str(shape_script(script)));
    std::string output = value_text(value);
    if (output.empty()) output = kEmptyValue;
    py::dict data;
    data["result"] = py::str(output);
    co_return ok("JS ExecuteComplete", std::move(data), py::none(), py::str(output));
  } catch (...) {
    co_return fail("JS Execution failed: " + current_error_text());
  }
}

bridge::Coro get_content(py::object self, py::dict) {
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_get_content")();
  try {
    py::object page = self.attr("_page");
    py::object text;
    try {
      text = py::str(text_or_empty(page.attr("ele")(py::str("tag:html")).attr("text")));
    } catch (py::error_already_set&) {
      try {
        const std::string html = text_or_empty(page.attr("html"));
        text = py::str(driver::html_to_text(html));
      } catch (py::error_already_set&) {
        text = py::str("");
      }
    }
    const std::string title = text_or_empty(page.attr("title"));
    const std::string url = text_or_empty(page.attr("url"));
    const std::size_t length = bridge::text_length(text);
    py::str cut = length > 10000 ? bridge::text_prefix(text, 10000) : py::str(text);
    py::dict data;
    data["title"] = py::str(title);
    data["url"] = py::str(url);
    data["text"] = cut;
    data["text_length"] = py::int_(length);
    data["truncated"] = py::bool_(length > 10000);
    co_return ok("Pagecontent: " + title, std::move(data), py::none(), cut);
  } catch (...) {
    co_return fail("Failed to get page content: " + current_error_text());
  }
}

bridge::Coro get_html(py::object self, py::dict) {
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_get_content")();
  try {
    py::object page = self.attr("_page");
    py::str html(text_or_empty(page.attr("html")));
    const std::size_t length = bridge::text_length(html);
    py::str cut = length > 50000 ? bridge::text_prefix(html, 50000) : html;
    py::dict data;
    data["url"] = py::str(text_or_empty(page.attr("url")));
    data["html_length"] = py::int_(length);
    data["html"] = cut;
    co_return ok("HTML FetchComplete (" + std::to_string(length) + " characters)", std::move(data),
                 py::none(), cut);
  } catch (...) {
    co_return fail("Failed to get HTML: " + current_error_text());
  }
}

bridge::Coro wait_for(py::object self, py::dict kw) {
  const std::string selector = kw_text(kw, "selector", "");
  const double timeout = kw_number(kw, "timeout", 10.0);
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) {
    const double pause = std::min(timeout, 5.0);
    co_await sleep(pause);
    py::object store = self.attr("_firefox_read_sessionstore")();
    std::string url, title;
    if (py::isinstance<py::dict>(store)) {
      if (store.contains("url")) url = text_or_empty(store["url"]);
      if (store.contains("title")) title = text_or_empty(store["title"]);
    }
    py::dict data;
    data["url"] = py::str(url);
    data["title"] = py::str(title);
    co_return ok("Firefox+VNC: alreadyWait " + seconds_text(pause) + "seconds，whenfrontPage: " +
                     (title.empty() ? url : title),
                 std::move(data));
  }
  try {
    py::object found = self.attr("_find_element")(py::str(selector), py::arg("timeout") = timeout);
    if (PyObject_IsTrue(found.ptr()) == 1) co_return ok("Element appeared: " + selector);
    co_return fail("Wait timeout: " + selector + " (" + seconds_text(timeout) + "s)");
  } catch (...) {
    co_return fail("Wait for element failed: " + current_error_text());
  }
}

bridge::Coro wait_for_manual(py::object self, py::dict kw) {
  const std::string reason = kw_text(kw, "reason", "Validationcode");
  const double timeout = kw_number(kw, "timeout", 300.0);
  module_logger().info(log_prefix(self) + "Wait for manual user operation: " + reason);
  const double started = wall_clock();
  auto elapsed_whole = [&] { return std::to_string(static_cast<long long>(wall_clock() - started)); };

  if (firefox_mode(self)) {
    while (wall_clock() - started < timeout) {
      co_await sleep(3.0);
      if (!page_alive(self)) break;
    }
    const std::string elapsed = elapsed_whole();
    py::dict data;
    data["elapsed"] = py::int_(std::stoll(elapsed));
    co_return ok("Wait for manual user operationComplete (" + reason + ")，ConsumeHour " + elapsed + " seconds",
                 std::move(data));
  }

  auto read_url = [&]() -> std::string {
    py::object page = self.attr("_page");
    if (page.is_none()) return {};
    return text_or_empty(page.attr("url"));
  };
  std::string remembered = read_url();  // a failure here reaches the caller
  while (wall_clock() - started < timeout) {
    co_await sleep(3.0);
    if (self.attr("_page").is_none()) continue;
    std::string now;
    try {
      now = read_url();
    } catch (py::error_already_set&) {
      break;
    }
    if (now != remembered && !now.empty()) {
      const std::string elapsed = elapsed_whole();
      py::dict data;
      data["elapsed"] = py::int_(std::stoll(elapsed));
      data["new_url"] = py::str(now);
      co_return ok("useusercompletedmanualOperation (" + reason + ")，ConsumeHour " + elapsed + " seconds",
                   std::move(data));
    }
    remembered = now;
  }
  co_return fail("WaituseuserOperationTimeout (" + whole_seconds_text(timeout) + " seconds): " + reason);
}

py::object ensure_page(bridge::Call& call) {
  const py::object& self = call.self;
  // The Firefox mode's own test: its Firefox, or one running on this profile's folder.
  if (attr_true(self, "_firefox_mode")) return py::bool_(firefox::profile_firefox_alive(self));
  if (!attr_true(self, "_started")) return py::bool_(false);
  py::object page = self.attr("_page");
  if (page.is_none()) return py::bool_(false);
  try {
    py::object address = page.attr("url");  // an accessor reads only when converted
    (void)address;
    return py::bool_(true);
  } catch (py::error_already_set&) {
    module_logger().debug("PageCheckFailed (profile=" + attr_text(self, "profile_name") + ")，BrowserMay be closed");
    return py::bool_(false);
  }
}

}  // namespace

void add_page_methods(MethodTable& t) {
  t["screenshot"] = coro("screenshot", {"save_path"}, screenshot);
  t["evaluate"] = coro("evaluate", {"script"}, evaluate);
  t["get_content"] = coro("get_content", {}, get_content);
  t["get_html"] = coro("get_html", {}, get_html);
  t["wait_for"] = coro("wait_for", {"selector", "timeout"}, wait_for);
  t["wait_for_manual"] = coro("wait_for_manual", {"reason", "timeout"}, wait_for_manual);
  t["_ensure_page"] = plain("_ensure_page", {}, ensure_page);
}

}  // namespace corvane::veilor::browser
