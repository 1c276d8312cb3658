#include "bridge/skill.hpp"

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"

namespace corvane::bridge {

HostSkillTypes HostSkillTypes::import() {
  py::module_ base = py::module_::import("aiskills.base");
  return {base.attr("Skill"), base.attr("SkillParameter"), base.attr("SkillResult")};
}

namespace {

py::object make_parameter(const HostSkillTypes& host, const ParamSpec& p) {
  py::dict kw;
  if (p.required) kw["required"] = py::bool_(*p.required);
  if (p.default_value) kw["default"] = *p.default_value;
  if (p.enum_values) kw["enum"] = py::cast(*p.enum_values);
  return host.skill_parameter(p.name, p.type, p.description, **kw);
}

}  // namespace

py::object define_skill(py::module_& module, const HostSkillTypes& host, const SkillSpec& spec) {
  const std::string module_name = py::str(module.attr("__name__"));
  py::dict ns;
  ns["__module__"] = module_name;
  ns["__qualname__"] = spec.class_name;
  ns["__doc__"] = spec.doc;
  ns["name"] = spec.name;
  ns["description"] = spec.description;
  ns["category"] = spec.category;
  if (spec.dangerous) ns["dangerous"] = py::bool_(*spec.dangerous);
  py::list params;
  for (const auto& p : spec.parameters) params.append(make_parameter(host, p));
  ns["parameters"] = params;
  for (const auto& [key, value] : spec.extra_attributes) ns[py::str(key)] = value;

  std::vector<std::string> positional;
  if (spec.execute_positional) {
    positional = *spec.execute_positional;
  } else {
    for (const auto& p : spec.parameters) positional.push_back(p.name);
  }
  const ExecuteFn fn = spec.execute;
  py::str coro_name(spec.class_name + ".execute");
  ns["execute"] = make_method({
      "execute",
      spec.class_name + ".execute",
      std::move(positional),
      false,
      [fn, coro_name](Call& call) {
        return fn(std::move(call.self), std::move(call.kwargs)).into_python(coro_name);
      },
  });

  py::object cls = py_cache().type(spec.class_name, py::make_tuple(host.skill), ns);
  module.attr(spec.class_name.c_str()) = cls;
  return cls;
}

}  // namespace corvane::bridge
