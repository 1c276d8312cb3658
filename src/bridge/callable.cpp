#include "bridge/callable.hpp"

#include "bridge/coro.hpp"

namespace corvane::bridge {
namespace {

struct Callable {
  CallableSpec spec;
  bool is_method;
  PyMethodDef def;
};

void free_callable(PyObject* capsule) {
  delete static_cast<Callable*>(PyCapsule_GetPointer(capsule, "corvane.callable"));
}

PyObject* invoke(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs_flags,
                 PyObject* kwnames) {
  auto* c = static_cast<Callable*>(PyCapsule_GetPointer(capsule, "corvane.callable"));
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargs_flags);
  try {
    Call call;
    Py_ssize_t first = 0;
    if (c->is_method) {
      if (nargs < 1) {
        PyErr_Format(PyExc_TypeError, "%s() missing 'self'", c->spec.qualname.c_str());
        return nullptr;
      }
      call.self = py::reinterpret_borrow<py::object>(args[0]);
      first = 1;
    } else {
      call.self = py::none();
    }
    const auto& names = c->spec.positional;
    const Py_ssize_t given = nargs - first;
    if (given > static_cast<Py_ssize_t>(names.size()) && !c->spec.allow_varargs) {
      PyErr_Format(PyExc_TypeError, "%s() takes %zd positional arguments but %zd were given",
                   c->spec.qualname.c_str(),
                   static_cast<Py_ssize_t>(names.size()) + first, nargs);
      return nullptr;
    }
    const Py_ssize_t named = std::min<Py_ssize_t>(given, static_cast<Py_ssize_t>(names.size()));
    for (Py_ssize_t i = 0; i < named; ++i) {
      call.kwargs[py::str(names[static_cast<std::size_t>(i)])] =
          py::reinterpret_borrow<py::object>(args[first + i]);
    }
    if (given > named) {
      py::tuple extra(given - named);
      for (Py_ssize_t i = named; i < given; ++i) {
        extra[i - named] = py::reinterpret_borrow<py::object>(args[first + i]);
      }
      call.extra_args = std::move(extra);
    } else {
      call.extra_args = py::tuple();
    }
    if (kwnames != nullptr) {
      const Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
      for (Py_ssize_t i = 0; i < nk; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        if (PyDict_Contains(call.kwargs.ptr(), key) == 1) {
          PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'",
                       c->spec.qualname.c_str(), key);
          return nullptr;
        }
        if (PyDict_SetItem(call.kwargs.ptr(), key, args[nargs + i]) != 0) return nullptr;
      }
    }
    py::object result = c->spec.body(call);
    return result.release().ptr();
  } catch (abi::__forced_unwind&) {
    throw;  // a thread ended by the interpreter at exit must finish unwinding
  } catch (...) {
    set_python_error_from_current_exception();
    return nullptr;
  }
}

py::object build(CallableSpec spec, bool is_method) {
  auto* c = new Callable{std::move(spec), is_method, {}};
  c->def.ml_name = c->spec.name.c_str();
  c->def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(invoke));
  c->def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
  c->def.ml_doc = c->spec.doc.empty() ? nullptr : c->spec.doc.c_str();
  PyObject* capsule = PyCapsule_New(c, "corvane.callable", free_callable);
  if (capsule == nullptr) {
    delete c;
    throw py::error_already_set();
  }
  // The function holds the capsule, the capsule owns the definition it points into.
  PyObject* fn = PyCFunction_NewEx(&c->def, capsule, nullptr);
  Py_DECREF(capsule);
  if (fn == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(fn);
}

}  // namespace

py::object make_function(CallableSpec spec) { return build(std::move(spec), false); }

py::object make_method(CallableSpec spec) {
  py::object fn = build(std::move(spec), true);
  PyObject* method = PyInstanceMethod_New(fn.ptr());
  if (method == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(method);
}

py::object make_classmethod(CallableSpec spec) {
  return py::module_::import("builtins").attr("classmethod")(build(std::move(spec), true));
}

}  // namespace corvane::bridge
