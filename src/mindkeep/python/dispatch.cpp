// The agent's entry point: one request names one action in its metadata.

#include <optional>

#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "mindkeep/actions.hpp"
#include "mindkeep/python/binding.hpp"
#include "mindkeep/texts.hpp"

namespace corvane::mindkeep::binding {
namespace {

// The action a request names; names are compared as exact texts.
std::optional<ActionName> requested_action(py::handle name) {
  if (!is_text(name)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();  // lone surrogates: no action's name
    return std::nullopt;
  }
  return action_named(std::string_view(data, static_cast<std::size_t>(size)));
}

}  // namespace

bridge::Coro process(bridge::Call call) {
  py::object self = call.self;
  py::object context = call.args[0];
  // Read before the guarded part: a request that cannot be read is the caller's error.
  py::object action = context.attr("metadata").attr("get")(texts::kActionKey, "");
  py::object session_id = context.attr("session_id");

  std::optional<bridge::ErrorInfo> failure;
  try {
    if (const auto named = requested_action(action)) {
      co_await self.attr(bridge::text(named->method))(context, session_id);
    } else {
      state().logger.warning(texts::unknown_operation(text_form(action)));
    }
  } catch (const std::exception&) {
    failure = bridge::current_error();  // cancellation and exits pass on
  }
  if (failure) {
    state().logger.error(texts::processing_failed(failure->text));
    context.attr("working_memory")[texts::kMemoryErrorKey] = bridge::text(failure->text);
  }
  co_return context;
}

}  // namespace corvane::mindkeep::binding
