// aiskills.paneward: finding, listing and focusing the desktop's top-level windows by
// a loose name through back-ends tried in order, and running a script in the
// interactive session when the host is a Windows service. A support module: it
// defines no class or skill; the desktop skills import its functions in their calls.

#include "bridge/cache.hpp"
#include "bridge/text.hpp"
#include "paneward/python/binding.hpp"
#include "paneward/powershell.hpp"

namespace {

namespace binding = corvane::paneward::binding;

// Application keywords and the title fragments their windows are searched by; the
// lists keep their order and their repeats.
const std::vector<std::pair<const char*, std::vector<const char*>>> app_title_aliases = {
    {"Jianying", {"Jianying Pro", "Jianying", "JianYingPro", "JianYing", "JianyingPro", "CapCut"}},
    {"Jianying Pro", {"Jianying Pro", "JianYingPro", "JianyingPro", "CapCut"}},
    {"WeChat", {"WeChat", "WeChat"}},
    {"Chrome", {"Google Chrome", "Chrome"}},
    {"Edge", {"Microsoft Edge", "Edge"}},
    {"Word", {"Word", "Microsoft Word"}},
    {"Excel", {"Excel", "Microsoft Excel"}},
    {"PowerPoint", {"PowerPoint", "Microsoft PowerPoint"}},
    {"Notepad", {"Notepad", "Notepad"}},
    {"Calculator", {"Calculator", "Calculator"}},
    {"VSCode", {"Visual Studio Code", "VSCode"}},
    {"Terminal", {"Terminal", "Windows Terminal", "Terminal"}},
    {"File Manager", {"FileResourceManager", "Explorer"}},
    {"Mars", {"Mars", "Mars"}},
};

}  // namespace

PYBIND11_MODULE(paneward, m) {
  m.doc() =
      "Desktop window helpers: fuzzy window search, listing and focus over ordered "
      "back-ends, and the interactive-session runner";
  const py::object platform = corvane::bridge::py_cache().sys.attr("platform");
  binding::Module::create(binding::State{m, corvane::bridge::Logger::standard("corvane.paneward")});

  m.attr("IS_WINDOWS") = py::bool_(platform.equal(py::str("win32")));
  m.attr("IS_MACOS") = py::bool_(platform.equal(py::str("darwin")));
  m.attr("logger") = binding::Module::get().logger.object();

  py::dict aliases;
  for (const auto& [key, fragments] : app_title_aliases) {
    py::list list;
    for (const char* f : fragments) list.append(py::str(f));
    aliases[py::str(key)] = list;
  }
  m.attr("APP_TITLE_ALIASES") = aliases;
  m.attr("_PS_LIST_SCRIPT") = corvane::bridge::text(corvane::paneward::powershell::list_script());

  binding::define_front(m);
  binding::define_backends(m);
  binding::define_session(m);
}
