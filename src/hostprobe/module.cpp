// aiskills.hostprobe: the system skills ("system-info", "process-list", "env-get",
// "path-info") over the native probe. This file holds the module's load and the
// pieces every skill body shares; the bodies are in system_skills.cpp and
// env_path_skills.cpp.

#include <exception>

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/logger.hpp"
#include "hostprobe/binding.hpp"

namespace corvane::hostprobe::binding {
namespace {

Loaded* loaded_state = nullptr;

py::object result_of(py::dict kwargs) { return loaded().host.skill_result(**kwargs); }

}  // namespace

Loaded& loaded() { return *loaded_state; }
void set_loaded(Loaded* value) { loaded_state = value; }

ProbeSource probe_source() {
  ProbeSource source;
  py::object root = py::getattr(loaded().module, "_procfs_path", py::none());
  if (PyUnicode_Check(root.ptr())) source.procfs_root = os_bytes(root);
  return source;
}

py::object success(py::object data, py::object message) {
  py::dict kw;
  kw["success"] = py::bool_(true);
  kw["data"] = std::move(data);
  kw["message"] = std::move(message);
  return result_of(kw);
}

py::object success(py::object data) {
  py::dict kw;
  kw["success"] = py::bool_(true);
  kw["data"] = std::move(data);
  return result_of(kw);
}

py::object failure(py::object error_text) {
  py::dict kw;
  kw["success"] = py::bool_(false);
  kw["error"] = std::move(error_text);
  return result_of(kw);
}

py::object failure_from_current_exception() {
  try {
    throw;
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    PyObject* s = PyObject_Str(e.value().ptr());
    if (s == nullptr) throw py::error_already_set();
    return failure(py::reinterpret_steal<py::object>(s));
  } catch (const std::exception& e) {
    return failure(text(e.what()));
  }
}

py::object os_text(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

std::string os_bytes(py::handle text) {
  PyObject* b = PyUnicode_EncodeFSDefault(text.ptr());
  if (b == nullptr) throw py::error_already_set();
  py::object owned = py::reinterpret_steal<py::object>(b);
  return std::string(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
}

py::object text(std::string_view utf8) {
  PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

py::object rounded(double value, int digits) {
  return loaded().round(py::float_(value), py::int_(digits));
}

}  // namespace corvane::hostprobe::binding

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::hostprobe::binding;

constexpr const char* module_doc =
    "System operation skill module: system information queries, process management, "
    "environment operations";

bridge::ParamSpec string_param(const char* name, const char* description, bool required,
                               std::optional<py::object> default_value) {
  return {name, "string", description, required, std::move(default_value), std::nullopt};
}

}  // namespace

PYBIND11_MODULE(hostprobe, m) {
  m.doc() = module_doc;
  // The host's modules are needed unguarded: without them the module does not load.
  auto* state = new binding::Loaded{bridge::HostSkillTypes::import(), m,
                                    py::module_::import("os"), py::module_::import("sys"),
                                    py::module_::import("platform"),
                                    py::module_::import("pathlib"),
                                    py::module_::import("builtins").attr("round")};
  binding::set_loaded(state);
  const bridge::Logger logger = bridge::Logger::get("corvane.skills.system");
  m.attr("logger") = logger.object();
  // Where the probe finds procfs on Linux; read at each call.
  m.attr("_procfs_path") = "/proc";

  py::object safe_get_user = bridge::py_cache().staticmethod(bridge::make_function({
      "_safe_get_user",
      "SystemInfoSkill._safe_get_user",
      bridge::Signature::loose({}),
      [](bridge::Call&) { return binding::safe_get_user(); },
      "Fetch the user name safely (also where the host runs without a terminal)",
  }));

  bridge::SkillSpec system_info;
  system_info.class_name = "SystemInfoSkill";
  system_info.doc = "Fetch system info";
  system_info.name = "system-info";
  system_info.description = "Fetch detailed info of current system(OS, CPU, memory, disk, etc.)";
  system_info.category = "system";
  system_info.execute = &binding::system_info;
  system_info.extra_attributes = {{"_safe_get_user", safe_get_user}};
  bridge::define_skill(m, state->host, system_info);

  bridge::SkillSpec process_list;
  process_list.class_name = "ProcessListSkill";
  process_list.doc = "List processes";
  process_list.name = "process-list";
  process_list.description = "List currently running processes";
  process_list.category = "system";
  process_list.parameters = {
      string_param("filter", "Process name filter", false, py::str("")),
      {"limit", "integer", "Return count limit", false, py::int_(20), std::nullopt},
  };
  process_list.execute = &binding::process_list;
  bridge::define_skill(m, state->host, process_list);

  bridge::SkillSpec env_get;
  env_get.class_name = "EnvironmentGetSkill";
  env_get.doc = "Fetch environment variable";
  env_get.name = "env-get";
  env_get.description = "Fetch system environment variable";
  env_get.category = "system";
  env_get.parameters = {
      string_param("key", "Environment variable name (empty=all)", false, py::str(""))};
  env_get.execute = &binding::environment_get;
  bridge::define_skill(m, state->host, env_get);

  bridge::SkillSpec path_info;
  path_info.class_name = "PathExpandSkill";
  path_info.doc = "Fetch path info";
  path_info.name = "path-info";
  path_info.description =
      "Fetch detailed info of path(absolute path, parent directory, extension, etc.)";
  path_info.category = "system";
  path_info.parameters = {string_param("path", "File/directory path", true, std::nullopt)};
  path_info.execute = &binding::path_expand;
  bridge::define_skill(m, state->host, path_info);
}
