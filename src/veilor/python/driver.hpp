#pragma once
// The page driver as Python sees it: the page handle (`_page`), its elements and the
// browser handle (`_browser`) of StealthBrowser.

#include <memory>

#include "bridge/python.hpp"
#include "net/python/handles.hpp"
#include "veilor/driver/page.hpp"

namespace corvane::veilor::driver {

// Each handle lets its page or browser go with the GIL released: the last holder of a
// browser connection ends its I/O thread, which may be waiting for the GIL.
struct PageHandle {
  std::shared_ptr<Page> page;
  ~PageHandle() { net_py::let_go(page); }
};

struct ElementHandle {
  std::shared_ptr<Page> page;
  std::string object_id;
  ~ElementHandle() { net_py::let_go(page); }
};

struct BrowserHandle {
  std::shared_ptr<Browser> browser;
  ~BrowserHandle() { net_py::let_go(browser); }
};

// Registers the classes on the module (under names of their own, private).
void define_driver_classes(py::module_& module);

// The Python handles over C++ objects (the classes must be registered first).
py::object wrap_page(std::shared_ptr<Page> page);
py::object wrap_browser(std::shared_ptr<Browser> browser);

// The C++ page behind a page handle of ours; null for any other object (a stand-in).
std::shared_ptr<Page> native_page(py::handle page);
// The element behind an element handle of ours; null for any other object.
const ElementHandle* native_element(py::handle element);
py::object wrap_element(std::shared_ptr<Page> page, std::string object_id);

// A Runtime.RemoteObject as a Python value.
py::object remote_value(const Json& remote);

}  // namespace corvane::veilor::driver
