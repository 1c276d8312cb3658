// Navigation, element lookup and input on the current page. Every operation asks the
// liveness check first and hands over to the Firefox mode when that is on; every
// driver call is awaited (see page_calls.hpp).
#include <algorithm>
#include <optional>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "common/duration.hpp"
#include "common/utf8.hpp"
#include "veilor/python/browser/methods.hpp"
#include "veilor/python/browser/page_calls.hpp"
#include "veilor/python/browser/arguments.hpp"
#include "veilor/python/driver.hpp"

namespace corvane::veilor::browser {

namespace {

// Finds what a selector written by hand most likely means when the driver's own
// lookup did not: CSS, then an element whose text, label or placeholder is exactly
// it. Answers an XPath to the element, or null. For page handles other than ours,
// whose lookup is theirs; ours try both in one pass.
const char* const kFinderScript = R"JS(return (function(sel) {
  let el = null;
  try { el = document.querySelector(sel); } catch (e) { el = null; }
  if (!el) {
    const attrs = ['placeholder', 'aria-label', 'title', 'name', 'value', 'alt'];
    for (const e of document.querySelectorAll('body *')) {
      if (attrs.some((a) => e.getAttribute(a) === sel) ||
          (e.children.length === 0 && (e.textContent || '').trim() === sel)) { el = e; break; }
    }
  }
  if (!el) return null;
  const parts = [];
  for (let n = el; n && n.nodeType === 1; n = n.parentNode) {
    let i = 1;
    for (let s = n.previousElementSibling; s; s = s.previousElementSibling) if (s.localName === n.localName) i++;
    parts.unshift(n.localName + '[' + i + ']');
  }
  return '/' + parts.join('/');
})(%SELECTOR%);)JS";

std::string script_with_selector(const std::string& selector) {
  std::string script = kFinderScript;
  const std::string quoted = bridge::Json(selector).dump(-1, ' ', false, bridge::Json::error_handler_t::replace);
  script.replace(script.find("%SELECTOR%"), 10, quoted);
  return script;
}

// A plain method, as the driver's own lookup is: it blocks its caller for the search.
py::object find_element(bridge::Call& call) {
  const py::object& self = call.self;
  const std::string selector = bridge::py_str(call.arg(0));
  const double timeout = bridge::float_of(call.arg(1));
  py::object page = self.attr("_page");
  if (auto native = driver::native_page(page)) {
    driver::Page::Found found;
    {
      bridge::ReleaseGil unlocked;
      found = cdp::run_blocking(native->connection(), native->find(selector, clamp_seconds(timeout), /*guess=*/true));
    }
    if (found.object_id.empty()) return py::none();
    if (found.guessed) module_logger().info(log_prefix(self) + "Element found by page script: " + selector);
    return driver::wrap_element(native, std::move(found.object_id));
  }
  py::object found = page.attr("ele")(py::str(selector), py::arg("timeout") = timeout);
  if (bridge::truthy(found)) return found;

  module_logger().info(log_prefix(self) + "Element not found by the driver, trying page script: " + selector);
  try {
    py::object path = page.attr("run_js")(py::str(script_with_selector(selector)));
    if (py::isinstance<py::str>(path) && !bridge::py_str(path).empty()) {
      found = page.attr("ele")(py::str("xpath:" + bridge::py_str(path)),
                               py::arg("timeout") = std::min(timeout, 5.0) > 0 ? std::min(timeout, 5.0) : 0.0);
      if (bridge::truthy(found)) return found;
    }
  } catch (const std::exception&) {
    module_logger().debug(log_prefix(self) + "Page-script lookup failed: " + bridge::current_error().text);
  }
  return py::none();
}


bridge::Coro find_on_page(py::object self, py::object page, std::string selector) {
  return page_calls::find(std::move(self), std::move(page), py::str(selector), 10.0);
}

bridge::Coro navigate(py::object self, py::dict args) {
  const std::string url = text_of(args["url"]);
  const double wait = number_or(args["wait"], 2.0);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_navigate")(py::str(url), wait);
  py::object page = page_calls::live_page(self);
  const auto deadline = page_calls::navigation_deadline();
  std::optional<std::string> failure;
  try {
    co_await page_calls::get(page, py::str(url));
  } catch (const std::exception&) {
    failure = bridge::current_error().text;
  }
  if (failure) co_return host().fail("Navigation failed: " + *failure);
  co_await sleep(wait);
  try {
    py::dict data;
    py::object title = co_await page_calls::title(page, page_calls::time_left(deadline));
    py::object where = page_calls::url(page);
    data["title"] = title.is_none() ? py::str("") : py::str(title);
    data["url"] = where.is_none() ? py::str("") : py::str(where);
    co_return host().result({.success = true, .message = bridge::text("Navigated to: " + url), .data = data});
  } catch (const std::exception&) {
    co_return host().fail("Navigation failed: " + bridge::current_error().text);
  }
}

bridge::Coro click(py::object self, py::dict args) {
  const std::string selector = text_of(args["selector"]);
  const double wait = number_or(args["wait"], 1.0);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_click")(py::str(selector), wait);
  std::string message;
  try {
    py::object element = co_await find_on_page(self, page_calls::live_page(self), selector);
    if (!bridge::truthy(element)) co_return host().fail("Element not found: " + selector);
    std::optional<std::string> by_mouse;
    try {
      co_await page_calls::click(element, false);
      message = "Clicked: " + selector;
    } catch (const std::exception&) {
      by_mouse = bridge::current_error().text;
    }
    if (by_mouse) {
      std::optional<std::string> by_script;
      try {
        co_await page_calls::click(element, true);
        message = "Clicked(JS): " + selector;
      } catch (const std::exception&) {
        by_script = bridge::current_error().text;
      }
      if (by_script) co_return host().fail("Click failed(DP+JS): DP=" + *by_mouse + ", JS=" + *by_script);
    }
  } catch (const std::exception&) {
    co_return host().fail("Click failed: " + bridge::current_error().text);
  }
  co_await sleep(wait);
  co_return host().ok(message);
}

