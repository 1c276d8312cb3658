// The window front: the alias table, then the back-ends tried in order until one
// answers. The back-ends are read from the module at each call, as a Python module's
// globals are, and the answer is the back-end's own list or record.

#include <string>
#include <vector>

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/text.hpp"
#include "paneward/python/binding.hpp"

namespace corvane::paneward::binding {
namespace {

using bridge::Call;
using bridge::Param;
using bridge::Signature;

py::object module_attr(const std::string& name) { return Module::get().module.attr(name.c_str()); }

// The back-end suffixes of this platform, in the order they are asked.
std::vector<const char*> tiers() {
  const Platform where = platform();
  std::vector<const char*> out = {"pygetwindow"};
  if (where.windows) {
    out.push_back("powershell");
    out.push_back("win32gui");
  } else if (where.macos) {
    out.push_back("applescript");
  }
  return out;
}

// The first answer that counts (a non-empty list or record), or a null handle.
template <class Ask>
py::object first_answer(const char* operation, Ask&& ask) {
  for (const char* suffix : tiers()) {
    py::object answer = ask(module_attr(std::string("_") + operation + "_via_" + suffix));
    if (bridge::truthy(answer)) return answer;
  }
  return py::object();
}

}  // namespace

void define_front(py::module_& module) {
  module.attr("expand_app_name") = bridge::make_function(
      {"expand_app_name", "expand_app_name", Signature::of({"keyword"}), [](Call& call) -> py::object {
         const py::object aliases = module_attr("APP_TITLE_ALIASES");
         py::handle keyword = call.arg(0);
         const int known = PySequence_Contains(aliases.ptr(), keyword.ptr());
         if (known < 0) throw py::error_already_set();
         if (known == 1) return aliases[keyword];  // the stored list itself
         py::list single;
         single.append(keyword);
         return single;
       }});

  module.attr("find_windows_fuzzy") = bridge::make_function(
      {"find_windows_fuzzy", "find_windows_fuzzy", Signature::of({"keyword"}), [](Call& call) -> py::object {
         const py::object terms = module_attr("expand_app_name")(call.arg(0));
         if (py::object found = first_answer("find", [&](const py::object& f) { return f(terms); })) {
           return found;
         }
         const py::str line = bridge::join({py::str("[paneward] All tiers failed to find windows for: "), call.arg(0)});
         log(Level::warning, line);
         return py::list();
       }});

  module.attr("list_all_windows") =
      bridge::make_function({"list_all_windows", "list_all_windows", Signature{}, [](Call&) -> py::object {
                               if (py::object found = first_answer("list", [](const py::object& f) { return f(); })) {
                                 return found;
                               }
                               log(Level::warning, "[paneward] All tiers failed to list windows");
                               return py::list();
                             }});

  module.attr("focus_window_by_title") = bridge::make_function(
      {"focus_window_by_title", "focus_window_by_title",
       Signature{{Param::required("title"), Param::with_default("maximize", py::bool_(false))}},
       [](Call& call) -> py::object {
         const py::object terms = module_attr("expand_app_name")(call.arg(0));
         // The back-ends always get a real boolean, whatever the caller passed.
         const py::bool_ maximize(bridge::truthy(call.arg(1)));
         if (py::object focused = first_answer("focus", [&](const py::object& f) { return f(terms, maximize); })) {
           return focused;
         }
         return py::none();
       }});
}

}  // namespace corvane::paneward::binding
