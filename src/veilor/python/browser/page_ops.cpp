// Reading the page: screenshot, script, text and HTML, waits, and the liveness check.
// Every driver call is awaited (see page_calls.hpp): the host's loop goes on while the
// browser works.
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
#include "veilor/python/browser/methods.hpp"
#include "veilor/python/browser/page_calls.hpp"
#include "veilor/browser/script_shape.hpp"
#include "veilor/python/browser/arguments.hpp"
#include "veilor/python/driver.hpp"
#include "veilor/files/private.hpp"
#include "veilor/python/firefox/liveness.hpp"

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
// the file (private to its owner), so two browsers at once cannot pick the same one.
std::string reserve_screenshot_path(const fs::path& dir, const std::string& profile) {
  const long long seconds = static_cast<long long>(std::floor(wall_seconds()));
  const std::string stem = file_part(profile) + "_" + std::to_string(seconds);
  for (int n = 1; n < 10000; ++n) {
    const fs::path candidate = dir / (n == 1 ? stem + ".png" : stem + "_" + std::to_string(n) + ".png");
    const Fd file(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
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
      const fs::path base(bridge::py_str(manager.attr("base_dir")));
      const fs::path dir = base / "screenshots";
      files::make_private_dir(base.string());
      if (!files::make_private_dir(dir.string())) {
        throw std::runtime_error(dir.string() + ": " + std::strerror(errno));
      }
      path = reserve_screenshot_path(dir, attr_text(self, "profile_name"));
      reserved = true;
    }
    co_await page_calls::screenshot(page_calls::live_page(self), py::str(path));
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

bridge::Coro evaluate(py::object self, py::dict args) {
  py::object script = args["script"];
  const std::string code = text_of(script);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return host().fail(kFirefoxNoJs);
  try {
    py::object text = co_await page_calls::run_js_output(page_calls::live_page(self), py::str(shape_script(code)));
    if (bridge::text_length(text) == 0) text = py::str(kEmptyValue);
    py::dict data;
    data["result"] = text;
    co_return host().result(
        {.success = true, .message = bridge::text("JS ExecuteComplete"), .data = data, .output = text});
  } catch (const std::exception&) {
    co_return host().fail("JS Execution failed: " + bridge::current_error().text);
  }
}

bridge::Coro get_content(py::object self, py::dict) {
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_get_content")();
  try {
    py::object page = page_calls::live_page(self);
    py::object text = co_await page_calls::page_text(page);
    const std::string title = text_of(co_await page_calls::title(page));
    const std::string url = text_of(page_calls::url(page));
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
    py::object page = page_calls::live_page(self);
    py::str html(text_of(co_await page_calls::html(page)));
    const std::size_t length = bridge::text_length(html);
    py::str cut = length > 50000 ? bridge::text_prefix(html, 50000) : html;
    py::dict data;
    data["url"] = py::str(text_of(page_calls::url(page)));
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
  py::object selector = args["selector"];
  const std::string wanted = text_of(selector);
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
    py::object found = co_await page_calls::find(self, page_calls::live_page(self), py::str(wanted), timeout);
    if (bridge::truthy(found)) co_return host().ok("Element appeared: " + wanted);
    co_return host().fail("Wait timeout: " + wanted + " (" + json_text::float_repr(timeout) + "s)");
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
    co_return host().result({.success = true,
                             .message = bridge::text("Wait for manual user operationComplete (" + reason +
                                                     ")，ConsumeHour " + elapsed + " seconds"),
                             .data = data});
  }

  // The address is known to our own page without asking (see page_calls::url).
  auto read_url = [&]() -> std::string {
    py::object page = self.attr("_page");
    if (page.is_none()) return {};
    return text_of(page_calls::url(page));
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
      co_return host().result({.success = true,
                               .message = bridge::text("useusercompletedmanualOperation (" + reason +
                                                       ")，ConsumeHour " + elapsed + " seconds"),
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
  bool alive = true;
  if (auto native = driver::native_page(page)) {
    // Our own page knows without asking: its session is attached, its socket open,
    // and no crash, close or detach has been heard of.
    alive = native->alive();
  } else {
    try {
      py::object address = page.attr("url");  // an accessor reads only when converted
      (void)address;
    } catch (const std::exception&) {
      bridge::current_error();
      alive = false;
    }
  }
  if (!alive) {
    module_logger().debug("PageCheckFailed (profile=" + attr_text(self, "profile_name") + ")，BrowserMay be closed");
  }
  return py::bool_(alive);
}

}  // namespace

bridge::Method screenshot_method() { return coroutine("screenshot", {{with("save_path", py::str(""))}}, screenshot); }
bridge::Method evaluate_method() { return coroutine("evaluate", Signature::of({"script"}), evaluate); }
bridge::Method get_content_method() { return coroutine("get_content", {}, get_content); }
bridge::Method get_html_method() { return coroutine("get_html", {}, get_html); }
bridge::Method wait_for_method() {
  return coroutine("wait_for", {{Param::required("selector"), with("timeout", py::float_(10.0))}}, wait_for);
}
bridge::Method wait_for_manual_method() {
  return coroutine("wait_for_manual", {{with("reason", py::str("Validationcode")), with("timeout", py::float_(300.0))}},
                   wait_for_manual);
}
bridge::Method ensure_page_method() { return method("_ensure_page", {}, ensure_page); }

}  // namespace corvane::veilor::browser
