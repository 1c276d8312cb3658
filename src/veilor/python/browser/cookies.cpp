// Cookies between the current page and the host's profile store; the page's calls are
// awaited (see page_calls.hpp).
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "veilor/python/browser/methods.hpp"
#include "veilor/python/browser/page_calls.hpp"
#include "veilor/python/browser/arguments.hpp"

namespace corvane::veilor::browser {

namespace {

py::object profile_of(const py::object& self) {
  py::object manager = py::module_::import("core.browser_profile").attr("get_browser_profile_manager")();
  return manager.attr("get_profile")(self.attr("profile_name"));
}

py::list as_list(const py::object& answer) {
  py::list out;
  if (answer.is_none() || !bridge::truthy(answer)) return out;
  for (py::handle c : answer) out.append(c);
  return out;
}

py::object entry_or_text(py::handle c) {
  if (py::isinstance<py::dict>(c)) return py::dict(py::reinterpret_borrow<py::dict>(c));  // a copy
  return py::str(c);
}

py::object listed(py::handle c) {
  if (!py::isinstance<py::dict>(c)) return py::str(c);
  py::dict in = py::reinterpret_borrow<py::dict>(c);
  py::dict out;
  out["name"] = in.contains("name") ? py::object(in["name"]) : py::str("");
  out["value"] = in.contains("value") ? py::object(in["value"]) : py::str("");
  out["domain"] = in.contains("domain") ? py::object(in["domain"]) : py::str("");
  out["path"] = in.contains("path") ? py::object(in["path"]) : py::str("/");
  return out;
}

bridge::Coro get_cookies(py::object self, py::dict) {
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_get_cookies")();
  try {
    py::list list;
    for (py::handle c : as_list(co_await page_calls::cookies(page_calls::live_page(self)))) list.append(listed(c));
    const std::size_t n = py::len(list);
    py::dict data;
    data["cookies"] = list;
    data["count"] = py::int_(n);
    co_return host().result(
        {.success = true, .message = bridge::text("Fetchto " + std::to_string(n) + " cookie(s)"), .data = data});
  } catch (const std::exception&) {
    co_return host().fail("Failed to get Cookie: " + bridge::current_error().text);
  }
}

bridge::Coro save_cookies(py::object self, py::dict) {
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) {
    co_return host().ok("Firefox+VNC Mode: Cookie by Firefox autoSaveto profile Directory");
  }
  try {
    py::list saved;
    for (py::handle c : as_list(co_await page_calls::cookies(page_calls::live_page(self)))) {
      saved.append(entry_or_text(c));
    }
    profile_of(self).attr("save_cookies")(saved);
    co_return host().ok("Saved " + std::to_string(py::len(saved)) +
                        " cookie(s) to profile: " + attr_text(self, "profile_name"));
  } catch (const std::exception&) {
    co_return host().fail("Failed to save Cookie: " + bridge::current_error().text);
  }
}

bridge::Coro load_cookies(py::object self, py::dict) {
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) {
    co_return host().ok("Firefox+VNC Mode: Cookie by Firefox autofrom profile DirectoryLoad");
  }
  try {
    py::object stored = profile_of(self).attr("load_cookies")();
    if (stored.is_none() || !bridge::truthy(stored)) co_return host().ok("Profile no saved cookies in");
    co_await page_calls::set_cookies(page_calls::live_page(self), stored);
    co_return host().ok("Loaded " + std::to_string(py::len(stored)) + " cookie(s)");
  } catch (const std::exception&) {
    co_return host().fail("Load Cookie Failed: " + bridge::current_error().text);
  }
}

bridge::Coro clear_cookies(py::object self, py::dict) {
  if (!page_alive(self)) co_return host().fail(kNotStarted);
  if (firefox_mode(self)) co_return self.attr("_firefox_clear_cookies")();
  try {
    py::object page = page_calls::live_page(self);
    bool cleared = true;
    try {
      co_await page_calls::clear_cookies(page);
    } catch (const std::exception&) {
      bridge::current_error();
      cleared = false;
    }
    if (!cleared) co_await page_calls::clear_cache(page);
    profile_of(self).attr("clear_cookies")();
    co_return host().ok("Cookie alreadyClear");
  } catch (const std::exception&) {
    co_return host().fail("Clear Cookie Failed: " + bridge::current_error().text);
  }
}

}  // namespace

bridge::Method get_cookies_method() { return coroutine("get_cookies", {}, get_cookies); }
bridge::Method save_cookies_method() { return coroutine("save_cookies", {}, save_cookies); }
bridge::Method load_cookies_method() { return coroutine("load_cookies", {}, load_cookies); }
bridge::Method clear_cookies_method() { return coroutine("clear_cookies", {}, clear_cookies); }

}  // namespace corvane::veilor::browser
