#pragma once
// Standard-library objects used again and again, looked up once per module.
// Host modules are not cached here: the host (or a test) may replace them.

#include "bridge/python.hpp"

namespace corvane::bridge {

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
};

// Filled on first use; must be called with the GIL held.
PyCache& py_cache();

}  // namespace corvane::bridge
