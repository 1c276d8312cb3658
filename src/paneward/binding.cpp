#include "paneward/binding.hpp"

#include <thread>

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "common/duration.hpp"

namespace corvane::paneward::binding {
namespace {

const char* level_name(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
  }
  return "debug";
}

// UTF-8 with the lone surrogates a Python text may hold, and back.
py::str decode_utf8(const std::string& bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                     "surrogatepass");
  if (s == nullptr) {
    PyErr_Clear();
    return bridge::text(bytes);
  }
  return py::reinterpret_steal<py::str>(s);
}

std::string encode_utf8(py::handle text) {
  PyObject* b = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass");
  if (b == nullptr) throw py::error_already_set();
  py::object owned = py::reinterpret_steal<py::object>(b);
  return std::string(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
}

}  // namespace

void log(Level level, py::handle text) {
  const py::object& logger = Module::get().logger;
  PyObject* r = PyObject_CallMethod(logger.ptr(), level_name(level), "O", text.ptr());
  if (r == nullptr) PyErr_WriteUnraisable(logger.ptr());
  Py_XDECREF(r);
}

void log(Level level, std::string_view text) {
  PyObject* msg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (msg == nullptr) {
    PyErr_Clear();
    return;
  }
  log(level, py::reinterpret_steal<py::object>(msg));
}

CallServices::CallServices() : kept_(std::make_shared<std::optional<py::error_already_set>>()) {
  auto kept = kept_;
  // Runs a Python step from a back-end (which runs without the GIL). An ordinary error
  // becomes a C++ error with the interpreter's text; any other is kept for the caller.
  auto in_python = [kept](auto&& step) {
    bridge::AcquireGil gil;
    try {
      return step();
    } catch (py::error_already_set& e) {
      if (!bridge::is_ordinary(e)) {
        *kept = e;
        throw std::runtime_error("interrupted");
      }
      throw std::runtime_error(bridge::py_str(e.value()));
    }
  };
  services_.log = [](Level level, const std::string& text) {
    bridge::AcquireGil gil;
    log(level, text);
  };
  services_.lower = [in_python](const std::string& text) {
    return in_python([&] { return encode_utf8(decode_utf8(text).attr("lower")()); });
  };
  services_.decode = [in_python](const std::string& bytes) {
    return in_python([&] {
      const py::object encoding = Module::get().preferred_encoding(false);
      const std::string name = bridge::utf8_of(encoding);
      PyObject* s = PyUnicode_Decode(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                     name.c_str(), "strict");
      if (s == nullptr) throw py::error_already_set();
      return encode_utf8(py::reinterpret_steal<py::object>(s));
    });
  };
  services_.sleep = [](double seconds) { std::this_thread::sleep_for(clamp_seconds(seconds)); };
}

void CallServices::rethrow_kept() {
  if (kept_->has_value()) {
    py::error_already_set error = std::move(**kept_);
    kept_->reset();
    throw error;
  }
}

Platform platform() {
  const py::module_& m = Module::get().module;
  return {bridge::truthy(m.attr("IS_WINDOWS")), bridge::truthy(m.attr("IS_MACOS"))};
}

Terms terms_of(py::handle search_terms) {
  Terms out;
  for (py::handle term : search_terms) {
    if (PyUnicode_Check(term.ptr())) {
      out.utf8.push_back(encode_utf8(term));
      continue;
    }
    try {
      term.attr("lower")();
      out.utf8.push_back(bridge::py_str(term));  // something text-like: its str()
    } catch (py::error_already_set& e) {
      if (!bridge::is_ordinary(e)) throw;
      out.failure = e.value();
      return out;
    }
  }
  return out;
}

void Terms::raise_failure() const {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(failure.ptr())), failure.ptr());
  throw py::error_already_set();
}

py::dict record(const WindowInfo& window) {
  py::dict out;
  out["title"] = bridge::text(window.title);
  out["left"] = py::int_(window.left);
  out["top"] = py::int_(window.top);
  out["width"] = py::int_(window.width);
  out["height"] = py::int_(window.height);
  if (window.visible) out["visible"] = py::bool_(*window.visible);
  if (window.active) out["active"] = py::bool_(*window.active);
  out["source"] = bridge::text(window.source);
  if (window.process_name) out["process_name"] = bridge::text(*window.process_name);
  return out;
}

py::list records(const Windows& windows) {
  py::list out;
  for (const auto& w : windows) out.append(record(w));
  return out;
}

}  // namespace corvane::paneward::binding
