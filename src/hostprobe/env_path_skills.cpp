// "env-get" and "path-info": one environment variable or all the harmless ones, and
// the facts of a path as the interpreter's pathlib sees them.

#include "hostprobe/binding.hpp"
#include "hostprobe/env_guard.hpp"

namespace corvane::hostprobe::binding {
namespace {

py::object keyword(const py::dict& kwargs, const char* name) {
  PyObject* value = PyDict_GetItemString(kwargs.ptr(), name);
  return value ? py::reinterpret_borrow<py::object>(value) : py::str("");
}

bool truthy(py::handle value) {
  const int t = PyObject_IsTrue(value.ptr());
  if (t < 0) throw py::error_already_set();
  return t == 1;
}

// Upper-cased by the interpreter (its Unicode rules), then tested for the words.
bool sensitive(py::handle name) { return env::is_sensitive_name(os_bytes(name.attr("upper")())); }

// A shown value, with the password of any URL in it masked.
py::object shown(py::object value) {
  if (!PyUnicode_Check(value.ptr())) return value;
  const auto masked = env::mask_url_passwords(os_bytes(value));
  return masked ? os_text(*masked) : value;
}

py::object concat(py::object a, py::object b, py::object c) {
  PyObject* ab = PyUnicode_Concat(a.ptr(), b.ptr());
  if (ab == nullptr) throw py::error_already_set();
  py::object left = py::reinterpret_steal<py::object>(ab);
  PyObject* abc = PyUnicode_Concat(left.ptr(), c.ptr());
  if (abc == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(abc);
}

py::object one_variable(py::object environ, py::object key) {
  py::object value = environ.attr("get")(key);
  py::dict data;
  data["key"] = key;
  if (value.is_none()) {
    data["value"] = py::none();
    data["exists"] = py::bool_(false);
    return success(data, concat(py::str("Environment variable "), py::str(key),
                                py::str(" Does not exist (not set in current process)")));
  }
  data["value"] = sensitive(key) ? py::object(py::none()) : shown(value);
  data["exists"] = py::bool_(true);
  return success(data);
}

py::object all_variables(py::object environ) {
  py::dict variables;
  for (py::handle item : environ.attr("items")()) {
    py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
    if (sensitive(pair[0])) continue;
    variables[pair[0]] = shown(pair[1]);
  }
  const std::size_t count = py::len(variables);
  py::dict data;
  data["count"] = py::int_(count);
  data["variables"] = variables;
  return success(data, py::str("total " + std::to_string(count) +
                               " environment variables (sensitive info filtered)"));
}

py::object describe_path(py::object path) {
  py::object resolved =
      loaded().pathlib.attr("Path")(path).attr("expanduser")().attr("resolve")();
  py::dict data;
  data["original"] = path;
  data["absolute"] = py::str(resolved);
  data["name"] = resolved.attr("name");
  data["stem"] = resolved.attr("stem");
  data["suffix"] = resolved.attr("suffix");
  data["parent"] = py::str(resolved.attr("parent"));
  const py::object exists = resolved.attr("exists")();
  data["exists"] = exists;
  data["is_file"] = resolved.attr("is_file")();
  data["is_dir"] = resolved.attr("is_dir")();
  data["size"] = truthy(exists) ? resolved.attr("stat")().attr("st_size") : py::int_(0);
  return success(data);
}

}  // namespace

bridge::Coro environment_get(py::object self, py::dict kwargs) {
  py::object key = keyword(kwargs, "key");
  co_return guarded([&] {
    py::object environ = loaded().os.attr("environ");
    return truthy(key) ? one_variable(environ, key) : all_variables(environ);
  });
}

bridge::Coro path_expand(py::object self, py::dict kwargs) {
  py::object path = keyword(kwargs, "path");
  co_return guarded([&] { return describe_path(path); });
}

}  // namespace corvane::hostprobe::binding
