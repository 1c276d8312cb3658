// The skill's frame: its declaration, the action dispatcher, the current-draft lookup
// and the three actions on whole drafts ("create_draft", "save_draft", "list_drafts").

#include <array>
#include <memory>
#include <string_view>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/off_loop.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "reelwright/python/binding.hpp"
#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright::binding {
namespace {

// The public action names. They are both the choices offered for "action" and the gate in front of
// the dispatcher, which calls the method of the same name with "_" before it. A new action
// therefore needs an entry here and its "_" method in install_skill.
constexpr std::array<std::string_view, 9> kActions = {"create_draft", "add_media",    "add_text",
                                                      "add_audio",    "add_effect",   "save_draft",
                                                      "list_drafts",  "create_video", "export_video"};

// Keeps the dispatcher to the listed actions. Without it "get_or_load_script" would reach the
// helper method of that name, which returns a script and not something to await.
bool is_action(py::handle action) {
  if (!PyUnicode_Check(action.ptr())) return false;
  Py_ssize_t size = 0;
  // The bytes belong to the Python text and stay valid while `action` is held, so the view below
  // needs no copy. The size is taken along so that a text with a null character inside is compared
  // whole.
  const char* data = PyUnicode_AsUTF8AndSize(action.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();  // a text with lone surrogates names no action
    return false;
  }
  const std::string_view name(data, static_cast<std::size_t>(size));
  for (std::string_view known : kActions) {
    if (name == known) return true;
  }
  return false;
}

// The Python error being handled, for the traceback of its log line; null otherwise.
py::object exception_being_handled() {
  // Rethrows the exception in flight to learn its type, so this may be called only from within a
  // catch block; with no exception active the program would terminate.
  try {
    throw;
  } catch (const py::error_already_set& e) {
    return e.value();
  } catch (const std::exception&) {
    return py::object();
  }
}

// The three attributes describe one draft and are set together, once it has been loaded or
// created. A failed attempt never gets here, so it leaves the previous draft current.
void set_current(py::handle self, py::handle script, py::handle folder, py::handle title) {
  py::setattr(self, "_current_script", script);
  py::setattr(self, "_current_folder", folder);
  py::setattr(self, "_current_title", title);
}

// A loaded draft can be large: its memory goes back on the draft thread, not on the
// thread that lets go of its last Python reference (the loop's).
ScriptHandle freed_off_loop(draft::Script script) {
  return ScriptHandle(new draft::Script(std::move(script)), [](draft::Script* s) {
    // Runs when the last handle is dropped, on whichever thread that happens. If the pool does not
    // take the job, the script is deleted right here, as it would leak otherwise.
    if (!draft_steps().submit([s] { delete s; })) delete s;
  });
}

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

// The entry point of the skill: picks the method for "action", awaits it and returns its result
// unchanged. An error that the action did not answer itself ends here as a logged line and a
// failed result, so the host gets an answer and not an exception.
bridge::Coro execute(py::object self, py::dict kwargs) {
  const py::object action = param(kwargs, "action", py::str(""));
  std::optional<bridge::ErrorInfo> failure;
  py::object traceback;
  try {
    if (is_action(action)) {
      // Looked up on the instance by name, "add_text" giving self._add_text, so a method replaced
      // or overridden in Python is the one that runs.
      py::object method = py::getattr(self, bridge::join({py::str("_"), action}));
      // The whole of kwargs is passed on, "action" included; the methods take any keywords and
      // read just those they know.
      py::object result = co_await method(**kwargs);
      co_return result;
    }
    co_return fail(bridge::join({py::str("Unknown action: "), action}));
  } catch (const std::exception&) {
    failure = bridge::current_error();
    // Has to happen inside the handler, while the exception is still active. Logging and answering
    // follow after it, from the copies kept in `failure` and `traceback`.
    traceback = exception_being_handled();
  }
  // The traceback goes to the log only and exists just for Python errors; the caller gets the text
  // alone.
  log_error_with_traceback("[jianying] Operation " + bridge::py_str(action) + " Failed: " + failure->text, traceback);
  co_return fail("Operation failed: " + failure->text);
}

// `_<action>(**kwargs)`: a coroutine method, awaited by the dispatcher.
py::object action_method(const char* name, bridge::ExecuteFn action) {
  // The qualified name serves both the method and the coroutine it returns, so tracebacks and
  // warnings show "Reelwright._add_text", for example.
  const std::string qualname = std::string("Reelwright.") + name;
  py::str coroutine_name(qualname);
  return bridge::make_method(
      {name, qualname, bridge::Signature::keywords(), [action, coroutine_name](bridge::Call& call) {
         // Self and the keywords are moved into the coroutine, which takes them by value and can
         // outlive the Call.
         return action(std::move(call.self), std::move(call.kwargs)).into_python(coroutine_name);
       }});
}

}  // namespace

