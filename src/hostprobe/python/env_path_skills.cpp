// "env-get" and "path-info": one environment variable or all the harmless ones, and
// the facts of a path as the interpreter's pathlib sees them.

#include "hostprobe/python/binding.hpp"
#include "hostprobe/env_guard.hpp"

namespace corvane::hostprobe::binding {
namespace {

using bridge::truthy;

// Tested as it stands (its parts and case changes) and upper-cased by the interpreter
// (its Unicode rules: "ſecret" is a SECRET).
bool sensitive(py::handle name) {
  return env::is_sensitive_name(os_bytes(name)) || env::is_sensitive_name(os_bytes(name.attr("upper")()));
}

// A shown value, with anything in it that looks like a secret masked.
py::object shown(py::object value) {
  if (!PyUnicode_Check(value.ptr())) return value;
  const auto masked = env::mask_secrets(os_bytes(value));
  return masked ? os_text(*masked) : value;
}

py::object one_variable(py::object environ, py::object key) {
  py::object value = environ.attr("get")(key);
  py::dict data;
  data["key"] = key;
  if (value.is_none()) {
    data["value"] = py::none();
    data["exists"] = py::bool_(false);
    return success(data, bridge::join({py::str("Environment variable "), key,
                                       py::str(" Does not exist (not set in current process)")}));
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
  return success(data, py::str("total " + std::to_string(count) + " environment variables (sensitive info filtered)"));
}

py::object describe_path(py::object path) {
  py::object resolved =
      py::reinterpret_borrow<py::object>(bridge::py_cache().path_class())(path).attr("expanduser")().attr("resolve")();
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
  py::object key = kwargs["key"];
  co_return guarded([&] {
    py::object environ = bridge::py_cache().os.attr("environ");
    return truthy(key) ? one_variable(environ, key) : all_variables(environ);
  });
}

bridge::Coro path_expand(py::object self, py::dict kwargs) {
  py::object path = kwargs["path"];
  co_return guarded([&] { return describe_path(path); });
}

}  // namespace corvane::hostprobe::binding
