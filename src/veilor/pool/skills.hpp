#pragma once
// The skills' execute bodies. Each is a plain function that reads its parameters (the
// declared signature has bound them, defaults filled in) and answers the coroutine
// that does the work; the catalogue wraps each in `guarded`.

#include <exception>

#include "bridge/coro.hpp"
#include "bridge/python.hpp"
#include "veilor/pool/pool.hpp"

namespace corvane::veilor::pool {

// Session skills.
bridge::Coro start_execute(py::object self, py::dict args);
bridge::Coro navigate_execute(py::object self, py::dict args);
bridge::Coro close_execute(py::object self, py::dict args);

// Page action skills.
bridge::Coro click_execute(py::object self, py::dict args);
bridge::Coro fill_execute(py::object self, py::dict args);
bridge::Coro type_execute(py::object self, py::dict args);
bridge::Coro press_key_execute(py::object self, py::dict args);
bridge::Coro screenshot_execute(py::object self, py::dict args);
bridge::Coro eval_execute(py::object self, py::dict args);
bridge::Coro content_execute(py::object self, py::dict args);
bridge::Coro cookies_execute(py::object self, py::dict args);

// Wait and lock-status skills.
bridge::Coro wait_manual_execute(py::object self, py::dict args);
bridge::Coro wait_execute(py::object self, py::dict args);
bridge::Coro wait_status_execute(py::object self, py::dict args);

// Site registry and browser profile skills.
bridge::Coro site_list_execute(py::object self, py::dict args);
bridge::Coro site_show_execute(py::object self, py::dict args);
bridge::Coro site_add_execute(py::object self, py::dict args);
bridge::Coro site_remove_execute(py::object self, py::dict args);
bridge::Coro site_init_execute(py::object self, py::dict args);
bridge::Coro profile_list_execute(py::object self, py::dict args);
bridge::Coro profile_create_execute(py::object self, py::dict args);
bridge::Coro profile_delete_execute(py::object self, py::dict args);

// What the host awaits: the skill's body, after it has given back any browser it took.
// The skills catch nothing of their own: the operations they call answer failures as
// failed SkillResults, and a Python error that still escapes (a wrongly typed
// argument, a store error) reaches the host as it is. Only a C++ error, which Python
// could not name, becomes a failed result here: nothing of the core's own reaches
// the host.
template <bridge::Coro (*Body)(py::object, py::dict)>
bridge::Coro guarded(py::object self, py::dict args) {
  try {
    co_return co_await Body(std::move(self), std::move(args));
  } catch (py::error_already_set&) {
    throw;
  } catch (const std::exception& e) {
    co_return host().fail(e.what());
  }
}

}  // namespace corvane::veilor::pool
