#include "bridge/records.hpp"

#include "bridge/cache.hpp"

namespace corvane::bridge {

py::object make_str_enum(const std::string& module_name, const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& members) {
  py::list items;
  for (const auto& [member, value] : members) items.append(py::make_tuple(member, value));
  py::object str_type = py::module_::import("builtins").attr("str");
  return py_cache().enum_class(name, items, py::arg("module") = module_name, py::arg("qualname") = name,
                               py::arg("type") = str_type);
}

py::object make_dataclass(const std::string& module_name, const std::string& name, const std::vector<FieldSpec>& fields,
                          py::dict namespace_entries) {
  auto& cache = py_cache();
  py::list specs;
  for (const auto& f : fields) {
    if (f.default_factory) {
      specs.append(
          py::make_tuple(f.name, f.type, cache.dataclass_field(py::arg("default_factory") = f.default_factory)));
    } else if (f.default_value) {
      specs.append(py::make_tuple(f.name, f.type, cache.dataclass_field(py::arg("default") = f.default_value)));
    } else {
      specs.append(py::make_tuple(f.name, f.type));
    }
  }
  py::object cls = cache.make_dataclass(name, specs, py::arg("namespace") = namespace_entries);
  // make_dataclass takes `module=` only on newer interpreters; set it the same way on all.
  cls.attr("__module__") = module_name;
  cls.attr("__qualname__") = name;
  return cls;
}

}  // namespace corvane::bridge
