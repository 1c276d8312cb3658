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
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "common/clock.hpp"
#include "common/fd.hpp"
#include "common/json_text.hpp"
#include "veilor/browser/methods.hpp"
#include "veilor/browser/script_shape.hpp"
#include "veilor/browser/util.hpp"
#include "veilor/driver/html_text.hpp"
#include "veilor/firefox/liveness.hpp"

namespace corvane::veilor::browser {

namespace {

namespace fs = std::filesystem;

const char* const kEmptyValue =
    "(ExecuteSuccessBut no return value. Please add at end of script: return Variablename;)";
const char* const kFirefoxNoJs =
    "Firefox+VNC ModeJS execution not supported. Please use stealth-browser-navigate NavigationPage，use "
    "stealth-browser-content（Screenshot+TagpageInfo）Fetchcontent，use xdotool "
    "CorrelationOperation（click/fill/key）enterrowsInteraction。";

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
  const long long seconds = static_cast<long long>(std::floor(wall_seconds()));
  const std::string stem = file_part(profile) + "_" + std::to_string(seconds);
  for (int n = 1; n < 10000; ++n) {
    const fs::path candidate = dir / (n == 1 ? stem + ".png" : stem + "_" + std::to_string(n) + ".png");
    const Fd file(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file) return candidate.string();
    if (errno != EEXIST) throw std::runtime_error(candidate.string() + ": " + std::strerror(errno));
  }
  throw std::runtime_error("no free screenshot name in " + dir.string());
}

bridge::Coro screenshot(py::object self, py::dict args) {
  const std::string save_path = text_of(args["save_path"]);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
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
    co_return host().result({.success = true, .message = bridge::text("Screenshot saved: " + path), .files = files});
  } catch (const std::exception&) {
    const std::string why = bridge::current_error().text;
    if (reserved) {
      std::error_code ec;
      if (fs::file_size(path, ec) == 0 && !ec) fs::remove(path, ec);
    }
    co_return host().fail("Screenshot failed: " + why);
  }
}

std::string value_text(const py::object& value) {
  if (value.is_none()) return "";
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True ? "True" : "False";
  if (py::isinstance<py::dict>(value) || py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    return bridge::py_str(bridge::py_cache().json_dumps(value, py::arg("ensure_ascii") = false));
  }
  std::string text = bridge::py_str(value);
  if (py::isinstance<py::str>(value) && (text == "undefined" || text == "null")) return "";
  return text;
}

bridge::Coro evaluate(py::object self, py::dict args) {
  const std::string script = text_of(args["script"]);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return host().fail(kFirefoxNoJs);
  try {
    py::object value = self.attr("_page").attr("run_js")(py::str(shape_script(script)));
    std::string output = value_text(value);
    if (output.empty()) output = kEmptyValue;
    py::str text = bridge::text(output);
    py::dict data;
    data["result"] = text;
    co_return host().result({.success = true, .message = bridge::text("JS ExecuteComplete"), .data = data,
                             .output = text});
  } catch (const std::exception&) {
    co_return host().fail("JS Execution failed: " + bridge::current_error().text);
  }
}

bridge::Coro get_content(py::object self, py::dict) {
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_get_content")();
  try {
    py::object page = self.attr("_page");
    py::object text;
    try {
      text = py::str(text_of(page.attr("ele")(py::str("tag:html")).attr("text")));
    } catch (const std::exception&) {
      bridge::current_error();
      try {
        const std::string html = text_of(page.attr("html"));
        text = py::str(driver::html_to_text(html));
      } catch (const std::exception&) {
        bridge::current_error();
        text = py::str("");
      }
    }
    const std::string title = text_of(page.attr("title"));
    const std::string url = text_of(page.attr("url"));
    const std::size_t length = bridge::text_length(text);
    py::str cut = length > 10000 ? bridge::text_prefix(text, 10000) : py::str(text);
    py::dict data;
    data["title"] = py::str(title);
    data["url"] = py::str(url);
    data["text"] = cut;
    data["text_length"] = py::int_(length);
    data["truncated"] = py::bool_(length > 10000);
    co_return host().result(
        {.success = true, .message = bridge::text("Pagecontent: " + title), .data = data, .output = cut});
  } catch (const std::exception&) {
    co_return host().fail("Failed to get page content: " + bridge::current_error().text);
  }
}

bridge::Coro get_html(py::object self, py::dict) {
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_get_content")();
  try {
    py::object page = self.attr("_page");
    py::str html(text_of(page.attr("html")));
    const std::size_t length = bridge::text_length(html);
    py::str cut = length > 50000 ? bridge::text_prefix(html, 50000) : html;
    py::dict data;
    data["url"] = py::str(text_of(page.attr("url")));
    data["html_length"] = py::int_(length);
    data["html"] = cut;
    co_return host().result({.success = true,
                             .message = bridge::text("HTML FetchComplete (" + std::to_string(length) + " characters)"),
                             .data = data,
                             .output = cut});
  } catch (const std::exception&) {
    co_return host().fail("Failed to get HTML: " + bridge::current_error().text);
  }
}

