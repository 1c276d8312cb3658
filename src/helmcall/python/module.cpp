// aiskills.helmcall: the "admin-api" skill, through which the platform's configuration
// assistant manages agents, models, departments, permissions, settings and workflows
// over the platform's own administration HTTP API.

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/text.hpp"
#include "helmcall/python/binding.hpp"
#include "helmcall/guard.hpp"
#include "helmcall/texts.hpp"

namespace corvane::helmcall::binding {

std::vector<std::string> path_entries(py::handle self, const char* attribute) {
  std::vector<std::string> entries;
  py::object values = self.attr(attribute);
  for (py::handle entry : values) entries.push_back(bridge::utf8_exact(entry));
  return entries;
}

py::object get_base_url(py::handle self) {
  py::object cached = py::getattr(self, "_base_url", py::none());
  if (bridge::truthy(cached)) return cached;
  py::object environ = bridge::py_cache().os.attr("environ");
  py::object port = environ.attr("get")("CORVANE_PORT", "8767");
  py::object host = environ.attr("get")("CORVANE_HOST", "127.0.0.1");
  py::object url = bridge::join({py::str("http://"), host, py::str(":"), port});
  self.attr("_base_url") = url;
  return url;
}

// On the path as the server routes it, so "/api/config/set?key=x" carries the token
// its route demands.
bool is_sensitive_path(py::handle self, py::handle path) {
  return matches_any(routed_path(bridge::utf8_exact(path)), path_entries(self, "_SENSITIVE_PREFIXES"));
}

}  // namespace corvane::helmcall::binding

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::helmcall::binding;
namespace texts = corvane::helmcall::texts;
using bridge::Signature;

constexpr const char* kBlockedPaths[] = {"/api/shutdown", "/api/config/export", "/api/config/import",
                                         "/api/config/safe-save"};
constexpr const char* kSensitivePrefixes[] = {"/api/shutdown",         "/api/config/export", "/api/config/import",
                                              "/api/config/safe-save", "/api/config/set",    "/api/update/apply"};

py::object blocked_paths() {
  py::set set;
  for (const char* path : kBlockedPaths) set.add(py::str(path));
  return set;
}

py::object sensitive_prefixes() {
  py::tuple prefixes(std::size(kSensitivePrefixes));
  for (std::size_t i = 0; i < std::size(kSensitivePrefixes); ++i) prefixes[i] = py::str(kSensitivePrefixes[i]);
  return prefixes;
}

}  // namespace

PYBIND11_MODULE(helmcall, m) {
  m.doc() =
      "Admin API skill: lets the configuration assistant call the platform's "
      "administration HTTP API (agents, models, departments, permissions, system "
      "settings, workflows) under fixed path guards, an agent limit and a token rule.";
  bridge::HostSkillTypes host = bridge::HostSkillTypes::import();
  auto& state = bridge::ModuleState<binding::State>::create(
      bridge::SkillModule{m, bridge::Logger::get(std::string(texts::kLoggerName)), host});
  m.attr("logger") = state.logger.object();

  py::object skill_init = host.skill.attr("__init__");
  py::object init = bridge::make_method({
      "__init__",
      "Helmcall.__init__",
      Signature{},
      [skill_init](bridge::Call& call) {
        skill_init(call.self);
        call.self.attr("_base_url") = py::none();
        return py::object(py::none());
      },
  });
  py::object base_url = bridge::make_method({
      "_get_base_url",
      "Helmcall._get_base_url",
      Signature{},
      [](bridge::Call& call) { return binding::get_base_url(call.self); },
      std::string(texts::kBaseUrlDoc),
  });
  py::object sensitive = bridge::make_method({
      "_is_sensitive_path",
      "Helmcall._is_sensitive_path",
      Signature::of({"path"}),
      [](bridge::Call& call) -> py::object { return py::bool_(binding::is_sensitive_path(call.self, call.arg(0))); },
      std::string(texts::kSensitiveDoc),
  });

  binding::define_skill(m, {{"MAX_AGENTS", py::int_(5)},
                            {"BLOCKED_PATHS", blocked_paths()},
                            {"_SENSITIVE_PREFIXES", sensitive_prefixes()},
                            {"__init__", init},
                            {"_get_base_url", base_url},
                            {"_is_sensitive_path", sensitive}});
}
