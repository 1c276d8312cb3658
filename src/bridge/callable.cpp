#include "bridge/callable.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <structmember.h>

#include "bridge/cache.hpp"
#include "bridge/coro.hpp"

namespace corvane::bridge {

Signature Signature::of(std::initializer_list<const char*> names) {
  Signature s;
  for (const char* n : names) s.params.push_back(Param::required(n));
  return s;
}

Signature Signature::keywords_after(std::initializer_list<std::pair<const char*, py::object>> params) {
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

// How the first argument is taken: a plain (or static) function has no `self`; a
// method binds the instance when read through it; a classmethod's function is bound
// to the class by the classmethod.
enum class Kind { function, method, classmethod };

struct Callable {
  CallableSpec spec;
  Kind kind = Kind::function;
  std::vector<py::object> names;  // interned parameter names, for matching keywords
  std::size_t positional_count = 0;
  std::size_t default_count = 0;  // of the positional ones, as the interpreter counts
  // `(**kwargs)` alone: the caller's keywords are the whole binding.
  bool keywords_only = false;

  bool takes_self() const { return kind != Kind::function; }
};

// The Python object. It calls through vectorcall and reads as a function to the
// interpreter's introspection: `__signature__` is the `def` it stands for.
struct NativeFunction {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  Callable* callable;
  PyObject* name;
  PyObject* qualname;
  PyObject* doc;             // None when there is none
  PyObject* text_signature;  // what a "name(...)\n--\n\n" head of the doc gives, else None
  PyObject* signature;       // inspect.Signature, made when first read
};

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

[[noreturn]] void too_many_positional(const Callable& c, Py_ssize_t given_total, Py_ssize_t kwonly_given) {
  const Py_ssize_t self_count = c.takes_self() ? 1 : 0;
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
                 std::to_string(kwonly_given) + " keyword-only argument" + (kwonly_given != 1 ? "s" : "") + ")";
  }
  raise_type_error(c.spec.qualname + "() takes " + sig + " positional argument" + (plural ? "s" : "") + " but " +
                   std::to_string(given_total) + kwonly_sig + " " +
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

// `(**kwargs)`: the keywords become the dict as they come, nothing else to bind.
void bind_keywords_only(const Callable& c, Call& call, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs > 0) too_many_positional(c, nargs + (c.takes_self() ? 1 : 0), 0);
  call.params = &c.spec.signature.params;
  PyObject* kwargs = PyDict_New();
  if (kwargs == nullptr) throw py::error_already_set();
  call.kwargs = py::reinterpret_steal<py::dict>(kwargs);
  if (kwnames == nullptr) return;
  const Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nk; ++k) {
    if (PyDict_SetItem(kwargs, PyTuple_GET_ITEM(kwnames, k), args[k]) != 0) {
      throw py::error_already_set();
    }
  }
}

// Positional arguments: into their parameters, the rest into *args or an error.
void bind_positional(const Callable& c, Call& call, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature& sig = c.spec.signature;
  const Py_ssize_t npos = static_cast<Py_ssize_t>(c.positional_count);
  const Py_ssize_t bound_positionally = std::min(nargs, npos);
  for (Py_ssize_t i = 0; i < bound_positionally; ++i) {
    call.args[static_cast<std::size_t>(i)] = py::reinterpret_borrow<py::object>(args[i]);
    call.given[static_cast<std::size_t>(i)] = true;
  }
  if (nargs <= npos) return;
  if (sig.var_positional) {
    py::tuple extra(nargs - npos);
    for (Py_ssize_t i = npos; i < nargs; ++i) {
      PyTuple_SET_ITEM(extra.ptr(), i - npos, Py_NewRef(args[i]));
    }
    call.extra_args = std::move(extra);
    return;
  }
  Py_ssize_t kwonly_given = 0;
  if (kwnames != nullptr) {
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
      const Py_ssize_t i = find_param(c, PyTuple_GET_ITEM(kwnames, k));
      if (i >= 0 && sig.params[static_cast<std::size_t>(i)].keyword_only) ++kwonly_given;
    }
  }
  too_many_positional(c, nargs + (c.takes_self() ? 1 : 0), kwonly_given);
}

// Keyword arguments: into their parameters, undeclared ones into **kwargs or an error.
void bind_named(const Callable& c, Call& call, PyObject* const* values, PyObject* kwnames) {
  const Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nk; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    PyObject* value = values[k];
    const Py_ssize_t i = find_param(c, key);
    if (i < 0) {
      if (!c.spec.signature.var_keywords) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", c.spec.qualname.c_str(), key);
        throw py::error_already_set();
      }
      if (PyDict_SetItem(call.kwargs.ptr(), key, value) != 0) throw py::error_already_set();
      continue;
    }
    const auto index = static_cast<std::size_t>(i);
    if (call.given[index]) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", c.spec.qualname.c_str(), key);
      throw py::error_already_set();
    }
    call.args[index] = py::reinterpret_borrow<py::object>(value);
    call.given[index] = true;
  }
}

