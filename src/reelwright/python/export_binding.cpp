// "export_video": the export script run in the desktop session (through the window
// helpers of aiskills.paneward) when the host runs as a Windows service, or its steps
// run here in the host process; the report decides.

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/text.hpp"
#include "bridge/errors.hpp"
#include "reelwright/python/binding.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/export_job.hpp"
#include "reelwright/platform_paths.hpp"

namespace corvane::reelwright::binding {
namespace {

struct DesktopServices {
  py::object is_session0;
  py::object run_in_interactive_session;
};

// from aiskills.paneward import _is_session0, _run_in_interactive_session
DesktopServices import_desktop_services() {
  const py::module_ paneward = py::module_::import("aiskills.paneward");
  DesktopServices services;
  for (auto [name, slot] : {std::pair{"_is_session0", &services.is_session0},
                            std::pair{"_run_in_interactive_session", &services.run_in_interactive_session}}) {
    if (!py::hasattr(paneward, name)) {
      throw py::import_error(std::string("cannot import name '") + name + "' from 'aiskills.paneward'");
    }
    *slot = paneward.attr(name);
  }
  return services;
}

// A text with lone surrogates kept, for a literal that reads back as the same text.
std::string literal_bytes(py::handle text) { return bridge::utf8_exact(text); }

// UTF-8 of a text for a message; what cannot be encoded is replaced.
std::string message_bytes(py::handle text) {
  PyObject* b = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "replace");
  if (b == nullptr) throw py::error_already_set();
  const py::object owned = py::reinterpret_steal<py::object>(b);
  return std::string(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
}

// The host's import path, for the script's interpreter to find the draft layer and the
// host's modules as the host does. The empty entry (the working folder) is left out:
// the script runs elsewhere.
std::vector<std::string> import_path() {
  std::vector<std::string> folders;
  for (py::handle entry : bridge::py_cache().sys.attr("path")) {
    if (PyUnicode_Check(entry.ptr()) && PyUnicode_GetLength(entry.ptr()) > 0) {
      folders.push_back(literal_bytes(entry));
    }
  }
  return folders;
}

// The script's steps in this process: the controller's export, and its report.
std::string export_here(py::handle name, py::handle path) {
  const py::module_ package = py::module_::import(kDraftModule);
  const py::object controller_class = package.attr("JianyingController");
  const py::object resolution = package.attr("ExportResolution").attr("RES_1080P");
  const py::object framerate = package.attr("ExportFramerate").attr("FR_30");
  return bridge::guard(
      [&]() -> std::string {
        controller_class().attr("export_draft")(name, path, py::arg("resolution") = resolution,
                                                py::arg("framerate") = framerate);
        return std::string(export_texts::kSuccessLine) + "\n";
      },
      [](const bridge::ErrorInfo& e) { return export_texts::kErrorPrefix + e.text + "\n"; });
}

}  // namespace

bridge::Coro export_video(py::object self, py::dict kwargs) {
  if (package_check().is_none()) co_return fail(kNotInstalled);
  py::object name = param(kwargs, "draft_name", py::str(""));
  if (!bridge::truthy(name)) name = param(kwargs, "title", py::str(""));
  if (!bridge::truthy(name)) co_return fail(export_texts::kNoDraftName);
  // The name also names the default video file: it must stay a plain name.
  std::optional<std::string> refusal;
  try {
    draft::check_draft_name(path_text_of(name, "a draft name"));
  } catch (const draft::DraftError& e) {
    refusal = e.what();
  }
  if (refusal) co_return fail(*refusal);

  py::object path = param(kwargs, "export_path", py::str(""));
  if (!bridge::truthy(path)) {
    path = bridge::os_text(default_export_path(this_platform(), real_surroundings(), bridge::os_bytes(name)));
  }
  if (!PyUnicode_Check(path.ptr())) co_return fail(*export_path_problem(bridge::py_str(path)));
  if (export_path_problem(bridge::os_bytes(path))) {
    co_return fail(bridge::join({py::str("Export path must be a file path in an existing folder: "), path}));
  }

  co_return bridge::guard(
      [&]() -> py::object {
        const DesktopServices desktop = import_desktop_services();
        const std::string script = export_script(literal_bytes(name), literal_bytes(path), import_path());
        py::object report;
        if (bridge::truthy(desktop.is_session0())) {
          Module::get().skill.logger.info(export_texts::kInSession);
          report = bridge::str_of(desktop.run_in_interactive_session(bridge::text(script), py::arg("timeout") = 300));
        } else {
          report = bridge::text(export_here(name, path));
        }
        const std::string said = message_bytes(report);
        if (export_succeeded(said)) {
          py::dict data;
          data["export_path"] = path;
          data["draft_name"] = name;
          py::list files;
          files.append(path);
          return Module::get().skill.host.result({.success = true,
                                                  .message = bridge::join({py::str("VideoalreadyExport: "), path}),
                                                  .data = data,
                                                  .files = files,
                                                  .output = bridge::join({py::str("ExportSuccess: "), path})});
        }
        return fail(export_failed(said, message_bytes(name)));
      },
      [](const bridge::ErrorInfo& e) { return fail(export_broke(e.text)); });
}

}  // namespace corvane::reelwright::binding