bridge::Coro fill(py::object self, py::dict args) {
  const std::string selector = text_of(args["selector"]);
  py::object value = args["value"];
  const bool clear = bridge::truthy(args["clear"]);
  const double wait = number_or(args["wait"], 0.5);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) {
    co_return self.attr("_firefox_fill")(py::str(selector), value, py::bool_(clear), wait);
  }
  try {
    py::object element = co_await find_on_page(self, page_calls::live_page(self), selector);
    if (!bridge::truthy(element)) co_return host().fail("Element not found: " + selector);
    co_await page_calls::input(element, py::str(value), clear);
  } catch (const std::exception&) {
    co_return host().fail("Fill failed: " + bridge::current_error().text);
  }
  co_await sleep(wait);
  // The value itself stays out of the message: it is often a password.
  co_return host().ok("Filled " + selector);
}

// Empties the focused field (or editable region) the way a person's select-all and
// delete would, so frameworks see their usual input events.
const char* const kClearFocused = R"JS(const el = document.activeElement;
if (el && el !== document.body) {
  if (typeof el.select === 'function' && 'value' in el) { el.select(); }
  else { const r = document.createRange(); r.selectNodeContents(el); const s = getSelection(); s.removeAllRanges(); s.addRange(r); }
  document.execCommand('delete');
}
return true;)JS";

bridge::Coro type_text(py::object self, py::dict args) {
  const std::string selector = text_of(args["selector"]);
  py::object text_obj = args["text"];
  const bool clear = bridge::truthy(args["clear"]);
  const auto delay_ms = static_cast<long long>(number_or(args["delay_ms"], 50));
  const double wait = number_or(args["wait"], 0.3);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) {
    co_return self.attr("_firefox_fill")(py::str(selector), text_obj, py::bool_(clear), wait);
  }
  const std::string text = bridge::py_str(text_obj);
  py::object page = page_calls::live_page(self);
  try {
    if (!selector.empty()) {
      py::object element = co_await find_on_page(self, page, selector);
      if (!bridge::truthy(element)) co_return host().fail("Element not found: " + selector);
      co_await page_calls::focus(element);
    }
    if (clear) co_await page_calls::run_js(page, py::str(kClearFocused));
    if (delay_ms <= 0) co_await page_calls::insert_text(page, py::str(text));
  } catch (const std::exception&) {
    co_return host().fail("Keyboard input failed: " + bridge::current_error().text);
  }
  if (delay_ms > 0) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t start = pos;
      utf8::next(text, pos);
      std::optional<std::string> failure;
      try {
        co_await page_calls::insert_text(page, py::str(text.substr(start, pos - start)));
      } catch (const std::exception&) {
        failure = bridge::current_error().text;
      }
      if (failure) co_return host().fail("Keyboard input failed: " + *failure);
      if (pos < text.size()) co_await sleep(static_cast<double>(delay_ms) / 1000.0);
    }
  }
  co_await sleep(wait);
  co_return host().ok("Input completed: " + std::to_string(utf8::length(text)) + " characters" +
                      (selector.empty() ? std::string(" (focused element)") : " into " + selector));
}

bridge::Coro press_key(py::object self, py::dict args) {
  const std::string key = text_of(args["key"]);
  const std::string selector = text_of(args["selector"]);
  const double wait = number_or(args["wait"], 0.5);
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) {
    co_return self.attr("_firefox_press_key")(py::str(key), py::str(selector), wait);
  }
  try {
    py::object page = page_calls::live_page(self);
    if (!selector.empty()) {
      py::object element = co_await find_on_page(self, page, selector);
      if (!bridge::truthy(element)) co_return host().fail("Key press failed: Element not found: " + selector);
      co_await page_calls::focus(element);
    }
    co_await page_calls::press_key(page, py::str(key));
  } catch (const std::exception&) {
    co_return host().fail("Key press failed: " + bridge::current_error().text);
  }
  co_await sleep(wait);
  co_return host().ok("Key pressed: " + key);
}

}  // namespace

bridge::Method navigate_method() {
  return coroutine("navigate", {{Param::required("url"), with("wait", py::float_(2.0))}}, navigate);
}
bridge::Method find_element_method() {
  return method("_find_element", {{Param::required("selector"), with("timeout", py::float_(10.0))}}, find_element);
}
bridge::Method click_method() {
  return coroutine("click", {{Param::required("selector"), with("wait", py::float_(1.0))}}, click);
}
bridge::Method fill_method() {
  return coroutine("fill",
                   {{Param::required("selector"), Param::required("value"), with("clear", py::bool_(true)),
                     with("wait", py::float_(0.5))}},
                   fill);
}
bridge::Method type_text_method() {
  return coroutine("type_text",
                   {{with("selector", py::str("")), with("text", py::str("")), with("clear", py::bool_(true)),
                     with("delay_ms", py::int_(50)), with("wait", py::float_(0.3))}},
                   type_text);
}
bridge::Method press_key_method() {
  return coroutine("press_key",
                   {{Param::required("key"), with("selector", py::str("")), with("wait", py::float_(0.5))}}, press_key);
}

}  // namespace corvane::veilor::browser
