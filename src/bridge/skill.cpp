#include "bridge/skill.hpp"

#include <algorithm>

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/text.hpp"

namespace corvane::bridge {

HostSkillTypes HostSkillTypes::import() {
  py::module_ base = py::module_::import("aiskills.base");
  return {base.attr("Skill"), base.attr("SkillParameter"), base.attr("SkillResult")};
}

namespace {

constexpr const char* result_field_names[] = {"success", "message", "error", "data", "files", "output"};

// The keyword-name tuple for each set of present fields, made once: bit i stands for
// the (i+1)-th optional field.
PyObject* result_keywords(unsigned mask) {
  static PyObject* tuples[32] = {};
  PyObject*& slot = tuples[mask];
  if (slot != nullptr) return slot;
  static PyObject* names[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (names[i] == nullptr) {
      names[i] = PyUnicode_InternFromString(result_field_names[i]);
      if (names[i] == nullptr) throw py::error_already_set();
    }
  }
  const int count = 1 + __builtin_popcount(mask);
  PyObject* t = PyTuple_New(count);
  if (t == nullptr) throw py::error_already_set();
  PyTuple_SET_ITEM(t, 0, Py_NewRef(names[0]));
  int at = 1;
  for (int i = 0; i < 5; ++i) {
    if (mask & (1u << i)) PyTuple_SET_ITEM(t, at++, Py_NewRef(names[i + 1]));
  }
  slot = t;  // lives as long as the interpreter
  return slot;
}

py::object text_object(std::string_view utf8) {
  // Most answers are ASCII: copied as they are, without the decoder's set-up.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(utf8.size()), 127);
    if (s == nullptr) throw py::error_already_set();
    std::copy(utf8.begin(), utf8.end(), reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(s)));
    return py::reinterpret_steal<py::object>(s);
  }
  PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

}  // namespace

py::object HostSkillTypes::result(const ResultFields& f) const {
  const py::handle optional[5] = {f.message, f.error, f.data, f.files, f.output};
  // values[0] is scratch space for the callee (PY_VECTORCALL_ARGUMENTS_OFFSET).
  PyObject* values[7] = {nullptr, f.success ? Py_True : Py_False};
  unsigned mask = 0;
  std::size_t count = 1;
  for (int i = 0; i < 5; ++i) {
    if (optional[i]) {
      mask |= 1u << i;
      values[1 + count++] = optional[i].ptr();
    }
  }
  PyObject* r =
      PyObject_Vectorcall(skill_result.ptr(), values + 1, PY_VECTORCALL_ARGUMENTS_OFFSET, result_keywords(mask));
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object HostSkillTypes::ok(std::string_view message) const {
  py::object text = text_object(message);
  return result({.success = true, .message = text});
}

py::object HostSkillTypes::fail(std::string_view error) const {
  py::object text = text_object(error);
  return result({.success = false, .error = text});
}

namespace {

py::object make_parameter(const HostSkillTypes& host, const ParamSpec& p) {
  py::dict kw;
  if (p.required) kw["required"] = py::bool_(*p.required);
  if (p.default_value) kw["default"] = *p.default_value;
  if (p.enum_values) kw["enum"] = text_list(*p.enum_values);
  return host.skill_parameter(p.name, p.type, p.description, **kw);
}

}  // namespace

Signature declared_signature(const std::vector<ParamSpec>& parameters, std::vector<Param> extra) {
  Signature signature = Signature::keywords();
  for (const ParamSpec& p : parameters) {
    if (p.only_in_kwargs) continue;
    if (p.execute_fallback) {
      signature.params.push_back(Param::with_default(p.name, *p.execute_fallback));
    } else if (p.default_value) {
      signature.params.push_back(Param::with_default(p.name, *p.default_value));
    } else if (p.required.value_or(false)) {
      signature.params.push_back(Param::required(p.name));
    } else {
      signature.params.push_back(Param::maybe(p.name));
    }
  }
  for (Param& p : extra) signature.params.push_back(std::move(p));
  return signature;
}

py::object define_skill(py::module_& module, const SkillDecl& decl) {
  SkillSpec spec{.class_name = decl.class_name,
                 .doc = decl.doc,
                 .name = decl.name,
                 .description = decl.description,
                 .category = decl.category,
                 .parameters = decl.params,
                 .execute = decl.execute,
                 .extra_attributes = decl.extra_attributes};
  if (has(decl.flags, SkillFlags::dangerous)) spec.dangerous = true;
  std::vector<Param> extra;
  if (has(decl.flags, SkillFlags::agent_path)) extra.push_back(Param::with_default("_agent_path", py::str("")));
  spec.execute_signature = has(decl.flags, SkillFlags::keywords_only)
                               ? declared_signature({}, std::move(extra))
                               : declared_signature(decl.params, std::move(extra));
  return define_skill(module, HostSkillTypes::import(), spec);
}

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

  const ExecuteFn fn = spec.execute;
  py::str coro_name(spec.class_name + ".execute");
  Signature signature = spec.execute_signature;
  signature.bind_into_kwargs = true;
  ns["execute"] = make_method({
      "execute",
      spec.class_name + ".execute",
      std::move(signature),
      [fn, coro_name](Call& call) { return fn(std::move(call.self), std::move(call.kwargs)).into_python(coro_name); },
  });

  py::object cls = py_cache().type(spec.class_name, py::make_tuple(host.skill), ns);
  module.attr(spec.class_name.c_str()) = cls;
  return cls;
}

}  // namespace corvane::bridge
