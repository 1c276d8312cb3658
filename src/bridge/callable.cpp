#include "bridge/callable.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "bridge/cache.hpp"
#include "bridge/coro.hpp"

namespace corvane::bridge {

Signature Signature::of(std::initializer_list<const char*> names) {
  Signature s;
  for (const char* n : names) s.params.push_back(Param::required(n));
  return s;
}

Signature Signature::keywords_after(
    std::initializer_list<std::pair<const char*, py::object>> params) {
  Signature s = keywords();
  for (const auto& [name, value] : params) s.params.push_back(Param::with_default(name, value));
  return s;
}

py::handle Call::arg(std::string_view name) const {
  for (std::size_t i = 0; params != nullptr && i < params->size(); ++i) {
    if ((*params)[i].name == name) return args[i];
  }
  throw std::logic_error("no such parameter: " + std::string(name));
}

bool Call::has(std::string_view name) const {
  for (std::size_t i = 0; params != nullptr && i < params->size(); ++i) {
    if ((*params)[i].name == name) return given[i];
  }
  return false;
}

namespace {

struct Callable {
  CallableSpec spec;
  bool is_method;
  PyMethodDef def;
  std::vector<py::object> names;  // interned parameter names, for matching keywords
  std::size_t positional_count = 0;
  std::size_t default_count = 0;  // of the positional ones, as the interpreter counts
};

void free_callable(PyObject* capsule) {
  delete static_cast<Callable*>(PyCapsule_GetPointer(capsule, "corvane.callable"));
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c', as the interpreter lists missing arguments.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += "'" + names[i] + "'";
  }
  return out;
}

[[noreturn]] void raise_type_error(const std::string& text) {
  PyErr_SetString(PyExc_TypeError, text.c_str());
  throw py::error_already_set();
}

[[noreturn]] void too_many_positional(const Callable& c, Py_ssize_t given_total,
                                      Py_ssize_t kwonly_given) {
  const Py_ssize_t self_count = c.is_method ? 1 : 0;
  const Py_ssize_t argcount = static_cast<Py_ssize_t>(c.positional_count) + self_count;
  std::string sig;
  bool plural;
  if (c.default_count > 0) {
    plural = true;
    sig = "from " + std::to_string(argcount - static_cast<Py_ssize_t>(c.default_count)) + " to " +
          std::to_string(argcount);
  } else {
    plural = argcount != 1;
    sig = std::to_string(argcount);
  }
  std::string kwonly_sig;
  if (kwonly_given > 0) {
    kwonly_sig = std::string(" positional argument") + (given_total != 1 ? "s" : "") + " (and " +
                 std::to_string(kwonly_given) + " keyword-only argument" +
                 (kwonly_given != 1 ? "s" : "") + ")";
  }
  raise_type_error(c.spec.qualname + "() takes " + sig + " positional argument" +
                   (plural ? "s" : "") + " but " + std::to_string(given_total) + kwonly_sig + " " +
                   (given_total == 1 && kwonly_given == 0 ? "was" : "were") + " given");
}

// Matches a keyword against the declared names: by identity first (interned names
// from the caller), then by value.
Py_ssize_t find_param(const Callable& c, PyObject* key) {
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    if (c.names[i].ptr() == key) return static_cast<Py_ssize_t>(i);
  }
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    const int eq = PyUnicode_Compare(c.names[i].ptr(), key);
    if (eq == 0) return static_cast<Py_ssize_t>(i);
    if (eq == -1 && PyErr_Occurred()) throw py::error_already_set();
  }
  return -1;
}

