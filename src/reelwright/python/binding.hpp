#pragma once
// What the binding files of aiskills.reelwright share: the module's state, the
// Python face of the draft layer, the reading of call parameters as the skill's
// Python body would read them, and the answers.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/coro.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "common/worker_pool.hpp"
#include "reelwright/draft/draft_folder.hpp"
#include "reelwright/outcome.hpp"

namespace corvane::reelwright::binding {

struct State {
  bridge::SkillModule skill;  // aiskills.reelwright, its logger, the host's skill types
  py::module_ draft;          // aiskills.reelwright.draft, the draft layer's namespace
};
using Module = bridge::ModuleState<State>;

inline constexpr const char* kDraftModule = "aiskills.reelwright.draft";
inline constexpr const char* kNotInstalled = "pyJianYingDraft not installed";

// The draft layer's Python classes (made by define_draft_namespace).
using FolderHandle = std::shared_ptr<draft::DraftFolder>;
using ScriptHandle = std::shared_ptr<draft::Script>;
py::module_ define_draft_namespace(py::module_& parent);
py::object wrap(FolderHandle folder);
py::object wrap(ScriptHandle script);
// The script behind a Python draft script; TypeError for anything else.
draft::Script& script_of(py::handle value);

// --- parameters, as a Python body reads them ---

// kwargs.get(key, fallback)
py::object param(const py::dict& kwargs, const char* key, py::object fallback);
// int(value) by the interpreter, its errors raised as they are; held at the ends of the
// 64-bit range beyond them. (float(value) is bridge::float_of.)
std::int64_t int_param(py::handle value);
// value.split(separator), stripped, empty pieces dropped. A value that is no text
// fails as its missing split() would; `paths` keeps the file system's bytes.
std::vector<std::string> list_param(py::handle value, std::string_view separator, bool paths);
// The file system's bytes of a path or name given as text; DraftError naming `what`
// for any other value.
std::string path_text_of(py::handle value, const char* what);

// --- module services, reached through the module so that they can be replaced ---

// _ensure_pyjianyingdraft(): the draft namespace, or None.
py::object package_check();
// _get_jianying_drafts_root()
py::object drafts_root_text();

// --- answers ---

py::object answer(const Outcome& outcome);
py::object fail(std::string_view error);
py::object fail(py::handle error);  // a str built the interpreter's way

// Log lines of the core, to the skill's host logger.
class HostLog : public Log {
 public:
  void info(const std::string& text) override;
  void warning(const std::string& text) override;
  void error(const std::string& text) override;
};

// Log lines of the core written off the loop, logged on it afterwards in order.
class KeptLog : public Log {
 public:
  void info(const std::string& text) override { lines_.push_back({0, text}); }
  void warning(const std::string& text) override { lines_.push_back({1, text}); }
  void error(const std::string& text) override { lines_.push_back({2, text}); }
  void replay() const;

 private:
  std::vector<std::pair<int, std::string>> lines_;
};

// Reading, probing and saving a draft take as long as the draft and its media make
// them: they run off the loop, on one thread of their own, one after another, so
// that no draft is worked on by two steps at once.
WorkerPool& draft_steps();

// logger.error(text, exc_info=exception): the line with the traceback of a Python
// error (null: the line alone). Never fails the caller.
void log_error_with_traceback(std::string_view text, py::handle exception);

// The skill class "jianying", declared beside its dispatcher.
void install_skill(py::module_& module);

// The actions, each `(self, **kwargs)` answering a SkillResult.
py::object get_or_load_script(py::handle self, const py::dict& kwargs);
// The same for the actions, the stored draft read off the loop.
bridge::Coro current_script(py::object self, py::dict kwargs);
bridge::Coro create_draft(py::object self, py::dict kwargs);
bridge::Coro save_draft(py::object self, py::dict kwargs);
bridge::Coro list_drafts(py::object self, py::dict kwargs);
bridge::Coro add_media(py::object self, py::dict kwargs);
bridge::Coro add_text(py::object self, py::dict kwargs);
bridge::Coro add_audio(py::object self, py::dict kwargs);
bridge::Coro add_effect(py::object self, py::dict kwargs);
bridge::Coro create_video(py::object self, py::dict kwargs);
bridge::Coro export_video(py::object self, py::dict kwargs);

}  // namespace corvane::reelwright::binding
