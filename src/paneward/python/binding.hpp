#pragma once
// What the binding files of aiskills.paneward share: the module's state, the window
// back-ends' services over the interpreter, and the conversions of their records.

#include <optional>
#include <string>
#include <vector>

#include "bridge/module_state.hpp"
#include "bridge/logger.hpp"
#include "bridge/python.hpp"
#include "paneward/services.hpp"
#include "paneward/window.hpp"

namespace corvane::paneward::binding {

struct State {
  py::module_ module;
  bridge::Logger logger;  // "corvane.paneward" of the standard logging
};

using Module = bridge::ModuleState<State>;

// One text to the module's logger; a failing handler is reported as unraisable.
void log(Level level, std::string_view text);
void log(Level level, py::handle text);

// The services of one back-end call. The back-ends run with the GIL released; each
// service takes it for its Python part. An error that must reach the caller
// (KeyboardInterrupt and the like) is kept and raised again by `rethrow_kept()`.
class CallServices {
 public:
  CallServices();
  const Services& get() const { return services_; }
  void rethrow_kept();

 private:
  Services services_;
  std::shared_ptr<std::optional<py::error_already_set>> kept_;
};

// IS_WINDOWS and IS_MACOS as they are now (tests set them).
Platform platform();

// Search terms: the texts of a list. A term that is not a text makes `failure` the
// error of `term.lower()`, as the back-ends would meet it.
struct Terms {
  std::vector<std::string> utf8;
  py::object failure;  // null handle: none

  // Raises `failure` in the caller.
  [[noreturn]] void raise_failure() const;
};
Terms terms_of(py::handle search_terms);

// A `WindowInfo` map with its keys in order (absent fields left out).
py::dict record(const WindowInfo& window);
py::list records(const Windows& windows);

void define_front(py::module_& module);
void define_backends(py::module_& module);
void define_session(py::module_& module);

}  // namespace corvane::paneward::binding
