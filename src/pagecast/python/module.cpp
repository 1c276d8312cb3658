// aiskills.pagecast: "pdf-create" (content blocks or Markdown, palettes, cover page,
// Chinese fonts) and "pdf-read". This file holds the module's load and its tables;
// each skill is declared beside its body, in create_skill.cpp and read_skill.cpp.

#include "bridge/callable.hpp"
#include "bridge/logger.hpp"
#include "pagecast/python/binding.hpp"
#include "pagecast/palettes.hpp"

namespace corvane::pagecast::binding {

std::optional<std::string> text_of(py::handle value) {
  if (!PyUnicode_Check(value.ptr())) return std::nullopt;
  return bridge::utf8_of(value);
}

std::string no_attribute(py::handle value, const char* method) {
  return std::string("'") + Py_TYPE(value.ptr())->tp_name + "' object has no attribute '" + method + "'";
}

}  // namespace corvane::pagecast::binding

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::pagecast::binding;

py::dict palettes_table() {
  py::dict table;
  for (const auto& p : corvane::pagecast::palettes()) {
    py::dict roles;
    roles["primary"] = p.primary;
    roles["secondary"] = p.secondary;
    roles["accent"] = p.accent;
    roles["text"] = p.text;
    roles["muted"] = p.muted;
    table[p.name] = roles;
  }
  return table;
}

}  // namespace

PYBIND11_MODULE(pagecast, m) {
  m.doc() = "PDF skills: create styled PDF documents from content blocks or Markdown, read PDF text";
  // The host's modules are needed unguarded: without them the module does not load.
  bridge::HostSkillTypes host = bridge::HostSkillTypes::import();
  m.attr("get_agent_userfiles_dir") = py::module_::import("aiskills.agent_workspace").attr("get_agent_userfiles_dir");
  auto& state = bridge::ModuleState<binding::State>::create(
      bridge::SkillModule{m, bridge::Logger::get("corvane.pagecast"), std::move(host)});
  m.attr("logger") = state.logger.object();
  m.attr("PALETTES") = palettes_table();
  m.attr("_markdown_to_blocks") = bridge::make_function({
      "_markdown_to_blocks",
      "_markdown_to_blocks",
      bridge::Signature::of({"text"}),
      [](bridge::Call& call) { return binding::markdown_to_blocks(call.arg(0)); },
      "Markdown or plain text as a list of content blocks",
  });

  binding::install_create(m);
  binding::install_read(m);
}
