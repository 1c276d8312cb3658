#include "paneward/python/binding.hpp"

#include <thread>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "common/duration.hpp"

namespace corvane::paneward::binding {
template <class Text>
void log_text(Level level, Text text) {
  const bridge::Logger& logger = Module::get().logger;
  switch (level) {
    case Level::debug: logger.debug(text); break;
    case Level::info: logger.info(text); break;
    case Level::warning: logger.warning(text); break;
    case Level::error: logger.error(text); break;
  }
}

void log(Level level, py::handle text) { log_text(level, text); }
void log(Level level, std::string_view text) { log_text(level, text); }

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
    return in_python([&] { return bridge::utf8_exact(bridge::text_exact(text).attr("lower")()); });
  };
  services_.decode = [in_python](const std::string& bytes) {
    return in_python([&] {
      const py::object encoding = bridge::py_cache().preferred_encoding()(false);
      const std::string name = bridge::utf8_of(encoding);
      PyObject* s = PyUnicode_Decode(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), name.c_str(), "strict");
      if (s == nullptr) throw py::error_already_set();
      return bridge::utf8_exact(py::reinterpret_steal<py::object>(s));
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
    if (py::isinstance<py::str>(term)) {
      out.utf8.push_back(bridge::utf8_exact(term));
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
