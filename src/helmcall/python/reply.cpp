// The administration API's reply as the agent gets it: decoded JSON where the server
// says JSON, else the start of the body as text; errors with the server's reason.

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "helmcall/python/binding.hpp"

namespace corvane::helmcall::binding {
namespace {

constexpr std::size_t kRawChars = 2000;
constexpr std::size_t kStructuredOutputChars = 4000;
constexpr std::size_t kValueOutputChars = 2000;

using bridge::join;
using bridge::truthy;

py::object raw_map(py::handle text) {
  py::dict raw;
  raw["raw"] = bridge::text_prefix(text, kRawChars);
  return raw;
}

// The reason a failed reply gives: its "error" member when present (whatever it
// holds), else its "message"; "HTTP <status>" when that says nothing.
py::object reason(int status, py::handle reply) {
  py::object message = py::str("");
  if (py::isinstance<py::dict>(reply)) {
    py::dict map = py::reinterpret_borrow<py::dict>(reply);
    if (map.contains("error")) {
      message = map["error"];
    } else if (map.contains("message")) {
      message = map["message"];
    }
  }
  if (!truthy(message)) message = py::str("HTTP " + std::to_string(status));
  return message;
}

}  // namespace

py::object decode_reply(std::string_view content_type, std::string_view body) {
  py::str text = bridge::text(body);
  if (content_type.find("application/json") == std::string_view::npos) return raw_map(text);
  return bridge::guard([&] { return bridge::py_cache().json_loads(text); },
                       [&](const bridge::ErrorInfo&) { return raw_map(text); });
}

py::object answer_reply(int status, py::handle reply) {
  const State& s = state();
  if (status >= 400) {
    py::str status_text(std::to_string(status));
    return failure(join({py::str("API Error ("), status_text, py::str("): "), reason(status, reply)}), reply);
  }
  py::object output;
  if (py::isinstance<py::dict>(reply) || py::isinstance<py::list>(reply)) {
    py::object dumped = bridge::py_cache().json_dumps(reply, py::arg("indent") = 2, py::arg("ensure_ascii") = false);
    output = bridge::text_prefix(dumped, kStructuredOutputChars);
  } else {
    output = bridge::text_prefix(bridge::str_of(reply), kValueOutputChars);
  }
  return s.host.result({.success = true, .data = reply, .output = output});
}

py::object failure(py::handle error, py::handle data) {
  return state().host.result({.success = false, .error = error, .data = data});
}

py::object failure(std::string_view error) { return failure(bridge::text(error)); }

}  // namespace corvane::helmcall::binding
