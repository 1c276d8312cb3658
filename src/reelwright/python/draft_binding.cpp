// aiskills.reelwright.draft: the draft layer as the skill's package check answers it
// and as the export script imports it. DraftFolder and ScriptFile hold the current
// draft of a skill object; JianyingController drives the Windows editor's export.

#include <utility>

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/numbers.hpp"
#include "bridge/records.hpp"
#include "bridge/text.hpp"
#include "reelwright/python/binding.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/export_controller.hpp"

namespace corvane::reelwright::binding {
namespace {

using bridge::Call;
using bridge::Param;
using bridge::Signature;

struct ControllerBox {
  std::unique_ptr<draft::ExportController> controller;
};

std::int64_t side_of(py::handle value) {
  if (!PyLong_Check(value.ptr())) {
    throw py::type_error("the canvas size must be whole numbers, not " + std::string(Py_TYPE(value.ptr())->tp_name));
  }
  // Beyond the range every size is refused by the layer anyway.
  return bridge::index_clamped(value);
}

template <class Enum, std::size_t N>
Enum choice_of(py::handle value, const std::pair<Enum, const char*> (&choices)[N], const char* what) {
  // An enumeration member or its text.
  const py::object text = py::hasattr(value, "value") ? py::getattr(value, "value")
                                                      : py::reinterpret_borrow<py::object>(value);
  if (PyUnicode_Check(text.ptr())) {
    const std::string label = bridge::utf8_of(text);
    for (const auto& [choice, name] : choices) {
      if (label == name) return choice;
    }
  }
  throw py::value_error(std::string("unknown ") + what + ": " + bridge::py_repr(value));
}

constexpr std::pair<draft::ExportResolution, const char*> kResolutions[] = {
    {draft::ExportResolution::RES_480P, "480P"},
    {draft::ExportResolution::RES_720P, "720P"},
    {draft::ExportResolution::RES_1080P, "1080P"},
    {draft::ExportResolution::RES_2K, "2K"},
    {draft::ExportResolution::RES_4K, "4K"}};
constexpr std::pair<draft::ExportFramerate, const char*> kFramerates[] = {{draft::ExportFramerate::FR_24, "24fps"},
                                                                          {draft::ExportFramerate::FR_25, "25fps"},
                                                                          {draft::ExportFramerate::FR_30, "30fps"},
                                                                          {draft::ExportFramerate::FR_50, "50fps"},
                                                                          {draft::ExportFramerate::FR_60, "60fps"}};

template <std::size_t N, class Enum>
py::object enum_of(const char* name, const std::pair<Enum, const char*> (&choices)[N]) {
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [choice, label] : choices) {
    const std::string text = label;
    std::string member;
    if constexpr (std::is_same_v<Enum, draft::ExportResolution>) {
      member = "RES_" + text;
    } else {
      member = "FR_" + text.substr(0, text.size() - 3);
    }
    members.emplace_back(member, text);
  }
  return bridge::make_str_enum(kDraftModule, name, members);
}

}  // namespace

py::object wrap(FolderHandle folder) { return py::cast(std::move(folder)); }
py::object wrap(ScriptHandle script) { return py::cast(std::move(script)); }

draft::Script& script_of(py::handle value) {
  if (!py::isinstance<draft::Script>(value)) {
    throw py::type_error("not a draft script: " + bridge::py_repr(value));
  }
  return py::cast<draft::Script&>(value);
}

py::module_ define_draft_namespace(py::module_& parent) {
  py::module_ ns =
      parent.def_submodule("draft", "The draft layer: draft folders, draft scripts and the editor's export controller");

  py::class_<draft::DraftFolder, FolderHandle> folder(ns, "DraftFolder",
                                                      "The editor's drafts folder: one sub-folder per draft");
  folder.def(py::init(
      [](py::handle root) { return std::make_shared<draft::DraftFolder>(path_text_of(root, "the drafts folder")); }));
  folder.attr("create_draft") =
      bridge::make_method({"create_draft", "DraftFolder.create_draft", Signature::of({"draft_name", "width", "height"}),
                           [](Call& call) {
                             auto& self = py::cast<draft::DraftFolder&>(call.self);
                             const std::string name = path_text_of(call.arg(0), "a draft name");
                             return wrap(std::make_shared<draft::Script>(
                                 self.create_draft(name, side_of(call.arg(1)), side_of(call.arg(2)))));
                           },
                           "Creates a new draft of that name and canvas size and answers its script"});
  folder.attr("load_template") = bridge::make_method(
      {"load_template", "DraftFolder.load_template", Signature::of({"draft_name"}),
       [](Call& call) {
         auto& self = py::cast<draft::DraftFolder&>(call.self);
         return wrap(std::make_shared<draft::Script>(self.load_template(path_text_of(call.arg(0), "a draft name"))));
       },
       "The script of the stored draft of that name"});

  py::class_<draft::Script, ScriptHandle> script(ns, "ScriptFile", "One draft, edited in memory until saved");
  script.attr("save") = bridge::make_method({"save", "ScriptFile.save", Signature::of({}),
                                             [](Call& call) {
                                               script_of(call.self).save();
                                               return py::none();
                                             },
                                             "Writes the draft into its folder"});

  py::object resolution = enum_of("ExportResolution", kResolutions);
  py::object framerate = enum_of("ExportFramerate", kFramerates);
  ns.attr("ExportResolution") = resolution;
  ns.attr("ExportFramerate") = framerate;

  py::class_<ControllerBox, std::shared_ptr<ControllerBox>> controller(
      ns, "JianyingController", "Has the running Jianying editor (Windows) export drafts");
  controller.def(
      py::init([] { return std::make_shared<ControllerBox>(ControllerBox{draft::open_export_controller()}); }));
  Signature export_signature;
  export_signature.params = {Param::required("draft_name"), Param::required("output_path"),
                             Param::with_default("resolution", resolution.attr("RES_1080P")),
                             Param::with_default("framerate", framerate.attr("FR_30"))};
  controller.attr("export_draft") =
      bridge::make_method({"export_draft", "JianyingController.export_draft", std::move(export_signature),
                           [](Call& call) {
                             auto& self = py::cast<ControllerBox&>(call.self);
                             draft::ExportRequest request;
                             request.draft_name = path_text_of(call.arg(0), "a draft name");
                             request.output_path = path_text_of(call.arg(1), "the output path");
                             request.resolution = choice_of(call.arg(2), kResolutions, "resolution");
                             request.framerate = choice_of(call.arg(3), kFramerates, "frame rate");
                             {
                               // The editor's export takes minutes; other threads of the host go on.
                               py::gil_scoped_release unlocked;
                               self.controller->export_draft(request);
                             }
                             return py::none();
                           },
                           "Exports the draft to a video file; returns when the editor has written it"});

  bridge::py_cache().sys.attr("modules")[kDraftModule] = ns;
  return ns;
}

}  // namespace corvane::reelwright::binding
