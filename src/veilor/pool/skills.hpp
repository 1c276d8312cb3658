#pragma once
// The skills' execute bodies. Each is a plain function that reads its keywords (a
// missing required one raises TypeError, as the declared signature would) and answers
// the coroutine that does the work; the catalogue wraps each in `guarded`.

#include <exception>

#include "bridge/coro.hpp"
#include "bridge/python.hpp"
#include "veilor/pool/pool.hpp"

namespace corvane::veilor::pool {

// Session skills.
bridge::Coro start_execute(py::object self, py::dict kwargs);
bridge::Coro navigate_execute(py::object self, py::dict kwargs);
bridge::Coro close_execute(py::object self, py::dict kwargs);

// Page action skills.
bridge::Coro click_execute(py::object self, py::dict kwargs);
bridge::Coro fill_execute(py::object self, py::dict kwargs);
bridge::Coro type_execute(py::object self, py::dict kwargs);
bridge::Coro press_key_execute(py::object self, py::dict kwargs);
bridge::Coro screenshot_execute(py::object self, py::dict kwargs);
bridge::Coro eval_execute(py::object self, py::dict kwargs);
bridge::Coro content_execute(py::object self, py::dict kwargs);
bridge::Coro cookies_execute(py::object self, py::dict kwargs);

// Wait and lock-status skills.
bridge::Coro wait_manual_execute(py::object self, py::dict kwargs);
bridge::Coro wait_execute(py::object self, py::dict kwargs);
bridge::Coro wait_status_execute(py::object self, py::dict kwargs);

// Site registry and browser profile skills.
bridge::Coro site_list_execute(py::object self, py::dict kwargs);
bridge::Coro site_show_execute(py::object self, py::dict kwargs);
bridge::Coro site_add_execute(py::object self, py::dict kwargs);
bridge::Coro site_remove_execute(py::object self, py::dict kwargs);
bridge::Coro site_init_execute(py::object self, py::dict kwargs);
bridge::Coro profile_list_execute(py::object self, py::dict kwargs);
bridge::Coro profile_create_execute(py::object self, py::dict kwargs);
bridge::Coro profile_delete_execute(py::object self, py::dict kwargs);

// What the host awaits: the skill's body, after it has given back any browser it took.
// The skills catch nothing of their own: the operations they call answer failures as
// failed SkillResults, and a Python error that still escapes (a missing required
// keyword, a store error) reaches the host as it is. Only a C++ error, which Python
// could not name, becomes a failed result here.
template <bridge::Coro (*Body)(py::object, py::dict)>
bridge::Coro guarded(py::object self, py::dict kwargs) {
  try {
    co_return co_await Body(std::move(self), std::move(kwargs));
  } catch (py::error_already_set&) {
    throw;
  } catch (const std::exception& e) {
    co_return result_from_cpp_error(e.what());
  }
}

}  // namespace corvane::veilor::pool
