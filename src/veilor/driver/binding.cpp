#include "veilor/driver/binding.hpp"

#include "bridge/convert.hpp"
#include "common/duration.hpp"

namespace corvane::veilor::driver {

namespace {

template <class Fn>
auto without_gil(Fn&& fn) {
  py::gil_scoped_release release;
  return fn();
}

// A time-out given in seconds (None: `fallback`), as a wait no conversion overflows:
// NaN and negatives are no wait, infinity and huge values the longest one.
Millis timeout_of(const py::object& t, double fallback) {
  return clamp_seconds(t.is_none() ? fallback : t.cast<double>());
}

// `page.set` and its `cookies` setter: `set.cookies(list)`, `set.cookies.clear()`.
struct CookieSetter {
  std::shared_ptr<Page> page;
};
struct PageSetter {
  std::shared_ptr<Page> page;
};

}  // namespace

py::object remote_value(const Json& remote) {
  if (remote.contains("value")) return bridge::from_json(remote["value"]);
  if (remote.contains("unserializableValue") && remote["unserializableValue"].is_string()) {
    std::string v = remote["unserializableValue"].get<std::string>();
    if (!v.empty() && v.back() == 'n') {  // BigInt
      v.pop_back();
      return py::module_::import("builtins").attr("int")(py::str(v));
    }
    if (v == "-0") return py::float_(-0.0);
    return py::module_::import("builtins").attr("float")(py::str(v == "Infinity" ? "inf" : v == "-Infinity" ? "-inf" : "nan"));
  }
  return py::none();
}

py::object wrap_page(std::shared_ptr<Page> page) { return py::cast(PageHandle{std::move(page)}); }

py::object wrap_browser(std::shared_ptr<Browser> browser) {
  return py::cast(BrowserHandle{std::move(browser)});
}

void define_driver_classes(py::module_& m) {
  py::class_<ElementHandle>(m, "_ChromiumElement")
      .def_property_readonly("text", [](const ElementHandle& e) {
        Json v = without_gil([&] {
          return e.page->call_on(e.object_id, "function() { return this.innerText !== undefined ? this.innerText : this.textContent; }");
        });
        py::object text = remote_value(v);
        return text.is_none() ? py::str("") : py::str(text);
      })
      .def_property_readonly("tag", [](const ElementHandle& e) {
        Json v = without_gil([&] { return e.page->call_on(e.object_id, "function() { return this.localName; }"); });
        return remote_value(v);
      })
      .def("click", [](const ElementHandle& e, bool by_js) {
        without_gil([&] {
          if (by_js) {
            e.page->call_on(e.object_id, "function() { this.click(); }");
          } else {
            e.page->click(e.object_id);
          }
          return 0;
        });
        return true;
      }, py::arg("by_js") = false)
      .def("input", [](const ElementHandle& e, const std::string& value, bool clear) {
        without_gil([&] { e.page->input(e.object_id, value, clear); return 0; });
      }, py::arg("vals"), py::arg("clear") = true)
      .def("focus", [](const ElementHandle& e) {
        without_gil([&] { return e.page->call_on(e.object_id, "function() { this.focus(); }"); });
      })
      .def("run_js", [](const ElementHandle& e, const std::string& script) {
        Json v = without_gil([&] {
          return e.page->call_on(e.object_id, "function() {\n" + script + "\n}");
        });
        return remote_value(v);
      }, py::arg("script"))
      .def("__bool__", [](const ElementHandle&) { return true; })
      .def("__repr__", [](const ElementHandle& e) { return "<ChromiumElement " + e.object_id + ">"; });

  py::class_<CookieSetter>(m, "_CookieSetter")
      .def("__call__", [](const CookieSetter& s, py::handle cookies) {
        Json list = bridge::to_json(cookies);
        if (list.is_object()) list = Json::array({list});
        if (!list.is_array()) throw py::type_error("cookies must be a list of maps");
        without_gil([&] { s.page->set_cookies(list); return 0; });
      }, py::arg("cookies"))
      .def("clear", [](const CookieSetter& s) { without_gil([&] { s.page->clear_cookies(); return 0; }); });

  py::class_<PageSetter>(m, "_PageSetter")
      .def_property_readonly("cookies", [](const PageSetter& s) { return CookieSetter{s.page}; });

  py::class_<PageHandle>(m, "_ChromiumPage")
      .def_property_readonly("url", [](const PageHandle& p) { return without_gil([&] { return p.page->url(); }); })
      .def_property_readonly("title", [](const PageHandle& p) { return without_gil([&] { return p.page->title(); }); })
      .def_property_readonly("html", [](const PageHandle& p) { return without_gil([&] { return p.page->html(); }); })
      .def_property_readonly("set", [](const PageHandle& p) { return PageSetter{p.page}; })
      .def("get", [](const PageHandle& p, const std::string& url, double timeout) {
        const Millis wait = clamp_seconds(timeout);
        without_gil([&] {
          p.page->navigate(url, wait);
          return 0;
        });
        return true;
      }, py::arg("url"), py::arg("timeout") = 30.0)
      .def("ele", [](const PageHandle& p, const std::string& locator, py::object timeout) -> py::object {
        const Millis wait = timeout_of(timeout, 10.0);
        std::string id = without_gil([&] { return p.page->find(locator, wait); });
        if (id.empty()) return py::none();
        return py::cast(ElementHandle{p.page, std::move(id)});
      }, py::arg("locator"), py::arg("timeout") = py::none())
      .def("run_js", [](const PageHandle& p, const std::string& script) {
        Json v = without_gil([&] { return p.page->run_js(script); });
        return remote_value(v);
      }, py::arg("script"))
      .def("get_screenshot", [](const PageHandle& p, py::object path, bool full_page) {
        if (path.is_none()) throw py::value_error("a screenshot needs a path");
        std::string target = py::str(path);
        without_gil([&] { p.page->screenshot(target, full_page); return 0; });
        return target;
      }, py::arg("path") = py::none(), py::arg("full_page") = false)
      .def("cookies", [](const PageHandle& p) {
        Json v = without_gil([&] { return p.page->cookies(); });
        return bridge::from_json(v);
      })
      .def("clear_cache", [](const PageHandle& p, bool cookies) {
        without_gil([&] { p.page->clear_cache(cookies); return 0; });
      }, py::arg("cookies") = true)
      .def("press_key", [](const PageHandle& p, const std::string& combo) {
        without_gil([&] { p.page->press_key(combo); return 0; });
      }, py::arg("key"))
      .def("insert_text", [](const PageHandle& p, const std::string& text) {
        without_gil([&] { p.page->insert_text(text); return 0; });
      }, py::arg("text"))
      // Diagnostics (and the benchmark): one raw DevTools call on the page's session.
      .def("_raw_call", [](const PageHandle& p, const std::string& method, py::handle params) {
        Json j = params.is_none() ? Json::object() : bridge::to_json(params);
        Json v = without_gil([&] { return p.page->call(method, j); });
        return bridge::from_json(v);
      }, py::arg("method"), py::arg("params") = py::none())
      .def("__repr__", [](const PageHandle& p) { return "<ChromiumPage " + p.page->target_id() + ">"; });

  py::class_<BrowserHandle>(m, "_ChromiumBrowser")
      .def("quit", [](const BrowserHandle& b) { without_gil([&] { b.browser->quit(); return 0; }); })
      .def_property_readonly("port", [](const BrowserHandle& b) { return b.browser->port(); })
      .def_property_readonly("pid", [](const BrowserHandle& b) { return b.browser->pid(); })
      .def("__repr__", [](const BrowserHandle& b) {
        return "<ChromiumBrowser 127.0.0.1:" + std::to_string(b.browser->port()) + ">";
      });
}

}  // namespace corvane::veilor::driver
