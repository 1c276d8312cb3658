// Navigation, element lookup and input on the current page. Every operation asks the
// liveness check first and hands over to the Firefox mode when that is on.
#include <algorithm>

#include "bridge/convert.hpp"
#include "common/utf8.hpp"
#include "veilor/browser/methods.hpp"
#include "veilor/browser/util.hpp"
#include "veilor/module_state.hpp"

namespace corvane::veilor::browser {

namespace {


// Finds what a selector written by hand most likely means when the driver's own
// lookup did not: CSS, then an element whose text, label or placeholder is exactly
// it. Answers an XPath to the element, or null.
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

py::object find_element(bridge::Call& call) {
  Args a(call, "StealthBrowser._find_element", {"selector", "timeout"});
  const py::object& self = call.self;
  const std::string selector = bridge::py_str(a.need("selector"));
  const double timeout = a.number("timeout", 10.0);
  py::object page = self.attr("_page");
  py::object found = page.attr("ele")(py::str(selector), py::arg("timeout") = timeout);
  if (PyObject_IsTrue(found.ptr()) == 1) return found;

  module_logger().info(log_prefix(self) + "Element not found by the driver, trying page script: " + selector);
  try {
    py::object path = page.attr("run_js")(py::str(script_with_selector(selector)));
    if (py::isinstance<py::str>(path) && !bridge::py_str(path).empty()) {
      found = page.attr("ele")(py::str("xpath:" + bridge::py_str(path)),
                               py::arg("timeout") = std::min(timeout, 5.0) > 0 ? std::min(timeout, 5.0) : 0.0);
      if (PyObject_IsTrue(found.ptr()) == 1) return found;
    }
  } catch (...) {
    module_logger().debug(log_prefix(self) + "Page-script lookup failed: " + current_error_text());
  }
  return py::none();
}

py::object find(const py::object& self, const std::string& selector) {
  return self.attr("_find_element")(py::str(selector));
}

void focus(const py::object& element) {
  if (py::hasattr(element, "focus")) element.attr("focus")();
  else element.attr("click")();
}

bridge::Coro navigate(py::object self, py::dict kw) {
  const std::string url = kw_text(kw, "url", "");
  const double wait = kw_number(kw, "wait", 2.0);
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_navigate")(py::str(url), wait);
  py::object page = self.attr("_page");
  std::string failure;
  try {
    page.attr("get")(py::str(url));
  } catch (...) {
    failure = current_error_text();
  }
  if (!failure.empty()) co_return fail("Navigation failed: " + failure);
  co_await sleep(wait);
  try {
    py::dict data;
    py::object title = page.attr("title");
    py::object where = page.attr("url");
    data["title"] = title.is_none() ? py::str("") : py::str(title);
    data["url"] = where.is_none() ? py::str("") : py::str(where);
    co_return ok("Navigated to: " + url, std::move(data));
  } catch (...) {
    co_return fail("Navigation failed: " + current_error_text());
  }
}

bridge::Coro click(py::object self, py::dict kw) {
  const std::string selector = kw_text(kw, "selector", "");
  const double wait = kw_number(kw, "wait", 1.0);
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_click")(py::str(selector), wait);
  std::string message;
  try {
    py::object element = find(self, selector);
    if (PyObject_IsTrue(element.ptr()) != 1) co_return fail("Element not found: " + selector);
    try {
      element.attr("click")();
      message = "Clicked: " + selector;
    } catch (...) {
      const std::string by_mouse = current_error_text();
      try {
        element.attr("click")(py::arg("by_js") = true);
        message = "Clicked(JS): " + selector;
      } catch (...) {
        co_return fail("Click failed(DP+JS): DP=" + by_mouse + ", JS=" + current_error_text());
      }
    }
  } catch (...) {
    co_return fail("Click failed: " + current_error_text());
  }
  co_await sleep(wait);
  co_return ok(message);
}

bridge::Coro fill(py::object self, py::dict kw) {
  const std::string selector = kw_text(kw, "selector", "");
  py::object value = kw.contains("value") ? py::object(kw["value"]) : py::str("");
  const bool clear = kw_flag(kw, "clear", true);
  const double wait = kw_number(kw, "wait", 0.5);
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) {
    co_return self.attr("_firefox_fill")(py::str(selector), value, py::bool_(clear), wait);
  }
  try {
    py::object element = find(self, selector);
    if (PyObject_IsTrue(element.ptr()) != 1) co_return fail("Element not found: " + selector);
    element.attr("input")(py::str(value), py::arg("clear") = clear);
  } catch (...) {
    co_return fail("Fill failed: " + current_error_text());
  }
  co_await sleep(wait);
  // The value itself stays out of the message: it is often a password.
  co_return ok("Filled " + selector);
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

bridge::Coro type_text(py::object self, py::dict kw) {
  const std::string selector = kw_text(kw, "selector", "");
  py::object text_obj = kw.contains("text") ? py::object(kw["text"]) : py::str("");
  const bool clear = kw_flag(kw, "clear", true);
  const long delay_ms = kw_int(kw, "delay_ms", 50);
  const double wait = kw_number(kw, "wait", 0.3);
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) {
    co_return self.attr("_firefox_fill")(py::str(selector), text_obj, py::bool_(clear), wait);
  }
  const std::string text = bridge::py_str(text_obj);
  py::object page = self.attr("_page");
  try {
    if (!selector.empty()) {
      py::object element = find(self, selector);
      if (PyObject_IsTrue(element.ptr()) != 1) co_return fail("Element not found: " + selector);
      focus(element);
    }
    if (clear) page.attr("run_js")(py::str(kClearFocused));
    if (delay_ms <= 0) page.attr("insert_text")(py::str(text));
  } catch (...) {
    co_return fail("Keyboard input failed: " + current_error_text());
  }
  if (delay_ms > 0) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t start = pos;
      utf8::next(text, pos);
      std::string failure;
      try {
        page.attr("insert_text")(py::str(text.substr(start, pos - start)));
      } catch (...) {
        failure = current_error_text();
      }
      if (!failure.empty()) co_return fail("Keyboard input failed: " + failure);
      if (pos < text.size()) co_await sleep(static_cast<double>(delay_ms) / 1000.0);
    }
  }
  co_await sleep(wait);
  co_return ok("Input completed: " + std::to_string(utf8::length(text)) + " characters" +
               (selector.empty() ? std::string(" (focused element)") : " into " + selector));
}