// Declares the class, its parameters and its methods. Inside this function `param` is the bridge's
// namespace of parameter builders and hides the function that reads keywords. The defaults
// declared here stand beside the fallbacks in the actions: width and height are 1920 and 1080 in
// both, so changing one alone would make them disagree.
void install_skill(py::module_& module) {
  namespace param = bridge::param;
  bridge::define_skill(
      module,
      {.class_name = "Reelwright",
       .doc = "Jianying video creation skill",
       .name = "jianying",
       .description = kDescription,
       .category = "media",
       .params =
           {param::text("action",
                        "Action type: create_draft, add_media, add_text, add_audio, add_effect, save_draft, "
                        "list_drafts, create_video, export_video")
                .choices({kActions.begin(), kActions.end()}),
            param::text("title", "Draft/project name（create_draft, create_video, export_video Hourused)").optional(""),
            param::text("media_paths", "Media file path, multiple separated by commas (image or video file)")
                .optional(""),
            param::text("texts",
                        "Text content, multiple items separated by|Minuteeach corresponding to one media's time "
                        "segment")
                .optional(""),
            param::text("bgm_path", "BackgroundMusic file path").optional(""),
            param::integer("width", "VideoWidth（Default1920，Portrait use 1080)").optional(1920),
            param::integer("height", "VideoHeight（Default1080，Portrait use 1920)").optional(1080),
            param::text("effect_names", "EffectName，MultipleSeparated by commas (e.g.: starry sky, meteor shower)")
                .optional(""),
            param::text("clip_duration", "Duration of each media clip (e.g.: 5s, 3s), default 5 seconds")
                .optional("5s"),
            param::text("draft_name", "Existing draft name (used by save_draft, add_media, add_text, export_video)")
                .optional(""),
            param::text("export_path", "ExportVideoSave path (used by export_video)").optional(""),
            param::number("font_size", "Text size (default 6.0)").optional(6.0),
            param::number("bgm_volume", "BackgroundMusic volume (0.0-1.0, default 0.5)").optional(0.5),
            param::text("subtitle_position", "Subtitle position: top, center, bottom (default)")
                .optional("bottom")
                .choices({"top", "center", "bottom"})},
       .flags = bridge::SkillFlags::keywords_only,
       .execute = &execute,
       .extra_attributes = {
           {"_get_or_load_script",
            bridge::make_method({"_get_or_load_script", "Reelwright._get_or_load_script", bridge::Signature::keywords(),
                                 [](bridge::Call& call) { return get_or_load_script(call.self, call.kwargs); },
                                 "The current draft script, or the one named by draft_name, or None"})},
           {"_create_draft", action_method("_create_draft", &create_draft)},
           {"_save_draft", action_method("_save_draft", &save_draft)},
           {"_list_drafts", action_method("_list_drafts", &list_drafts)},
           {"_add_media", action_method("_add_media", &add_media)},
           {"_add_text", action_method("_add_text", &add_text)},
           {"_add_audio", action_method("_add_audio", &add_audio)},
           {"_add_effect", action_method("_add_effect", &add_effect)},
           {"_create_video", action_method("_create_video", &create_video)},
           {"_export_video", action_method("_export_video", &export_video)},
       }});
}

