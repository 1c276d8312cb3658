#include "veilor/python/driver.hpp"

#include "bridge/cache.hpp"
#include "bridge/numbers.hpp"
#include "bridge/convert.hpp"
#include "common/duration.hpp"

namespace corvane::veilor::driver {

namespace {

template <class Fn>
auto without_gil(Fn&& fn) {
  py::gil_scoped_release release;
  return fn();
}

// A page task run to its end on the caller's thread, the GIL released meanwhile.
template <class T>
T blocking(const std::shared_ptr<Page>& page, Task<T> task) {
  py::gil_scoped_release release;
  return cdp::run_blocking(page->connection(), std::move(task));
}

inline void blocking(const std::shared_ptr<Page>& page, Task<void> task) {
  py::gil_scoped_release release;
  cdp::run_blocking(page->connection(), std::move(task));
}

// A time-out given in seconds (None: `fallback`), as a wait no conversion overflows:
// NaN and negatives are no wait, infinity and huge values the longest one.
Millis timeout_of(const py::object& t, double fallback) { return clamp_seconds(bridge::real_or(t, fallback)); }

// `page.set` and its `cookies` setter: `set.cookies(list)`, `set.cookies.clear()`.
struct CookieSetter {
  std::shared_ptr<Page> page;
  ~CookieSetter() { net_py::let_go(page); }
};
struct PageSetter {
  std::shared_ptr<Page> page;
  ~PageSetter() { net_py::let_go(page); }
};

}  // namespace

py::object remote_value(const Json& remote) {
  if (remote.contains("value")) return bridge::from_json(remote["value"]);
  if (remote.contains("unserializableValue") && remote["unserializableValue"].is_string()) {
    std::string v = remote["unserializableValue"].get<std::string>();
    if (!v.empty() && v.back() == 'n') {  // BigInt
      v.pop_back();
      return bridge::py_cache().builtin_int(py::str(v));
    }
    if (v == "-0") return py::float_(-0.0);
    return bridge::py_cache().builtin_float(py::str(v == "Infinity" ? "inf" : v == "-Infinity" ? "-inf" : "nan"));
  }
  return py::none();
}

py::object wrap_page(std::shared_ptr<Page> page) { return py::cast(PageHandle{std::move(page)}); }

std::shared_ptr<Page> native_page(py::handle page) {
  if (!py::isinstance<PageHandle>(page)) return nullptr;
  return page.cast<const PageHandle&>().page;
}

const ElementHandle* native_element(py::handle element) {
  if (!py::isinstance<ElementHandle>(element)) return nullptr;
  return &element.cast<const ElementHandle&>();
}

py::object wrap_element(std::shared_ptr<Page> page, std::string object_id) {
  return py::cast(ElementHandle{std::move(page), std::move(object_id)});
}

py::object wrap_browser(std::shared_ptr<Browser> browser) { return py::cast(BrowserHandle{std::move(browser)}); }

namespace {

void define_element_class(py::module_& m) {
  py::class_<ElementHandle>(m, "_ChromiumElement")
      .def_property_readonly(
          "text",
          [](const ElementHandle& e) {
            Json v = blocking(
                e.page, e.page->call_on(
                            e.object_id,
                            "function() { return this.innerText !== undefined ? this.innerText : this.textContent; }"));
            py::object text = remote_value(v);
            return text.is_none() ? py::str("") : py::str(text);
          })
      .def_property_readonly("tag",
                             [](const ElementHandle& e) {
                               Json v = blocking(e.page,
                                                 e.page->call_on(e.object_id, "function() { return this.localName; }"));
                               return remote_value(v);
                             })
      .def(
          "click",
          [](const ElementHandle& e, bool by_js) {
            if (by_js) {
              blocking(e.page, e.page->call_on(e.object_id, "function() { this.click(); }"));
            } else {
              blocking(e.page, e.page->click(e.object_id));
            }
            return true;
          },
          py::arg("by_js") = false)
      .def(
          "input",
          [](const ElementHandle& e, const std::string& value, bool clear) {
            blocking(e.page, e.page->input(e.object_id, value, clear));
          },
          py::arg("vals"), py::arg("clear") = true)
      .def("focus",
           [](const ElementHandle& e) {
             blocking(e.page, e.page->call_on(e.object_id, "function() { this.focus(); }"));
           })
      .def(
          "run_js",
          [](const ElementHandle& e, const std::string& script) {
            Json v = blocking(e.page, e.page->call_on(e.object_id, "function() {\n" + script + "\n}"));
            return remote_value(v);
          },
          py::arg("script"))
      .def("__bool__", [](const ElementHandle&) { return true; })
      .def("__repr__", [](const ElementHandle& e) { return "<ChromiumElement " + e.object_id + ">"; });
}

// page.set.cookies(...) and page.set.cookies.clear().
void define_setter_classes(py::module_& m) {
  py::class_<CookieSetter>(m, "_CookieSetter")
      .def(
          "__call__",
          [](const CookieSetter& s, py::handle cookies) {
            Json list = bridge::to_json(cookies);
            if (list.is_object()) list = Json::array({list});
            if (!list.is_array()) throw py::type_error("cookies must be a list of maps");
            blocking(s.page, s.page->set_cookies(list));
          },
          py::arg("cookies"))
      .def("clear", [](const CookieSetter& s) { blocking(s.page, s.page->clear_cookies()); });

  py::class_<PageSetter>(m, "_PageSetter").def_property_readonly("cookies", [](const PageSetter& s) {
    return CookieSetter{s.page};
  });
}

void define_page_class(py::module_& m) {
  py::class_<PageHandle>(m, "_ChromiumPage")
      // Known from the browser's own news about the page: no round trip.
      .def_property_readonly("url",
                             [](const PageHandle& p) {
                               if (!p.page->alive()) throw cdp::Error(p.page->why_gone());
                               return p.page->current_url();
                             })
      .def_property_readonly("title", [](const PageHandle& p) { return blocking(p.page, p.page->title()); })
      .def_property_readonly("html", [](const PageHandle& p) { return blocking(p.page, p.page->html()); })
      .def_property_readonly("set", [](const PageHandle& p) { return PageSetter{p.page}; })
      .def(
          "get",
          [](const PageHandle& p, const std::string& url, double timeout) {
            const Millis wait = clamp_seconds(timeout);
            blocking(p.page, p.page->navigate(url, wait));
            return true;
          },
          py::arg("url"), py::arg("timeout") = 30.0)
      .def(
          "ele",
          [](const PageHandle& p, const std::string& locator, py::object timeout) -> py::object {
            const Millis wait = timeout_of(timeout, 10.0);
            Page::Found found = blocking(p.page, p.page->find(locator, wait));
            if (found.object_id.empty()) return py::none();
            return py::cast(ElementHandle{p.page, std::move(found.object_id)});
          },
          py::arg("locator"), py::arg("timeout") = py::none())
      .def(
          "run_js",
          [](const PageHandle& p, const std::string& script) {
            Json v = blocking(p.page, p.page->run_js(script));
            return remote_value(v);
          },
          py::arg("script"))
      .def(
          "get_screenshot",
          [](const PageHandle& p, py::object path, bool full_page) {
            if (path.is_none()) throw py::value_error("a screenshot needs a path");
            std::string target = py::str(path);
            blocking(p.page, p.page->screenshot(target, full_page));
            return target;
          },
          py::arg("path") = py::none(), py::arg("full_page") = false)
      .def("cookies",
           [](const PageHandle& p) {
             Json v = blocking(p.page, p.page->cookies());
             return bridge::from_json(v);
           })
      .def(
          "clear_cache", [](const PageHandle& p, bool cookies) { blocking(p.page, p.page->clear_cache(cookies)); },
          py::arg("cookies") = true)
      .def(
          "press_key",
          [](const PageHandle& p, const std::string& combo) { blocking(p.page, p.page->press_key(combo)); },
          py::arg("key"))
      .def(
          "insert_text",
          [](const PageHandle& p, const std::string& text) { blocking(p.page, p.page->insert_text(text)); },
          py::arg("text"))
      // Diagnostics (and the benchmark): one raw DevTools call on the page's session.
      .def(
          "_raw_call",
          [](const PageHandle& p, const std::string& method, py::handle params) {
            Json j = params.is_none() ? Json::object() : bridge::to_json(params);
            Json v = blocking(p.page, p.page->call(method, j));
            return bridge::from_json(v);
          },
          py::arg("method"), py::arg("params") = py::none())
      .def("__repr__", [](const PageHandle& p) { return "<ChromiumPage " + p.page->target_id() + ">"; });
}

void define_browser_class(py::module_& m) {
  py::class_<BrowserHandle>(m, "_ChromiumBrowser")
      .def("quit",
           [](const BrowserHandle& b) {
             without_gil([&] {
               b.browser->quit();
               return 0;
             });
           })
      .def_property_readonly("port", [](const BrowserHandle& b) { return b.browser->port(); })
      .def_property_readonly("pid", [](const BrowserHandle& b) { return b.browser->pid(); })
      .def("__repr__", [](const BrowserHandle& b) {
        return "<ChromiumBrowser 127.0.0.1:" + std::to_string(b.browser->port()) + ">";
      });
}

}  // namespace

void define_driver_classes(py::module_& m) {
  define_element_class(m);
  define_setter_classes(m);
  define_page_class(m);
  define_browser_class(m);
}

}  // namespace corvane::veilor::driver
