// The piece-by-piece actions ("add_media", "add_text", "add_audio", "add_effect") and
// the one-shot "create_video": parameters read and checked here, in the order the
// skill reads them, then the core does the draft work.

#include <cmath>
#include <memory>
#include <utility>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/off_loop.hpp"
#include "bridge/text.hpp"
#include "reelwright/python/binding.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/paths.hpp"
#include "reelwright/items.hpp"
#include "reelwright/piece_actions.hpp"
#include "reelwright/video_draft.hpp"

namespace corvane::reelwright::binding {
namespace {

// A text parameter as the layer takes it; anything else by its str().
std::string text_or_str(py::handle value) {
  return PyUnicode_Check(value.ptr()) ? bridge::utf8_of(value) : bridge::py_str(value);
}

// Frame steps 4 to 8: inside the action's capture, find the draft, run the core's
// work on it off the loop (`work(script, log)`) and keep it current when that
// succeeds.
template <class Work>
bridge::Coro on_current_draft(py::object self, py::dict kwargs, const char* missing, const char* failed, Work work) {
  std::optional<bridge::ErrorInfo> failure;
  try {
    bridge::Coro finding = current_script(self, kwargs);
    const py::object script = co_await std::move(finding);
    if (script.is_none()) co_return fail(missing);
    script_of(script);  // a draft script, or its TypeError
    auto working = bridge::off_loop(draft_steps(), [handle = py::cast<ScriptHandle>(script), work] {
      auto log = std::make_shared<KeptLog>();
      Outcome outcome = work(*handle, *log);
      return std::pair{std::move(outcome), std::move(log)};
    });
    const auto [outcome, log] = co_await working;
    log->replay();
    if (outcome.success) py::setattr(self, "_current_script", script);
    co_return answer(outcome);
  } catch (const std::exception&) {
    failure = bridge::current_error();
  }
  co_return fail(failed + failure->text);
}

}  // namespace

bridge::Coro add_media(py::object self, py::dict kwargs) {
  if (package_check().is_none()) co_return fail(kNotInstalled);
  const py::object paths = param(kwargs, "media_paths", py::str(""));
  if (!bridge::truthy(paths)) co_return fail(piece_texts::kNoMediaPaths);
  const std::vector<std::string> items = list_param(paths, ",", true);
  const std::string clip = text_or_str(param(kwargs, "clip_duration", py::str("5s")));
  bridge::Coro acting = on_current_draft(
      self, kwargs, piece_texts::kNoDraftOrName, piece_texts::kAddMediaFailed,
      [items, clip](draft::Script& script, Log& log) { return reelwright::add_media(script, items, clip, log); });
  py::object result = co_await std::move(acting);
  co_return result;
}

bridge::Coro add_text(py::object self, py::dict kwargs) {
  if (package_check().is_none()) co_return fail(kNotInstalled);
  const py::object texts = param(kwargs, "texts", py::str(""));
  if (!bridge::truthy(texts)) co_return fail(piece_texts::kNoTexts);
  const std::vector<std::string> items = list_param(texts, "|", false);
  const double font_size = bridge::float_of(param(kwargs, "font_size", py::float_(6.0)));
  const py::object position = param(kwargs, "subtitle_position", py::str("bottom"));
  const std::string where = PyUnicode_Check(position.ptr()) ? bridge::utf8_of(position) : "";
  bridge::Coro acting = on_current_draft(self, kwargs, piece_texts::kNoDraft, piece_texts::kAddTextFailed,
                                         [items, font_size, where](draft::Script& script, Log& log) {
                                           return reelwright::add_text(script, items, font_size, where, log);
                                         });
  py::object result = co_await std::move(acting);
  co_return result;
}

bridge::Coro add_audio(py::object self, py::dict kwargs) {
  if (package_check().is_none()) co_return fail(kNotInstalled);
  const py::object bgm = param(kwargs, "bgm_path", py::str(""));
  // Only a text can name a file; anything else names nothing that exists.
  const bool present = bridge::truthy(bgm) && PyUnicode_Check(bgm.ptr()) && draft::exists(bridge::os_bytes(bgm));
  if (!present) co_return fail(bridge::join({py::str(piece_texts::kAudioMissing), bgm}));
  const std::string path = bridge::os_bytes(bgm);
  const double volume = bridge::float_of(param(kwargs, "bgm_volume", py::float_(0.5)));
  bridge::Coro acting = on_current_draft(
      self, kwargs, piece_texts::kNoDraft, piece_texts::kAddAudioFailed,
      [path, volume](draft::Script& script, Log& log) { return reelwright::add_audio(script, path, volume, log); });
  py::object result = co_await std::move(acting);
  co_return result;
}

bridge::Coro add_effect(py::object self, py::dict kwargs) {
  if (package_check().is_none()) co_return fail(kNotInstalled);
  const py::object names = param(kwargs, "effect_names", py::str(""));
  if (!bridge::truthy(names)) co_return fail(piece_texts::kNoEffectNames);
  const std::vector<std::string> items = list_param(names, ",", false);
  bridge::Coro acting =
      on_current_draft(self, kwargs, piece_texts::kNoDraft, piece_texts::kAddEffectFailed,
                       [items](draft::Script& script, Log& log) { return reelwright::add_effect(script, items, log); });
  py::object result = co_await std::move(acting);
  co_return result;
}

namespace {

// The clip duration's step: every "s" removed, then read as a float; 5.0 whenever
// that fails.
double step_of(py::handle clip) {
  if (!PyUnicode_Check(clip.ptr())) return 5.0;
  return bridge::guard(
      [&] {
        const py::object rest = clip.attr("replace")("s", "");
        return bridge::float_of(rest);
      },
      [](const bridge::ErrorInfo&) { return 5.0; });
}

}  // namespace

bridge::Coro create_video(py::object self, py::dict kwargs) {
  if (package_check().is_none()) co_return fail(kNotInstalled);
  VideoRequest request;
  const py::object title = param(kwargs, "title", py::str("I'sVideo"));
  request.media = list_param(param(kwargs, "media_paths", py::str("")), ",", true);
  request.texts = list_param(param(kwargs, "texts", py::str("")), "|", false);
  // Only a text can name a music file; anything else names none.
  const py::object bgm = param(kwargs, "bgm_path", py::str(""));
  if (PyUnicode_Check(bgm.ptr())) request.bgm_path = bridge::os_bytes(bgm);
  request.width = int_param(param(kwargs, "width", py::int_(1920)));
  request.height = int_param(param(kwargs, "height", py::int_(1080)));
  request.effects = list_param(param(kwargs, "effect_names", py::str("")), ",", false);
  const py::object clip = param(kwargs, "clip_duration", py::str("5s"));
  request.step = step_of(clip);
  request.clip_duration = bridge::py_str(clip);
  request.font_size = bridge::float_of(param(kwargs, "font_size", py::float_(6.0)));
  request.bgm_volume = bridge::float_of(param(kwargs, "bgm_volume", py::float_(0.5)));
  const py::object position = param(kwargs, "subtitle_position", py::str("bottom"));
  request.subtitle_y = subtitle_offset(PyUnicode_Check(position.ptr()) ? bridge::utf8_of(position) : "");
  const bool titled = PyUnicode_Check(title.ptr());
  if (titled) request.title = bridge::os_bytes(title);

  // The drafts folder is the first thing the action's main block asks for; a title
  // that is no text fails there too, as making a draft of it would. The host is
  // asked here, on the loop, when the action gets that far; the draft is made off it.
  std::string root;
  std::optional<std::string> root_failure;
  if ((!request.media.empty() || !request.texts.empty()) && std::isfinite(request.step) && request.step > 0) {
    if (!titled) {
      root_failure = std::string("a draft name must be a text, not ") + Py_TYPE(title.ptr())->tp_name;
    } else {
      root = bridge::guard([] { return path_text_of(drafts_root_text(), "the drafts folder"); },
                           [&](const bridge::ErrorInfo& e) {
                             root_failure = e.text;
                             return std::string();
                           });
    }
  }
  auto making = bridge::off_loop(draft_steps(), [request = std::move(request), root, root_failure] {
    const auto drafts_root = [&]() -> std::string {
      if (root_failure) throw draft::DraftError(*root_failure);
      return root;
    };
    auto log = std::make_shared<KeptLog>();
    Outcome outcome = reelwright::create_video(request, drafts_root, *log);
    return std::pair{std::move(outcome), std::move(log)};
  });
  const auto [outcome, log] = co_await making;
  log->replay();
  co_return answer(outcome);
}

}  // namespace corvane::reelwright::binding
