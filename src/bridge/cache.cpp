#include "bridge/cache.hpp"

namespace corvane::bridge {

py::handle LazyObject::operator()() {
  if (value_ == nullptr) {
    py::object found = py::module_::import(module_);
    if (attr_ != nullptr) found = found.attr(attr_);
    value_ = found.release().ptr();  // kept, as the eager entries are
  }
  return value_;
}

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
    c->builtins = builtins;
    c->builtin_int = builtins.attr("int");
    c->builtin_float = builtins.attr("float");
    c->builtin_round = builtins.attr("round");
    c->property = builtins.attr("property");
    c->print = builtins.attr("print");
    c->os = py::module_::import("os");
    c->os_path = py::module_::import("os.path");
    c->sys = py::module_::import("sys");
    c->time = py::module_::import("time");
    c->threading = py::module_::import("threading");
    c->json_loads = py::module_::import("json").attr("loads");
    c->operator_index = py::module_::import("operator").attr("index");
    c->atexit_register = py::module_::import("atexit").attr("register");
    c->timeout_expired = py::module_::import("subprocess").attr("TimeoutExpired");
    c->futures_timeout = py::module_::import("concurrent.futures").attr("TimeoutError");
    return c;
  }();
  return *cache;
}

}  // namespace corvane::bridge
