#include "bridge/hostclass.hpp"

#include "bridge/cache.hpp"

namespace corvane::bridge {
namespace {

py::object method_object(const std::string& class_name, const Method& method) {
  const std::string qualname = class_name + "." + method.name;
  CallableSpec spec{method.name, qualname, method.signature, {}, method.doc};
  if (method.coroutine) {
    CoroutineBody body = method.coroutine;
    py::str coroutine_name(qualname);  // shown in reprs and task names
    spec.body = [body = std::move(body), coroutine_name](Call& call) {
      return body(std::move(call)).into_python(coroutine_name);
    };
  } else {
    spec.body = method.plain;
  }
  if (method.is_static) return bridge::make_staticmethod(std::move(spec));
  if (method.is_class) return bridge::make_classmethod(std::move(spec));
  return bridge::make_method(std::move(spec));
}

py::object property_object(const std::string& class_name, const Property& property) {
  const std::string qualname = class_name + "." + property.name;
  py::object getter = bridge::make_function({property.name, qualname, Signature::of({"self"}), property.getter});
  py::object setter = py::none();
  if (property.setter) {
    setter = bridge::make_function({property.name, qualname, Signature::of({"self", "value"}), property.setter});
  }
  return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(getter, setter);
}

}  // namespace

py::object define_class(py::module_& module, const ClassSpec& spec) {
  py::dict ns;
  ns["__module__"] = module.attr("__name__");
  ns["__qualname__"] = spec.name;
  if (!spec.doc.empty()) ns["__doc__"] = spec.doc;
  for (const auto& [name, value] : spec.attributes) ns[py::str(name)] = value;
  for (const auto& method : spec.methods) ns[py::str(method.name)] = method_object(spec.name, method);
  for (const auto& property : spec.properties) ns[py::str(property.name)] = property_object(spec.name, property);

  py::tuple bases(spec.bases.size());
  for (std::size_t i = 0; i < spec.bases.size(); ++i) bases[i] = spec.bases[i];
  py::object cls = bridge::py_cache().type(spec.name, bases, ns);
  module.attr(spec.name.c_str()) = cls;
  return cls;
}

}  // namespace corvane::bridge