// The blocking form of current_script, for Python callers that cannot await: the draft is read on
// the calling thread. None stands for a missing package, no draft named and a failed load alike;
// only the last leaves a warning.
py::object get_or_load_script(py::handle self, const py::dict& kwargs) {
  if (package_check().is_none()) return py::none();
  py::object current = py::getattr(self, "_current_script", py::none());
  // A current script wins over "draft_name": once one is set, the name given in the call is not
  // looked at.
  if (!current.is_none()) return current;
  const py::object draft_name = param(kwargs, "draft_name", py::str(""));
  if (!bridge::truthy(draft_name)) return py::none();
  return bridge::guard(
      [&]() -> py::object {
        // The root and the name are converted inside the guard, so a value that is no text ends as
        // a warning and None like any other failed load.
        auto folder = std::make_shared<draft::DraftFolder>(path_text_of(drafts_root_text(), "the drafts folder"));
        py::object script =
            wrap(std::make_shared<draft::Script>(folder->load_template(path_text_of(draft_name, "a draft name"))));
        // Comes after the load, so that a draft that cannot be read does not become the current
        // one.
        set_current(self, script, wrap(folder), draft_name);
        return script;
      },
      [&](const bridge::ErrorInfo& e) -> py::object {
        Module::get().skill.logger.warning("[jianying] LoadDraft '" + bridge::py_str(draft_name) +
                                           "' Failed: " + e.text);
        return py::none();
      });
}

// Finds the script an action works on: the current one if set, else the draft named in the call,
// which then becomes current. The parameters are taken by value because the coroutine suspends
// during the load, and references to the caller's objects could dangle by then.
bridge::Coro current_script(py::object self, py::dict kwargs) {
  if (package_check().is_none()) co_return py::none();
  py::object current = py::getattr(self, "_current_script", py::none());
  if (!current.is_none()) co_return current;
  const py::object draft_name = param(kwargs, "draft_name", py::str(""));
  if (!bridge::truthy(draft_name)) co_return py::none();
  std::optional<bridge::ErrorInfo> failure;
  try {
    auto folder = std::make_shared<draft::DraftFolder>(path_text_of(drafts_root_text(), "the drafts folder"));
    // The name is turned into bytes here, before the job is queued, so the worker thread handles
    // only C++ values and no Python objects. The job shares ownership of `folder`, which keeps it
    // alive until the load ends.
    auto loading = bridge::off_loop(draft_steps(), [folder, name = path_text_of(draft_name, "a draft name")] {
      return freed_off_loop(folder->load_template(name));
    });
    ScriptHandle loaded = co_await loading;
    // Back from the worker: wrapping the handle and setting attributes touch Python objects, so
    // they wait until the load has been awaited.
    py::object script = wrap(std::move(loaded));
    set_current(self, script, wrap(folder), draft_name);
    co_return script;
  } catch (const std::exception&) {
    failure = bridge::current_error();
  }
  // A failed load is a warning and None, not an exception. The caller sees the same answer as for
  // no draft at all and words its own failure.
  Module::get().skill.logger.warning("[jianying] LoadDraft '" + bridge::py_str(draft_name) +
                                     "' Failed: " + failure->text);
  co_return py::none();
}

// Makes a new draft and puts it in place of the current one, which is not saved first. Nothing is
// awaited here, so the work is done in one go on the calling thread.
bridge::Coro create_draft(py::object self, py::dict kwargs) {
  if (package_check().is_none()) co_return fail(kNotInstalled);
  const py::object title = param(kwargs, "title", py::str("WeiNamed project"));
  // Read outside the guard: a width of "abc" raises out of the coroutine, and the dispatcher
  // answers with "Operation failed: " and not with "Failed to create draft: ".
  const std::int64_t width = int_param(param(kwargs, "width", py::int_(1920)));
  const std::int64_t height = int_param(param(kwargs, "height", py::int_(1080)));
  co_return bridge::guard(
      [&]() -> py::object {
        const py::object root = drafts_root_text();
        auto folder = std::make_shared<draft::DraftFolder>(path_text_of(root, "the drafts folder"));
        auto script =
            std::make_shared<draft::Script>(folder->create_draft(path_text_of(title, "a draft name"), width, height));
        // The later add and save actions find the draft through these attributes, with no need to
        // name it again.
        set_current(self, wrap(script), wrap(folder), title);
        // Built from the converted numbers, so a width given as "1080" and a height as "1920" read
        // "1080x1920".
        const py::str size = bridge::join({py::int_(width), py::str("x"), py::int_(height)});
        py::dict data;
        data["draft_name"] = title;
        data["drafts_root"] = root;
        data["resolution"] = size;
        const py::str message = bridge::join({py::str("JianyingDraft '"), title, py::str("' created ("), size,
                                              py::str("), please continue adding media")});
        const py::str output = bridge::join({py::str("Draft created: "), title, py::str(" ("), size, py::str(")")});
        return Module::get().skill.host.result({.success = true, .message = message, .data = data, .output = output});
      },
      [](const bridge::ErrorInfo& e) { return fail("Failed to create draft: " + e.text); });
}

