// aiskills.hostprobe: the system skills ("system-info", "process-list", "env-get",
// "path-info") over the native probe. This file holds the module's load and the
// pieces every skill body shares; the bodies are in system_skills.cpp and
// env_path_skills.cpp.

#include "bridge/callable.hpp"
#include "bridge/logger.hpp"
#include "bridge/skill.hpp"
#include "hostprobe/python/binding.hpp"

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

py::object failure(py::handle error_text) { return state().host.result({.success = false, .error = error_text}); }

py::object rounded(double value, int digits) {
  return bridge::py_cache().builtin_round(py::float_(value), py::int_(digits));
}

}  // namespace corvane::hostprobe::binding

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::hostprobe::binding;

constexpr const char* module_doc =
    "System operation skill module: system information queries, process management, "
    "environment operations";

}  // namespace

PYBIND11_MODULE(hostprobe, m) {
  m.doc() = module_doc;
  // The host's modules are needed unguarded: without them the module does not load.
  bridge::HostSkillTypes host = bridge::HostSkillTypes::import();
  auto& state = bridge::ModuleState<binding::State>::create(
      bridge::SkillModule{m, bridge::Logger::get("corvane.skills.system"), std::move(host)});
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

  namespace param = bridge::param;
  bridge::define_skill(m, {.class_name = "SystemInfoSkill",
                           .doc = "Fetch system info",
                           .name = "system-info",
                           .description = "Fetch detailed info of current system(OS, CPU, memory, disk, etc.)",
                           .category = "system",
                           .execute = &binding::system_info,
                           .extra_attributes = {{"_safe_get_user", safe_get_user}}});
  bridge::define_skill(m, {.class_name = "ProcessListSkill",
                           .doc = "List processes",
                           .name = "process-list",
                           .description = "List currently running processes",
                           .category = "system",
                           .params = {param::text("filter", "Process name filter").optional(""),
                                      param::integer("limit", "Return count limit").optional(20)},
                           .execute = &binding::process_list});
  bridge::define_skill(m, {.class_name = "EnvironmentGetSkill",
                           .doc = "Fetch environment variable",
                           .name = "env-get",
                           .description = "Fetch system environment variable",
                           .category = "system",
                           .params = {param::text("key", "Environment variable name (empty=all)").optional("")},
                           .execute = &binding::environment_get});
  bridge::define_skill(m,
                       {.class_name = "PathExpandSkill",
                        .doc = "Fetch path info",
                        .name = "path-info",
                        .description = "Fetch detailed info of path(absolute path, parent directory, extension, etc.)",
                        .category = "system",
                        .params = {param::text("path", "File/directory path").execute_default("")},
                        .execute = &binding::path_expand});
}
