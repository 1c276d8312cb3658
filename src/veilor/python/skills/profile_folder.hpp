#pragma once
// A browser profile's folder, made private before the host's profile manager writes
// into it: the manager would create it with the default mode (0755 under the usual
// umask) and follow a link planted at its name.

#include <cstring>
#include <string>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/python.hpp"
#include "bridge/text.hpp"
#include "common/beneath.hpp"
#include "veilor/files/private.hpp"

namespace corvane::veilor::skills {

// Creates the folder the manager keeps the profile `name` in, 0700, beneath the
// manager's base folder (made private too when missing). Names the manager itself
// refuses (not text, empty) are left for it to refuse. A link at the folder's name
// raises OSError (ELOOP), as the interpreter raises the system's errors.
inline void make_profile_folder(py::handle manager, py::handle name) {
  if (!PyUnicode_Check(name.ptr()) || !bridge::truthy(name)) return;
  py::object base = manager.attr("base_dir");
  py::object folder = manager.attr("get_profile")(name).attr("profile_dir");
  if (!py::object(folder.attr("parent")).equal(base)) return;  // not one folder below the base
  const std::string root = bridge::os_bytes(py::str(base));
  const std::string leaf = bridge::os_bytes(py::str(folder.attr("name")));
  try {
    bridge::ReleaseGil released;
    files::make_private_dir_beneath(root, leaf);
  } catch (const beneath::Error& e) {
    py::object error =
        bridge::py_cache().builtins.attr("OSError")(e.code(), std::strerror(e.code()), bridge::os_text(e.path()));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
  }
}

}  // namespace corvane::veilor::skills
