#include "bridge/module_file.hpp"

#include <stdexcept>

#include "bridge/text.hpp"
#include "common/self_path.hpp"

namespace corvane::bridge {

py::object module_file() {
  const std::string path = own_binary_path();
  if (path.empty()) throw std::runtime_error("cannot tell where this module was loaded from");
  return py::module_::import("pathlib").attr("Path")(os_text(path));
}

}  // namespace corvane::bridge
