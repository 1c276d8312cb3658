// aiskills.reelwright: the "jianying" skill, which builds draft projects of the
// Jianying video editor in its drafts folder and has the installed editor export
// them. Loading defines the skill class, the module functions and the draft layer's
// namespace (aiskills.reelwright.draft); it starts nothing.

#include "bridge/convert.hpp"
#include "bridge/callable.hpp"
#include "bridge/errors.hpp"
#include "bridge/logger.hpp"
#include "bridge/text.hpp"
#include "reelwright/python/binding.hpp"
#include "reelwright/platform_paths.hpp"

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::reelwright::binding;
namespace reelwright = corvane::reelwright;

py::object drafts_root() {
  return bridge::os_text(reelwright::drafts_root(reelwright::this_platform(), reelwright::real_surroundings()));
}

py::object ensure_draft_layer() {
  try {
    return py::module_::import(binding::kDraftModule);
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    binding::Module::get().skill.logger.error(
        "[jianying] pyJianYingDraft not installed: its draft layer " + std::string(binding::kDraftModule) +
        " cannot be loaded (" + bridge::py_str(e.value()) +
        "); install the Corvane modules into the host with: cmake --install build --prefix HOST_ROOT");
    return py::none();
  }
}

}  // namespace

PYBIND11_MODULE(reelwright, m) {
  m.doc() = "Jianying video-editor draft skill: drafts, media, subtitles, music, effects, export";
  // The host's modules are needed unguarded: without them the module does not load.
  binding::State& state = binding::Module::create(
      bridge::SkillModule{m, bridge::Logger::get("corvane.skills.jianying"), bridge::HostSkillTypes::import()},
      py::module_());
  m.attr("logger") = state.skill.logger.object();
  state.draft = binding::define_draft_namespace(m);

  m.attr("_get_jianying_drafts_root") =
      bridge::make_function({"_get_jianying_drafts_root", "_get_jianying_drafts_root", bridge::Signature::of({}),
                             [](bridge::Call&) { return drafts_root(); }, "The editor's drafts folder"});
  m.attr("_ensure_pyjianyingdraft") =
      bridge::make_function({"_ensure_pyjianyingdraft", "_ensure_pyjianyingdraft", bridge::Signature::of({}),
                             [](bridge::Call&) { return ensure_draft_layer(); },
                             "The draft layer's namespace, or None when it cannot be loaded"});

  binding::install_skill(m);
}
