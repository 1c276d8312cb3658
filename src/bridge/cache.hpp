#pragma once
// Standard-library objects used again and again, looked up once per module.
// Host modules are not cached here: the host (or a test) may replace them.

#include "bridge/python.hpp"

namespace corvane::bridge {

// A standard-library object looked up on its first use: for modules the interpreter
// does not load by itself, so that importing ours stays cheap. Kept for good (GIL held).
class LazyObject {
 public:
  constexpr explicit LazyObject(const char* module, const char* attr = nullptr) : module_(module), attr_(attr) {}
  py::handle operator()();

 private:
  const char* module_;
  const char* attr_;
  PyObject* value_ = nullptr;
};

struct PyCache {
  py::module_ asyncio;
  py::object cancelled_error;   // asyncio.CancelledError
  py::object get_running_loop;  // asyncio.get_running_loop
  py::object enum_class;        // enum.Enum
  py::object make_dataclass;    // dataclasses.make_dataclass
  py::object dataclass_field;   // dataclasses.field
  py::object coroutine_abc;     // collections.abc.Coroutine
  py::object json_dumps;        // json.dumps
  py::object type;              // builtins.type
  py::object classmethod;       // builtins.classmethod
  py::object staticmethod;      // builtins.staticmethod
  py::module_ builtins;
  py::object builtin_int;    // builtins.int
  py::object builtin_float;  // builtins.float
  py::object builtin_round;  // builtins.round
  py::object property;       // builtins.property
  py::object print;          // builtins.print
  py::module_ os;            // its attributes (environ, ...) are read where used
  py::module_ os_path;
  py::module_ sys;
  py::module_ time;  // time.time and time.sleep may be replaced by a test
  py::module_ threading;
  py::object json_loads;       // json.loads
  py::object operator_index;   // operator.index
  py::object atexit_register;  // atexit.register
  py::object timeout_expired;  // subprocess.TimeoutExpired
  py::object futures_timeout;  // concurrent.futures.TimeoutError
  LazyObject platform{"platform"};
  LazyObject path_class{"pathlib", "Path"};
  LazyObject gettempdir{"tempfile", "gettempdir"};
  LazyObject uuid4{"uuid", "uuid4"};
  LazyObject preferred_encoding{"locale", "getpreferredencoding"};
};

// Filled on first use; must be called with the GIL held.
PyCache& py_cache();

}  // namespace corvane::bridge
