// aiskills.hostprobe: the system skills ("system-info", "process-list", "env-get",
// "path-info") over the native probe. This file holds the module's load and the
// pieces every skill body shares; the bodies are in system_skills.cpp and
// env_path_skills.cpp.

#include "bridge/callable.hpp"
#include "bridge/logger.hpp"
#include "hostprobe/binding.hpp"

namespace corvane::hostprobe::binding {

ProbeSource probe_source() {
  ProbeSource source;
  py::object root = py::getattr(state().module, "_procfs_path", py::none());
  if (PyUnicode_Check(root.ptr())) source.procfs_root = os_bytes(root);
  return source;
}

py::object success(py::handle data, py::handle message) {
  return state().host.result({.success = true, .message = message, .data = data});
}

py::object failure(py::handle error_text) {
  return state().host.result({.success = false, .error = error_text});
}

py::object rounded(double value, int digits) {
  return state().round(py::float_(value), py::int_(digits));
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
  bridge::HostSkillTypes host = bridge::HostSkillTypes::import();
  auto& state = bridge::ModuleState<binding::State>::create(
      bridge::SkillModule{m, bridge::Logger::get("corvane.skills.system"), std::move(host)},
      py::module_::import("os"), py::module_::import("sys"), py::module_::import("platform"),
      py::module_::import("pathlib"), py::module_::import("builtins").attr("round"));
  m.attr("logger") = state.logger.object();
  // Where the probe finds procfs on Linux; read at each call.
  m.attr("_procfs_path") = "/proc";

  py::object safe_get_user = bridge::make_staticmethod({
      "_safe_get_user",
      "SystemInfoSkill._safe_get_user",
      {},
      [](bridge::Call&) { return binding::safe_get_user(); },
      "Fetch the user name safely (also where the host runs without a terminal)",
  });

  bridge::SkillSpec system_info;
  system_info.class_name = "SystemInfoSkill";
  system_info.doc = "Fetch system info";
  system_info.name = "system-info";
  system_info.description = "Fetch detailed info of current system(OS, CPU, memory, disk, etc.)";
  system_info.category = "system";
  system_info.execute = &binding::system_info;
  system_info.extra_attributes = {{"_safe_get_user", safe_get_user}};
  bridge::define_skill(m, state.host, system_info);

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
  process_list.execute_signature = bridge::Signature::keywords_after({{"filter", py::str("")}, {"limit", py::int_(20)}});
  bridge::define_skill(m, state.host, process_list);

  bridge::SkillSpec env_get;
  env_get.class_name = "EnvironmentGetSkill";
  env_get.doc = "Fetch environment variable";
  env_get.name = "env-get";
  env_get.description = "Fetch system environment variable";
  env_get.category = "system";
  env_get.parameters = {
      string_param("key", "Environment variable name (empty=all)", false, py::str(""))};
  env_get.execute = &binding::environment_get;
  env_get.execute_signature = bridge::Signature::keywords_after({{"key", py::str("")}});
  bridge::define_skill(m, state.host, env_get);

  bridge::SkillSpec path_info;
  path_info.class_name = "PathExpandSkill";
  path_info.doc = "Fetch path info";
  path_info.name = "path-info";
  path_info.description =
      "Fetch detailed info of path(absolute path, parent directory, extension, etc.)";
  path_info.category = "system";
  path_info.parameters = {string_param("path", "File/directory path", true, std::nullopt)};
  path_info.execute = &binding::path_expand;
  path_info.execute_signature = bridge::Signature::keywords_after({{"path", py::str("")}});
  bridge::define_skill(m, state.host, path_info);
}