void bind(const Callable& c, Call& call, PyObject* const* args, Py_ssize_t nargs,
          PyObject* kwnames) {
  const Signature& sig = c.spec.signature;
  const std::size_t count = sig.params.size();
  call.params = &sig.params;
  call.args.assign(count, py::object());
  call.given.assign(count, false);
  call.kwargs = py::dict();

  const Py_ssize_t npos = static_cast<Py_ssize_t>(c.positional_count);
  const Py_ssize_t bound_positionally = std::min(nargs, npos);
  for (Py_ssize_t i = 0; i < bound_positionally; ++i) {
    call.args[static_cast<std::size_t>(i)] = py::reinterpret_borrow<py::object>(args[i]);
    call.given[static_cast<std::size_t>(i)] = true;
  }
  if (nargs > npos) {
    if (sig.var_positional) {
      py::tuple extra(nargs - npos);
      for (Py_ssize_t i = npos; i < nargs; ++i) {
        PyTuple_SET_ITEM(extra.ptr(), i - npos, Py_NewRef(args[i]));
      }
      call.extra_args = std::move(extra);
    } else {
      Py_ssize_t kwonly_given = 0;
      if (kwnames != nullptr) {
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
          const Py_ssize_t i = find_param(c, PyTuple_GET_ITEM(kwnames, k));
          if (i >= 0 && sig.params[static_cast<std::size_t>(i)].keyword_only) ++kwonly_given;
        }
      }
      too_many_positional(c, nargs + (c.is_method ? 1 : 0), kwonly_given);
    }
  } else {
    call.extra_args = py::tuple();
  }

  if (kwnames != nullptr) {
    const Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      PyObject* value = args[nargs + k];
      const Py_ssize_t i = find_param(c, key);
      if (i < 0) {
        if (!sig.var_keywords) {
          PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                       c.spec.qualname.c_str(), key);
          throw py::error_already_set();
        }
        if (PyDict_SetItem(call.kwargs.ptr(), key, value) != 0) throw py::error_already_set();
        continue;
      }
      const auto index = static_cast<std::size_t>(i);
      if (call.given[index]) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'",
                     c.spec.qualname.c_str(), key);
        throw py::error_already_set();
      }
      call.args[index] = py::reinterpret_borrow<py::object>(value);
      call.given[index] = true;
    }
  }

  std::vector<std::string> missing_positional, missing_keyword;
  for (std::size_t i = 0; i < count; ++i) {
    if (call.given[i]) continue;
    const Param& p = sig.params[i];
    if (p.default_value) {
      call.args[i] = p.default_value;
    } else if (!p.optional) {
      (p.keyword_only ? missing_keyword : missing_positional).push_back(p.name);
    }
  }
  for (const auto* missing : {&missing_positional, &missing_keyword}) {
    if (missing->empty()) continue;
    const char* kind = missing == &missing_positional ? "positional" : "keyword-only";
    raise_type_error(c.spec.qualname + "() missing " + std::to_string(missing->size()) +
                     " required " + kind + " argument" + (missing->size() == 1 ? "" : "s") +
                     ": " + quoted_list(*missing));
  }

  if (sig.bind_into_kwargs) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!call.args[i]) continue;
      if (PyDict_SetItem(call.kwargs.ptr(), c.names[i].ptr(), call.args[i].ptr()) != 0) {
        throw py::error_already_set();
      }
    }
  }
}

PyObject* invoke(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs_flags,
                 PyObject* kwnames) {
  auto* c = static_cast<Callable*>(PyCapsule_GetPointer(capsule, "corvane.callable"));
  Py_ssize_t nargs = PyVectorcall_NARGS(nargs_flags);
  try {
    Call call;
    if (c->is_method) {
      if (nargs < 1) {
        PyErr_Format(PyExc_TypeError, "%s() missing 1 required positional argument: 'self'",
                     c->spec.qualname.c_str());
        return nullptr;
      }
      call.self = py::reinterpret_borrow<py::object>(args[0]);
      ++args;
      --nargs;
    } else {
      call.self = py::none();
    }
    bind(*c, call, args, nargs, kwnames);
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
  auto c = std::make_unique<Callable>(Callable{std::move(spec), is_method, {}, {}});
  bool seen_keyword_only = false;
  for (const Param& p : c->spec.signature.params) {
    PyObject* name = PyUnicode_InternFromString(p.name.c_str());
    if (name == nullptr) throw py::error_already_set();
    c->names.push_back(py::reinterpret_steal<py::object>(name));
    if (p.keyword_only) {
      seen_keyword_only = true;
      continue;
    }
    if (seen_keyword_only) {
      throw std::logic_error(c->spec.qualname + ": positional parameter after keyword-only");
    }
    ++c->positional_count;
    if (p.default_value || p.optional) ++c->default_count;
  }
  c->def.ml_name = c->spec.name.c_str();
  c->def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(invoke));
  c->def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
  c->def.ml_doc = c->spec.doc.empty() ? nullptr : c->spec.doc.c_str();
  PyObject* capsule = PyCapsule_New(c.get(), "corvane.callable", free_callable);
  if (capsule == nullptr) throw py::error_already_set();
  PyMethodDef* def = &c.release()->def;
  // The function holds the capsule, the capsule owns the definition it points into.
  PyObject* fn = PyCFunction_NewEx(def, capsule, nullptr);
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
  return py_cache().classmethod(build(std::move(spec), true));
}

py::object make_staticmethod(CallableSpec spec) {
  return py_cache().staticmethod(build(std::move(spec), false));
}

}  // namespace corvane::bridge
