// aiskills.reelwright: the "jianying" skill, which builds draft projects of the
// Jianying video editor in its drafts folder and has the installed editor export
// them. Loading defines the skill class, the module functions and the draft layer's
// namespace (aiskills.reelwright.draft); it starts nothing.

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/callable.hpp"
#include "bridge/errors.hpp"
#include "bridge/logger.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "reelwright/python/binding.hpp"
#include "reelwright/platform_paths.hpp"

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::reelwright::binding;
namespace reelwright = corvane::reelwright;

constexpr const char* kDescription =
    "Jianying video creation skill。Use pyJianYingDraft library to directly generate Jianying draft "
    "file，No need for GUI automation for Jianying interface, more reliable than screenshot-click "
    "approach.\n"
    "\n"
    "Supported operations (action):\n"
    "  create_draft: Create a new Jianying draft project\n"
    "  add_media: Add video/image mediatoDraft\n"
    "  add_text: Add text/subtitlestoDraft\n"
    "  add_audio: Add audio/BGMtoDraft\n"
    "  add_effect: Add effects/FiltertoDraft\n"
    "  save_draft: Save draft（WriteJSONFile）\n"
    "  list_drafts: ColumnList existing drafts in Jianying\n"
    "  create_video: One-click create full video（Most commonly used! Pass in theme and media, "
    "that's it）\n"
    "  export_video: ExportDraft to MP4 video (requires Jianying 5.9 or below)\n"
    "\n"
    "Example: action='create_video', title='MarsExploration', "
    "media_paths='C:\\Users\\Administrator\\Desktop\\mars1.jpg,C:\\Users\\Administrator\\Desktop\\"
    "mars2.jpg', texts='ExplorationRed Planet|Mars，New Home for Humanity', "
    "bgm_path='C:\\path\\to\\bgm.mp3'";

std::vector<bridge::ParamSpec> parameters() {
  const auto text = [](const char* name, const char* description, const char* fallback) {
    return bridge::ParamSpec{name, "string", description, false, py::str(fallback), std::nullopt};
  };
  return {
      {"action", "string",
       "Action type: create_draft, add_media, add_text, add_audio, add_effect, save_draft, "
       "list_drafts, create_video, export_video",
       true, std::nullopt,
       std::vector<std::string>{"create_draft", "add_media", "add_text", "add_audio", "add_effect",
                                "save_draft", "list_drafts", "create_video", "export_video"}},
      text("title", "Draft/project name（create_draft, create_video, export_video Hourused)", ""),
      text("media_paths", "Media file path, multiple separated by commas (image or video file)", ""),
      text("texts",
           "Text content, multiple items separated by|Minuteeach corresponding to one media's time "
           "segment",
           ""),
      text("bgm_path", "BackgroundMusic file path", ""),
      {"width", "integer", "VideoWidth（Default1920，Portrait use 1080)", false, py::int_(1920), std::nullopt},
      {"height", "integer", "VideoHeight（Default1080，Portrait use 1920)", false, py::int_(1080), std::nullopt},
      text("effect_names", "EffectName，MultipleSeparated by commas (e.g.: starry sky, meteor shower)", ""),
      text("clip_duration", "Duration of each media clip (e.g.: 5s, 3s), default 5 seconds", "5s"),
      text("draft_name", "Existing draft name (used by save_draft, add_media, add_text, export_video)", ""),
      text("export_path", "ExportVideoSave path (used by export_video)", ""),
      {"font_size", "float", "Text size (default 6.0)", false, py::float_(6.0), std::nullopt},
      {"bgm_volume", "float", "BackgroundMusic volume (0.0-1.0, default 0.5)", false, py::float_(0.5),
       std::nullopt},
      {"subtitle_position", "string", "Subtitle position: top, center, bottom (default)", false,
       py::str("bottom"), std::vector<std::string>{"top", "center", "bottom"}},
  };
}

using Action = bridge::Coro (*)(py::object, py::dict);

// `_<action>(**kwargs)`: a coroutine method, awaited by the dispatcher.
py::object action_method(const char* name, Action action) {
  const std::string qualname = std::string("Reelwright.") + name;
  py::str coroutine_name(qualname);
  return bridge::make_method({name, qualname, bridge::Signature::keywords(),
                              [action, coroutine_name](bridge::Call& call) {
                                return action(std::move(call.self), std::move(call.kwargs))
                                    .into_python(coroutine_name);
                              }});
}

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
      py::module_(), py::module_::import("builtins").attr("int"),
      py::module_::import("builtins").attr("float"), py::module_::import("sys"));
  m.attr("logger") = state.skill.logger.object();
  state.draft = binding::define_draft_namespace(m);

  m.attr("_get_jianying_drafts_root") = bridge::make_function(
      {"_get_jianying_drafts_root", "_get_jianying_drafts_root", bridge::Signature::of({}),
       [](bridge::Call&) { return drafts_root(); }, "The editor's drafts folder"});
  m.attr("_ensure_pyjianyingdraft") = bridge::make_function(
      {"_ensure_pyjianyingdraft", "_ensure_pyjianyingdraft", bridge::Signature::of({}),
       [](bridge::Call&) { return ensure_draft_layer(); },
       "The draft layer's namespace, or None when it cannot be loaded"});

  bridge::SkillSpec skill;
  skill.class_name = "Reelwright";
  skill.doc = "Jianying video creation skill";
  skill.name = "jianying";
  skill.description = kDescription;
  skill.category = "media";
  skill.parameters = parameters();
  skill.execute = &binding::execute;
  skill.extra_attributes = {
      {"_get_or_load_script",
       bridge::make_method({"_get_or_load_script", "Reelwright._get_or_load_script", bridge::Signature::keywords(),
                            [](bridge::Call& call) { return binding::get_or_load_script(call.self, call.kwargs); },
                            "The current draft script, or the one named by draft_name, or None"})},
      {"_create_draft", action_method("_create_draft", &binding::create_draft)},
      {"_save_draft", action_method("_save_draft", &binding::save_draft)},
      {"_list_drafts", action_method("_list_drafts", &binding::list_drafts)},
      {"_add_media", action_method("_add_media", &binding::add_media)},
      {"_add_text", action_method("_add_text", &binding::add_text)},
      {"_add_audio", action_method("_add_audio", &binding::add_audio)},
      {"_add_effect", action_method("_add_effect", &binding::add_effect)},
      {"_create_video", action_method("_create_video", &binding::create_video)},
      {"_export_video", action_method("_export_video", &binding::export_video)},
  };
  bridge::define_skill(m, state.skill.host, skill);
}