// Writes the current script, or the one named by "draft_name" after loading it. A missing package
// is not told apart here: current_script then gives None, and the answer is that there is no draft
// to save.
bridge::Coro save_draft(py::object self, py::dict kwargs) {
  std::optional<bridge::ErrorInfo> failure;
  try {
    bridge::Coro finding = current_script(self, kwargs);
    const py::object script = co_await std::move(finding);
    if (script.is_none()) co_return fail("nohascanSave'sDraft");
    // Called for its check alone. The attribute can be set to anything from Python, and a wrong
    // object is refused here, before a job is queued.
    script_of(script);  // a draft script, or its TypeError
    // The job holds a handle of its own, so the script stays alive until the save ends even if
    // another draft becomes current meanwhile. Running on the draft thread, the save also waits
    // for earlier steps.
    auto saving = bridge::off_loop(draft_steps(), [handle = py::cast<ScriptHandle>(script)] { handle->save(); });
    co_await saving;
    // The name is for the answer only. It is the current title, else "draft_name", else "Unknown";
    // an empty text or None moves on to the next.
    py::object name = py::getattr(self, "_current_title", py::str(""));
    if (!bridge::truthy(name)) name = param(kwargs, "draft_name", py::str(""));
    if (!bridge::truthy(name)) name = py::str("Unknown");
    py::dict data;
    data["draft_name"] = name;
    const py::str message = bridge::join(
        {py::str("Draft '"), name,
         py::str("' Saved。pleaseinJianyinginRefreshView（RestartJianyingorpoint enteroldDraftagainExit）")});
    const py::str output = bridge::join({py::str("Draft saved: "), name, py::str("。pleaseinJianyinginRefreshView。")});
    co_return Module::get().skill.host.result({.success = true, .message = message, .data = data, .output = output});
  } catch (const std::exception&) {
    // Covers the lookup, the type check and the save, so each of them is answered with the same
    // prefix.
    failure = bridge::current_error();
  }
  co_return fail("Failed to save draft: " + failure->text);
}

// Lists what is in the drafts folder. It needs neither a current draft nor the package check, and
// reads no keywords.
bridge::Coro list_drafts(py::object self, py::dict kwargs) {
  co_return bridge::guard(
      [&]() -> py::object {
        const py::object root = drafts_root_text();
        const std::string root_bytes = path_text_of(root, "the drafts folder");
        // A folder that is not there gets its own answer naming the path, apart from the general
        // failure below.
        if (!draft::exists(root_bytes)) {
          return fail(bridge::join({py::str("Jianying draft directoryDoes not exist: "), root}));
        }
        py::list names;
        for (const std::string& name : draft::list_draft_names(root_bytes)) {
          // Names come from the disk as bytes and are turned into Python texts one by one, the
          // reverse of what path_text_of does for a name given by the caller.
          names.append(bridge::os_text(name));
        }
        const py::str joined = py::str(", ").attr("join")(names);
        py::dict data;
        data["drafts"] = names;
        data["count"] = py::int_(py::len(names));
        data["drafts_root"] = root;
        const py::str message = bridge::join({py::str("Found "), data["count"], py::str("  Draft: "), joined});
        // An empty folder is still a success: the count is 0 and the output reads "DraftList:
        // noDraft". With drafts "a" and "b" it reads "DraftList: a, b".
        const py::str output = bridge::join({py::str("DraftList: "), py::len(names) > 0 ? joined : py::str("noDraft")});
        return Module::get().skill.host.result({.success = true, .message = message, .data = data, .output = output});
      },
      [](const bridge::ErrorInfo& e) { return fail("ColumnoutDraftFailed: " + e.text); });
}

}  // namespace corvane::reelwright::binding
