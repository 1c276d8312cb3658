// The pieces every action of the binding shares: parameters read as the skill's
// Python body reads them, the module services looked up through the module, the
// answers and the log lines.

#include <cstdint>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "reelwright/python/binding.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/items.hpp"

namespace corvane::reelwright::binding {

// The fallback stands in for a missing key only. A key given as None comes back as None, as with
// dict.get.
py::object param(const py::dict& kwargs, const char* key, py::object fallback) {
  PyObject* value = PyDict_GetItemString(kwargs.ptr(), key);  // borrowed
  if (value == nullptr) return fallback;
  // Takes a reference of its own, so the value outlives a later change to the dict.
  return py::reinterpret_borrow<py::object>(value);
}

std::int64_t int_param(py::handle value) {
  // Sizes beyond the range are refused by the draft layer all the same.
  return bridge::index_clamped(bridge::py_cache().builtin_int(value));
}

std::vector<std::string> list_param(py::handle value, std::string_view separator, bool paths) {
  if (!PyUnicode_Check(value.ptr())) {
    // Worded like the interpreter's own error: a list given for `texts` reads "'list' object has
    // no attribute 'split'".
    throw py::attribute_error("'" + std::string(Py_TYPE(value.ptr())->tp_name) + "' object has no attribute 'split'");
  }
  return split_items(paths ? bridge::os_bytes(value) : bridge::utf8_of(value), separator);
}

std::string path_text_of(py::handle value, const char* what) {
  if (!PyUnicode_Check(value.ptr())) {
    throw draft::DraftError(std::string(what) + " must be a text, not " + Py_TYPE(value.ptr())->tp_name);
  }
  return bridge::os_bytes(value);
}

// The attribute is looked up at each call and not kept, so a replacement set on the module takes
// effect at once.
py::object package_check() { return Module::get().skill.module.attr("_ensure_pyjianyingdraft")(); }

py::object drafts_root_text() { return Module::get().skill.module.attr("_get_jianying_drafts_root")(); }

// Turns the core's answer into the host's result. A field the outcome leaves unset is passed as a
// null object, not as None, so "not given" stays distinct from a value.
py::object answer(const Outcome& outcome) {
  const py::object data = outcome.data ? bridge::from_json(*outcome.data) : py::object();
  const py::object message = outcome.message ? py::object(bridge::text(*outcome.message)) : py::object();
  const py::object output = outcome.output ? py::object(bridge::text(*outcome.output)) : py::object();
  const py::object error = outcome.error ? py::object(bridge::text(*outcome.error)) : py::object();
  const py::object files = outcome.files ? py::object(bridge::text_list(*outcome.files)) : py::object();
  return Module::get().skill.host.result(
      {.success = outcome.success, .message = message, .error = error, .data = data, .files = files, .output = output});
}

py::object fail(std::string_view error) { return Module::get().skill.host.fail(error); }

py::object fail(py::handle error) { return Module::get().skill.host.result({.success = false, .error = error}); }

void HostLog::info(const std::string& text) { Module::get().skill.logger.info(text); }
void HostLog::warning(const std::string& text) { Module::get().skill.logger.warning(text); }
void HostLog::error(const std::string& text) { Module::get().skill.logger.error(text); }

// Must run on the thread that may use the host's logger. The lines are kept afterwards, so a
// second call would log them all again.
void KeptLog::replay() const {
  HostLog host;
  for (const auto& [level, text] : lines_) {
    // The numbers are those KeptLog's methods store: 0 for info, 1 for warning, 2 for error.
    if (level == 0) {
      host.info(text);
    } else if (level == 1) {
      host.warning(text);
    } else {
      host.error(text);
    }
  }
}

WorkerPool& draft_steps() {
  // Made at the first call and shared by all later ones. The single thread is what keeps draft
  // steps in order; with more, two steps could touch one script together.
  static WorkerPool pool(1);
  return pool;
}

void log_error_with_traceback(std::string_view text, py::handle exception) {
  const bridge::Logger& logger = Module::get().skill.logger;
  if (!exception) {
    logger.error(text);
    return;
  }
  const py::object line = bridge::text(text);
  // The dict holds its own reference to the exception. If it cannot be built, the pending Python
  // error is cleared and the line is logged without a traceback.
  PyObject* keywords = Py_BuildValue("{s:O}", "exc_info", exception.ptr());
  if (keywords == nullptr) {
    PyErr_Clear();
    logger.error(text);
    return;
  }
  const py::object owned = py::reinterpret_steal<py::object>(keywords);
  PyObject* method = PyObject_GetAttrString(logger.object().ptr(), "error");
  if (method == nullptr) {
    // Reports and clears the pending error, so that it does not surface in unrelated Python code
    // later.
    PyErr_WriteUnraisable(logger.object().ptr());
    return;
  }
  const py::object owned_method = py::reinterpret_steal<py::object>(method);
  const py::tuple args = py::make_tuple(line);
  // Called through the C interface, where a raising log handler shows as a null result and not as
  // a C++ exception.
  PyObject* r = PyObject_Call(method, args.ptr(), keywords);
  // As every log line: a failing handler is reported, never raised into the caller.
  if (r == nullptr) PyErr_WriteUnraisable(logger.object().ptr());
  // Accepts the null of a failed call.
  Py_XDECREF(r);
}

}  // namespace corvane::reelwright::binding
