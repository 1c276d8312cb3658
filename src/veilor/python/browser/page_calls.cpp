#include "veilor/python/browser/page_calls.hpp"

#include <algorithm>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/loop_channel.hpp"
#include "common/duration.hpp"
#include "veilor/python/browser/on_loop.hpp"
#include "veilor/browser/script_shape.hpp"
#include "veilor/python/browser/arguments.hpp"
#include "veilor/python/driver.hpp"
#include "veilor/driver/html_text.hpp"

namespace corvane::veilor::browser::page_calls {

namespace {

using cdp::Json;
using Millis = std::chrono::milliseconds;

// How long an agent's script may run before it is stopped: the module's
// _SCRIPT_TIMEOUT, read at each call.
Millis script_timeout() {
  py::object value = state().globals.attr("get")(py::str("_SCRIPT_TIMEOUT"), py::float_(30.0));
  return clamp_seconds(number_or(value, 30.0));
}

std::string text(const py::object& value) { return text_of(value); }

// What the interpreter makes of a page value: the text of `value` as evaluate writes
// it when the value came from a stand-in.
std::string value_text(const py::object& value) {
  if (value.is_none()) return "";
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True ? "True" : "False";
  if (py::isinstance<py::dict>(value) || py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    return json_text::dumps(bridge::to_json(value), {.indent = -1, .ensure_ascii = false});
  }
  std::string out = bridge::py_str(value);
  if (py::isinstance<py::str>(value) && (out == "undefined" || out == "null")) return "";
  return out;
}

}  // namespace

std::chrono::steady_clock::time_point navigation_deadline() {
  return std::chrono::steady_clock::now() + kNavigationTimeout;
}

Millis time_left(std::chrono::steady_clock::time_point deadline) {
  constexpr Millis kLastLook(1000);
  const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
  return std::max(left, kLastLook);
}

bridge::Coro get(py::object page, py::object url) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->navigate(text(url), kNavigationTimeout));
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  co_return page.attr("get")(url);
}

bridge::Coro title(py::object page, Millis timeout) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->title(timeout));
    co_await answer.future();
    co_return py::str(answer.take().get());
  }
  co_return py::object(page.attr("title"));
}

py::object url(const py::object& page) {
  if (auto native = driver::native_page(page)) {
    if (!native->alive()) throw cdp::Error(native->why_gone());
    return py::str(native->current_url());
  }
  return page.attr("url");
}

bridge::Coro html(py::object page) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->html());
    co_await answer.future();
    co_return py::str(answer.take().get());
  }
  co_return py::object(page.attr("html"));
}

bridge::Coro run_js(py::object page, py::object script) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->run_js(text(script), script_timeout()));
    co_await answer.future();
    co_return driver::remote_value(answer.take().get());
  }
  co_return page.attr("run_js")(script);
}

bridge::Coro run_js_output(py::object page, py::object script) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->run_js(text(script), script_timeout()));
    co_await answer.future();
    co_return py::str(output_text(answer.take().get()));
  }
  co_return py::str(value_text(page.attr("run_js")(script)));
}

bridge::Coro insert_text(py::object page, py::object typed) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->insert_text(text(typed)));
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  co_return page.attr("insert_text")(typed);
}

bridge::Coro press_key(py::object page, py::object key) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->press_key(text(key)));
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  co_return page.attr("press_key")(key);
}

bridge::Coro screenshot(py::object page, py::object path) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->screenshot(bridge::py_str(path), false));
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  co_return page.attr("get_screenshot")(py::arg("path") = path, py::arg("full_page") = false);
}

bridge::Coro cookies(py::object page) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->cookies());
    co_await answer.future();
    co_return bridge::from_json(answer.take().get());
  }
  co_return page.attr("cookies")();
}

