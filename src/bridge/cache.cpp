#include "bridge/cache.hpp"

namespace corvane::bridge {

PyCache& py_cache() {
  // Leaked on purpose: destroying Python objects after the interpreter has gone
  // would crash at exit.
  static PyCache* cache = [] {
    auto* c = new PyCache;
    c->asyncio = py::module_::import("asyncio");
    c->cancelled_error = c->asyncio.attr("CancelledError");
    c->get_running_loop = c->asyncio.attr("get_running_loop");
    c->enum_class = py::module_::import("enum").attr("Enum");
    auto dataclasses = py::module_::import("dataclasses");
    c->make_dataclass = dataclasses.attr("make_dataclass");
    c->dataclass_field = dataclasses.attr("field");
    c->coroutine_abc = py::module_::import("collections.abc").attr("Coroutine");
    c->json_dumps = py::module_::import("json").attr("dumps");
    auto builtins = py::module_::import("builtins");
    c->type = builtins.attr("type");
    c->classmethod = builtins.attr("classmethod");
    c->staticmethod = builtins.attr("staticmethod");
    return c;
  }();
  return *cache;
}

}  // namespace corvane::bridge