bridge::Coro press_key(py::object self, py::dict kw) {
  const std::string key = kw_text(kw, "key", "");
  const std::string selector = kw_text(kw, "selector", "");
  const double wait = kw_number(kw, "wait", 0.5);
  if (!page_alive(self)) co_return fail(kNotStarted);
  if (firefox_mode(self)) {
    co_return self.attr("_firefox_press_key")(py::str(key), py::str(selector), wait);
  }
  try {
    py::object page = self.attr("_page");
    if (!selector.empty()) {
      py::object element = find(self, selector);
      if (PyObject_IsTrue(element.ptr()) != 1) co_return fail("Key press failed: Element not found: " + selector);
      focus(element);
    }
    page.attr("press_key")(py::str(key));
  } catch (...) {
    co_return fail("Key press failed: " + current_error_text());
  }
  co_await sleep(wait);
  co_return ok("Key pressed: " + key);
}

}  // namespace

void add_input_methods(MethodTable& t) {
  t["navigate"] = coro("navigate", {"url", "wait"}, navigate);
  t["_find_element"] = plain("_find_element", {"selector", "timeout"}, find_element);
  t["click"] = coro("click", {"selector", "wait"}, click);
  t["fill"] = coro("fill", {"selector", "value", "clear", "wait"}, fill);
  t["type_text"] = coro("type_text", {"selector", "text", "clear", "delay_ms", "wait"}, type_text);
  t["press_key"] = coro("press_key", {"key", "selector", "wait"}, press_key);
}

}  // namespace corvane::veilor::browser