bridge::Coro set_cookies(py::object page, py::object list) {
  if (auto native = driver::native_page(page)) {
    Json cookies = bridge::to_json(list);
    if (cookies.is_object()) cookies = Json::array({cookies});
    if (!cookies.is_array()) throw py::type_error("cookies must be a list of maps");
    auto answer = on_loop(*native, native->set_cookies(std::move(cookies)));
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  co_return page.attr("set").attr("cookies")(list);
}

bridge::Coro clear_cookies(py::object page) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->clear_cookies());
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  co_return page.attr("set").attr("cookies").attr("clear")();
}

bridge::Coro clear_cache(py::object page) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->clear_cache(true));
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  co_return page.attr("clear_cache")(py::arg("cookies") = true);
}

bridge::Coro page_text(py::object page) {
  if (auto native = driver::native_page(page)) {
    auto answer = on_loop(*native, native->readable_text());
    co_await answer.future();
    co_return py::str(answer.take().get());
  }
  // The root element's text; when it cannot be had, the text of the HTML; when that
  // fails too, none. Neither failure is reported.
  try {
    co_return py::str(text(page.attr("ele")(py::str("tag:html")).attr("text")));
  } catch (const std::exception&) {
    bridge::current_error();
  }
  try {
    co_return py::str(driver::html_to_text(text(page.attr("html"))));
  } catch (const std::exception&) {
    bridge::current_error();
  }
  co_return py::str("");
}

bridge::Coro find(py::object self, py::object page, py::object selector, double timeout) {
  if (auto native = driver::native_page(page)) {
    auto given_up = std::make_shared<std::atomic<bool>>(false);
    auto answer = on_loop(*native, native->find(text(selector), clamp_seconds(timeout), /*guess=*/true, given_up));
    // A wait given up (its task cancelled) stops polling the page.
    answer.on_cancel([given_up] { *given_up = true; });
    co_await answer.future();
    driver::Page::Found found = answer.take().get();
    if (found.object_id.empty()) co_return py::none();
    if (found.guessed) module_logger().info(log_prefix(self) + "Element found by page script: " + text(selector));
    co_return driver::wrap_element(native, std::move(found.object_id));
  }
  co_return self.attr("_find_element")(selector, py::arg("timeout") = timeout);
}

bridge::Coro click(py::object element, bool by_js) {
  if (const auto* native = driver::native_element(element)) {
    driver::Page& page = *native->page;
    if (by_js) {
      auto answer = on_loop(page, page.call_on(native->object_id, "function() { this.click(); }"));
      co_await answer.future();
      answer.take().get();
    } else {
      auto answer = on_loop(page, page.click(native->object_id));
      co_await answer.future();
      answer.take().get();
    }
    co_return py::none();
  }
  if (by_js) co_return element.attr("click")(py::arg("by_js") = true);
  co_return element.attr("click")();
}

bridge::Coro input(py::object element, py::object value, bool clear) {
  if (const auto* native = driver::native_element(element)) {
    auto answer = on_loop(*native->page, native->page->input(native->object_id, text(value), clear));
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  co_return element.attr("input")(py::str(value), py::arg("clear") = clear);
}

bridge::Coro focus(py::object element) {
  if (const auto* native = driver::native_element(element)) {
    auto answer = on_loop(*native->page, native->page->call_on(native->object_id, "function() { this.focus(); }"));
    co_await answer.future();
    answer.take().get();
    co_return py::none();
  }
  if (py::hasattr(element, "focus")) co_return element.attr("focus")();
  co_return element.attr("click")();
}

py::object live_page(const py::object& self) {
  py::object page = self.attr("_page");
  log_notices_on_this_loop(page, log_prefix(self));
  return page;
}

void log_notices_on_this_loop(const py::object& page, const std::string& prefix) {
  auto native = driver::native_page(page);
  if (!native) return;
  for (const auto& line : native->take_notices()) module_logger().info(prefix + line);
  std::weak_ptr<bridge::LoopChannel> channel = bridge::LoopChannel::running();
  native->set_notice_sink([channel, prefix](const std::string& line) {
    auto ch = channel.lock();
    return ch && ch->post([line = prefix + line] { module_logger().info(line); });
  });
}

}  // namespace corvane::veilor::browser::page_calls