bridge::Coro wait_for(py::object self, py::dict args) {
  const std::string selector = text_of(args["selector"]);
  const double timeout = number_or(args["timeout"], 10.0);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) {
    const double pause = std::min(timeout, 5.0);
    co_await sleep(pause);
    py::object store = self.attr("_firefox_read_sessionstore")();
    std::string url, title;
    if (py::isinstance<py::dict>(store)) {
      if (store.contains("url")) url = text_of(store["url"]);
      if (store.contains("title")) title = text_of(store["title"]);
    }
    py::dict data;
    data["url"] = py::str(url);
    data["title"] = py::str(title);
    co_return host().result({.success = true,
                             .message = bridge::text("Firefox+VNC: alreadyWait " + json_text::float_repr(pause) +
                                                     "seconds，whenfrontPage: " + (title.empty() ? url : title)),
                             .data = data});
  }
  try {
    py::object found = self.attr("_find_element")(py::str(selector), py::arg("timeout") = timeout);
    if (bridge::truthy(found)) co_return host().ok("Element appeared: " + selector);
    co_return host().fail("Wait timeout: " + selector + " (" + json_text::float_repr(timeout) + "s)");
  } catch (const std::exception&) {
    co_return host().fail("Wait for element failed: " + bridge::current_error().text);
  }
}

bridge::Coro wait_for_manual(py::object self, py::dict args) {
  const std::string reason = text_of(args["reason"]);
  const double timeout = number_or(args["timeout"], 300.0);
  module_logger().info(log_prefix(self) + "Wait for manual user operation: " + reason);
  const double started = wall_seconds();
  auto elapsed_whole = [&] { return std::to_string(static_cast<long long>(wall_seconds() - started)); };

  if (firefox_mode(self)) {
    while (wall_seconds() - started < timeout) {
      co_await sleep(3.0);
      if (!page_alive(self)) break;
    }
    const std::string elapsed = elapsed_whole();
    py::dict data;
    data["elapsed"] = py::int_(std::stoll(elapsed));
    co_return host().result(
        {.success = true,
         .message = bridge::text("Wait for manual user operationComplete (" + reason + ")，ConsumeHour " + elapsed +
                                 " seconds"),
         .data = data});
  }

  auto read_url = [&]() -> std::string {
    py::object page = self.attr("_page");
    if (page.is_none()) return {};
    return text_of(page.attr("url"));
  };
  std::string remembered = read_url();  // a failure here reaches the caller
  while (wall_seconds() - started < timeout) {
    co_await sleep(3.0);
    if (self.attr("_page").is_none()) continue;
    std::string now;
    try {
      now = read_url();
    } catch (const std::exception&) {
      bridge::current_error();
      break;
    }
    if (now != remembered && !now.empty()) {
      const std::string elapsed = elapsed_whole();
      py::dict data;
      data["elapsed"] = py::int_(std::stoll(elapsed));
      data["new_url"] = py::str(now);
      co_return host().result(
          {.success = true,
           .message = bridge::text("useusercompletedmanualOperation (" + reason + ")，ConsumeHour " + elapsed +
                                   " seconds"),
           .data = data});
    }
    remembered = now;
  }
  co_return host().fail("WaituseuserOperationTimeout (" + whole_seconds_text(timeout) + " seconds): " + reason);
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
  } catch (const std::exception&) {
    bridge::current_error();
    module_logger().debug("PageCheckFailed (profile=" + attr_text(self, "profile_name") + ")，BrowserMay be closed");
    return py::bool_(false);
  }
}

}  // namespace

void add_page_methods(MethodTable& t) {
  t["screenshot"] = coroutine("screenshot", {{with("save_path", py::str(""))}}, screenshot);
  t["evaluate"] = coroutine("evaluate", Signature::of({"script"}), evaluate);
  t["get_content"] = coroutine("get_content", {}, get_content);
  t["get_html"] = coroutine("get_html", {}, get_html);
  t["wait_for"] =
      coroutine("wait_for", {{Param::required("selector"), with("timeout", py::float_(10.0))}}, wait_for);
  t["wait_for_manual"] = coroutine(
      "wait_for_manual", {{with("reason", py::str("Validationcode")), with("timeout", py::float_(300.0))}},
      wait_for_manual);
  t["_ensure_page"] = method("_ensure_page", {}, ensure_page);
}

}  // namespace corvane::veilor::browser