// Defaults for the parameters left out; the required ones left out are an error.
void fill_defaults(const Callable& c, Call& call) {
  const Signature& sig = c.spec.signature;
  std::vector<std::string> missing_positional, missing_keyword;
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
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
    raise_type_error(c.spec.qualname + "() missing " + std::to_string(missing->size()) + " required " + kind +
                     " argument" + (missing->size() == 1 ? "" : "s") + ": " + quoted_list(*missing));
  }
}

void bind(const Callable& c, Call& call, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature& sig = c.spec.signature;
  const std::size_t count = sig.params.size();
  call.params = &sig.params;
  call.args.assign(count, py::object());
  call.given.assign(count, false);
  call.kwargs = py::dict();

  bind_positional(c, call, args, nargs, kwnames);
  if (kwnames != nullptr) bind_named(c, call, args + nargs, kwnames);
  fill_defaults(c, call);

  if (sig.bind_into_kwargs) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!call.args[i]) continue;
      if (PyDict_SetItem(call.kwargs.ptr(), c.names[i].ptr(), call.args[i].ptr()) != 0) {
        throw py::error_already_set();
      }
    }
  }
}

PyObject* native_call(PyObject* self_obj, PyObject* const* args, std::size_t nargs_flags, PyObject* kwnames) {
  const Callable& c = *reinterpret_cast<NativeFunction*>(self_obj)->callable;
  Py_ssize_t nargs = PyVectorcall_NARGS(nargs_flags);
  try {
    Call call;
    if (c.takes_self()) {
      if (nargs < 1) {
        PyErr_Format(PyExc_TypeError, "%s() missing 1 required positional argument: '%s'", c.spec.qualname.c_str(),
                     c.kind == Kind::method ? "self" : "cls");
        return nullptr;
      }
      call.self = py::reinterpret_borrow<py::object>(args[0]);
      ++args;
      --nargs;
    } else {
      call.self = py::none();
    }
    if (c.keywords_only) {
      bind_keywords_only(c, call, args, nargs, kwnames);
    } else {
      bind(c, call, args, nargs, kwnames);
    }
    py::object result = c.spec.body(call);
    return result.release().ptr();
  } catch (abi::__forced_unwind&) {
    throw;  // a thread ended by the interpreter at exit must finish unwinding
  } catch (...) {
    set_python_error_from_current_exception();
    return nullptr;
  }
}

// What inspect shows as the default of a parameter a caller may leave out without
// one: the `_MISSING` of `def f(x=_MISSING)`.
py::handle missing_marker() {
  static PyObject* marker = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
  if (marker == nullptr) throw py::error_already_set();
  return marker;
}

// The inspect.Signature of the `def` this callable stands for, `self` (or `cls`) first.
py::object make_signature(const Callable& c) {
  py::module_ inspect = py::module_::import("inspect");
  py::object parameter = inspect.attr("Parameter");
  py::object positional = parameter.attr("POSITIONAL_OR_KEYWORD");
  py::list params;
  auto add = [&](const std::string& name, const char* kind, py::handle default_value) {
    py::object k = parameter.attr(kind);
    params.append(default_value ? parameter(name, k, py::arg("default") = default_value) : parameter(name, k));
  };
  auto default_of = [](const Param& p) {
    return p.default_value ? py::handle(p.default_value) : p.optional ? missing_marker() : py::handle();
  };
  if (c.kind == Kind::method) add("self", "POSITIONAL_OR_KEYWORD", {});
  if (c.kind == Kind::classmethod) add("cls", "POSITIONAL_OR_KEYWORD", {});
  const Signature& sig = c.spec.signature;
  for (const Param& p : sig.params) {
    if (!p.keyword_only) add(p.name, "POSITIONAL_OR_KEYWORD", default_of(p));
  }
  if (sig.var_positional) add(sig.var_positional_name, "VAR_POSITIONAL", {});
  for (const Param& p : sig.params) {
    if (p.keyword_only) add(p.name, "KEYWORD_ONLY", default_of(p));
  }
  if (sig.var_keywords) add(sig.var_keywords_name, "VAR_KEYWORD", {});
  return inspect.attr("Signature")(params);
}

NativeFunction* as_native(PyObject* self) { return reinterpret_cast<NativeFunction*>(self); }

PyObject* get_signature(PyObject* self, void*) {
  NativeFunction* f = as_native(self);
  if (f->signature == nullptr) {
    try {
      f->signature = make_signature(*f->callable).release().ptr();
    } catch (...) {
      set_python_error_from_current_exception();
      return nullptr;
    }
  }
  return Py_NewRef(f->signature);
}

PyObject* get_name(PyObject* self, void*) { return Py_NewRef(as_native(self)->name); }
PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(as_native(self)->qualname); }
PyObject* get_doc(PyObject* self, void*) { return Py_NewRef(as_native(self)->doc); }
PyObject* get_text_signature(PyObject* self, void*) { return Py_NewRef(as_native(self)->text_signature); }

PyObject* native_repr(PyObject* self) {
  return PyUnicode_FromFormat("<native function %U>", as_native(self)->qualname);
}

