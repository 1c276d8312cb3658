// The back-ends as the module's private functions (`_list_via_<suffix>`,
// `_find_via_<suffix>`, `_focus_via_<suffix>`), each run without the GIL.

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "paneward/applescript.hpp"
#include "paneward/python/binding.hpp"
#include "paneward/desktop.hpp"
#include "paneward/powershell.hpp"
#include "paneward/win32.hpp"

namespace corvane::paneward::binding {
namespace {

using bridge::Call;
using bridge::Param;
using bridge::Signature;

template <class Work>
auto run_unlocked(Work&& work) {
  CallServices services;
  decltype(work(services.get())) out;
  {
    bridge::ReleaseGil unlocked;
    out = work(services.get());
  }
  services.rethrow_kept();
  return out;
}

py::object focus_answer(const std::optional<WindowInfo>& window) {
  if (!window) return py::none();
  return record(*window);
}

// One back-end that runs a child for its listing: PowerShell, Win32, AppleScript.
struct Listing {
  Windows (*list)(const Services&, Platform);
  Windows (*find)(const Services&, Platform, const std::vector<std::string>&);
  std::optional<WindowInfo> (*focus)(const Services&, Platform, const std::vector<std::string>&, bool);
};

void define_listing(py::module_& module, const std::string& suffix, Listing backend) {
  const std::string list_name = "_list_via_" + suffix;
  const std::string find_name = "_find_via_" + suffix;
  const std::string focus_name = "_focus_via_" + suffix;
  module.attr(list_name.c_str()) =
      bridge::make_function({list_name, list_name, Signature{}, [backend](Call&) -> py::object {
                               const Platform where = platform();
                               return records(run_unlocked([&](const Services& s) { return backend.list(s, where); }));
                             }});
  module.attr(find_name.c_str()) = bridge::make_function(
      {find_name, find_name, Signature::of({"search_terms"}), [backend](Call& call) -> py::object {
         const Platform where = platform();
         const Terms terms = terms_of(call.arg(0));
         if (terms.failure) {
           // Nothing listed: no term is ever compared.
           if (run_unlocked([&](const Services& s) { return backend.list(s, where); }).empty()) {
             return py::list();
           }
           terms.raise_failure();
         }
         return records(run_unlocked([&](const Services& s) { return backend.find(s, where, terms.utf8); }));
       }});
  module.attr(focus_name.c_str()) = bridge::make_function(
      {focus_name, focus_name,
       Signature{{Param::required("search_terms"), Param::with_default("maximize", py::bool_(false))}},
       [backend](Call& call) -> py::object {
         const Platform where = platform();
         const Terms terms = terms_of(call.arg(0));
         const bool maximize = bridge::truthy(call.arg(1));
         if (terms.failure) {
           if (run_unlocked([&](const Services& s) { return backend.list(s, where); }).empty()) {
             return py::none();
           }
           terms.raise_failure();
         }
         return focus_answer(
             run_unlocked([&](const Services& s) { return backend.focus(s, where, terms.utf8, maximize); }));
       }});
}

// The cross-platform back-end guards everything, also a term it cannot lower-case.
void define_desktop(py::module_& module) {
  module.attr("_list_via_pygetwindow") =
      bridge::make_function({"_list_via_pygetwindow", "_list_via_pygetwindow", Signature{}, [](Call&) -> py::object {
                               return records(run_unlocked([](const Services& s) { return desktop::list(s); }));
                             }});
  module.attr("_find_via_pygetwindow") = bridge::make_function(
      {"_find_via_pygetwindow", "_find_via_pygetwindow", Signature::of({"search_terms"}), [](Call& call) -> py::object {
         const Terms terms = terms_of(call.arg(0));
         if (terms.failure) {
           log(Level::debug, "[pygetwindow] find failed: " + bridge::py_str(terms.failure));
           return py::list();
         }
         return records(run_unlocked([&](const Services& s) { return desktop::find(s, terms.utf8); }));
       }});
  module.attr("_focus_via_pygetwindow") = bridge::make_function(
      {"_focus_via_pygetwindow", "_focus_via_pygetwindow",
       Signature{{Param::required("search_terms"), Param::with_default("maximize", py::bool_(false))}},
       [](Call& call) -> py::object {
         const Terms terms = terms_of(call.arg(0));
         const bool maximize = bridge::truthy(call.arg(1));
         if (terms.failure) {
           log(Level::debug, "[pygetwindow] focus failed: " + bridge::py_str(terms.failure));
           return py::none();
         }
         return focus_answer(run_unlocked([&](const Services& s) { return desktop::focus(s, terms.utf8, maximize); }));
       }});
}

}  // namespace

void define_backends(py::module_& module) {
  define_desktop(module);
  define_listing(module, "powershell", {&powershell::list, &powershell::find, &powershell::focus});
  define_listing(module, "win32gui", {&win32::list, &win32::find, &win32::focus});
  define_listing(module, "applescript", {&applescript::list, &applescript::find, &applescript::focus});
}

}  // namespace corvane::paneward::binding