void native_dealloc(PyObject* self) {
  NativeFunction* f = as_native(self);
  PyTypeObject* tp = Py_TYPE(self);
  delete f->callable;
  Py_XDECREF(f->name);
  Py_XDECREF(f->qualname);
  Py_XDECREF(f->doc);
  Py_XDECREF(f->text_signature);
  Py_XDECREF(f->signature);
  tp->tp_free(self);
  Py_DECREF(tp);
}

// A method read through an instance is bound to it, as a `def` is.
PyObject* method_get(PyObject* self, PyObject* instance, PyObject*) {
  if (instance == nullptr || instance == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, instance);
}

// A plain function stays itself when read through a class or an instance (as a
// builtin does), and still reads as a routine to inspect.
PyObject* function_get(PyObject* self, PyObject*, PyObject*) { return Py_NewRef(self); }

// Copies are the callable itself, as for a def or a builtin (copy.deepcopy of a class
// or of a map that holds one).
PyObject* same_object(PyObject* self, PyObject*) { return Py_NewRef(self); }

PyMethodDef native_methods[] = {{"__copy__", same_object, METH_NOARGS, nullptr},
                                {"__deepcopy__", same_object, METH_O, nullptr},
                                {nullptr, nullptr, 0, nullptr}};

PyGetSetDef native_getset[] = {{"__name__", get_name, nullptr, nullptr, nullptr},
                               {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
                               {"__doc__", get_doc, nullptr, nullptr, nullptr},
                               {"__text_signature__", get_text_signature, nullptr, nullptr, nullptr},
                               {"__signature__", get_signature, nullptr, nullptr, nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMemberDef native_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(NativeFunction, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyTypeObject* make_type(const char* name, descrgetfunc get, unsigned int extra_flags) {
  PyType_Slot slots[] = {{Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
                         {Py_tp_descr_get, reinterpret_cast<void*>(get)},
                         {Py_tp_getset, native_getset},
                         {Py_tp_methods, native_methods},
                         {Py_tp_members, native_members},
                         {Py_tp_repr, reinterpret_cast<void*>(native_repr)},
                         {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc)},
                         {0, nullptr}};
  const auto flags = static_cast<unsigned int>(Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL |
                                               Py_TPFLAGS_DISALLOW_INSTANTIATION | extra_flags);
  PyType_Spec spec{name, sizeof(NativeFunction), 0, flags, slots};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) throw py::error_already_set();
  return reinterpret_cast<PyTypeObject*>(type);
}

PyTypeObject* function_type() {
  static PyTypeObject* type = make_type("corvane.native_function", function_get, 0);
  return type;
}

// METHOD_DESCRIPTOR: `obj.method(...)` calls it with the instance first, without
// making a bound method, as for a `def`.
PyTypeObject* method_type() {
  static PyTypeObject* type = make_type("corvane.native_method", method_get, Py_TPFLAGS_METHOD_DESCRIPTOR);
  return type;
}

py::object text_object(const std::string& utf8) {
  PyObject* s = PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

py::object build(CallableSpec spec, Kind kind) {
  auto c = std::make_unique<Callable>();
  c->spec = std::move(spec);
  c->kind = kind;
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
  const Signature& sig = c->spec.signature;
  c->keywords_only = sig.params.empty() && !sig.var_positional && sig.var_keywords;

  // A doc may begin with "name(...)\n--\n\n", the form the interpreter's builtins
  // give their signature in; the doc proper is what follows.
  const std::string& doc = c->spec.doc;
  py::object doc_text = py::none();
  py::object text_signature = py::none();
  const std::string head = c->spec.name + "(";
  const std::size_t end = doc.find(")\n--\n\n");
  if (doc.rfind(head, 0) == 0 && end != std::string::npos) {
    text_signature = text_object(doc.substr(c->spec.name.size(), end + 1 - c->spec.name.size()));
    doc_text = text_object(doc.substr(end + 6));
  } else if (!doc.empty()) {
    doc_text = text_object(doc);
  }
  py::object name = text_object(c->spec.name);
  py::object qualname = text_object(c->spec.qualname);

  NativeFunction* f = PyObject_New(NativeFunction, kind == Kind::function ? function_type() : method_type());
  if (f == nullptr) throw py::error_already_set();
  f->vectorcall = native_call;
  f->callable = c.release();
  f->name = name.release().ptr();
  f->qualname = qualname.release().ptr();
  f->doc = doc_text.release().ptr();
  f->text_signature = text_signature.release().ptr();
  f->signature = nullptr;
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));
}

}  // namespace

py::object make_function(CallableSpec spec) { return build(std::move(spec), Kind::function); }

py::object make_method(CallableSpec spec) { return build(std::move(spec), Kind::method); }

py::object make_classmethod(CallableSpec spec) {
  return py_cache().classmethod(build(std::move(spec), Kind::classmethod));
}

py::object make_staticmethod(CallableSpec spec) {
  return py_cache().staticmethod(build(std::move(spec), Kind::function));
}

}  // namespace corvane::bridge
