// "pdf-read": the host's values checked as the interpreter would use them on the loop,
// then the file read off the loop.

#include "bridge/numbers.hpp"
#include "bridge/off_loop.hpp"
#include "bridge/skill.hpp"
#include "pagecast/python/binding.hpp"
#include "pagecast/read.hpp"

namespace corvane::pagecast::binding {
namespace {

// A page number or limit as a whole number (held at the ends of 64 bits), or the
// TypeError the interpreter raises where it first uses such a value.
struct Whole {
  std::int64_t value = 0;
  std::optional<std::string> error;
};

Whole whole_number(py::handle value, const std::string& misuse) {
  if (PyFloat_Check(value.ptr())) return {0, "'float' object cannot be interpreted as an integer"};
  if (!PyIndex_Check(value.ptr())) return {0, misuse};
  return {bridge::index_clamped(value), std::nullopt};
}

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// The request, or the failure that ends the call before any reading.
py::object prepare(py::dict kwargs, std::optional<ReadRequest>& out) {
  py::handle path = kwargs["path"];
  py::object fs_path = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!fs_path) {
    PyErr_Clear();
    return state().host.fail("PDF Read failed: expected str, bytes or os.PathLike object, not " + type_name(path));
  }
  ReadRequest request;
  request.path = PyBytes_Check(fs_path.ptr()) ? std::string(PyBytes_AS_STRING(fs_path.ptr()),
                                                            static_cast<std::size_t>(PyBytes_GET_SIZE(fs_path.ptr())))
                                              : bridge::os_bytes(fs_path);
  py::handle start = kwargs["page_start"], end = kwargs["page_end"], limit = kwargs["max_chars"];
  const Whole s = whole_number(start, "unsupported operand type(s) for -: '" + type_name(start) + "' and 'int'");
  const Whole e = whole_number(end, "'>' not supported between instances of '" + type_name(end) + "' and 'int'");
  const Whole m = whole_number(limit, "'>' not supported between instances of 'int' and '" + type_name(limit) + "'");
  request.page_start = s.value;
  request.page_end = e.value;
  request.max_chars = m.value;
  request.bad_range = s.error ? s.error : e.error;
  request.bad_limit = m.error;

  out = std::move(request);
  return py::none();
}

py::object answer(const ReadResult& r, py::handle path) {
  if (r.error) {
    // The missing file is named as the caller wrote it.
    if (r.error->starts_with("File does not exist: ")) {
      return state().host.fail(std::string(bridge::join({py::str("File does not exist: "), path})));
    }
    return state().host.fail(*r.error);
  }
  py::dict data;
  data["path"] = bridge::os_text(r.path);
  data["total_pages"] = py::int_(r.total_pages);
  data["pages_read"] = py::int_(r.pages_read);
  py::str message = bridge::text(r.message);
  py::str output = bridge::text(r.output);
  return state().host.result({.success = true, .message = message, .data = data, .output = output});
}

}  // namespace

bridge::Coro read_pdf(py::object self, py::dict kwargs) {
  const auto failed = [](const bridge::ErrorInfo& e) { return state().host.fail("PDF Read failed: " + e.text); };
  std::optional<ReadRequest> request;
  py::object early = bridge::guard([&] { return prepare(kwargs, request); }, failed);
  if (!request) co_return early;
  auto step = bridge::off_loop([request = std::move(*request)] { return pagecast::read_pdf(request); });
  const ReadResult r = co_await step;
  co_return bridge::guard([&] { return answer(r, kwargs["path"]); }, failed);
}

void install_read(py::module_& m) {
  namespace param = bridge::param;
  bridge::define_skill(m, {.class_name = "PDFReadSkill",
                           .doc = "Read PDF File content\xEF\xBC\x8C"
                                  "ExtractText",
                           .name = "pdf-read",
                           .description = "Read PDF File\xEF\xBC\x8C"
                                          "Extract text content\xE3\x80\x82"
                                          "SupportsExtractSpecifypage numberRange\xE3\x80\x82",
                           .category = "pdf",
                           .params = {param::text("path", "PDF File path").execute_default(""),
                                      param::integer("page_start", "Start page (from1Start)").optional(1),
                                      param::integer("page_end", "Endpage (0=All)").optional(0),
                                      param::integer("max_chars", "Maximum characters").optional(50000)},
                           .execute = &read_pdf});
}

}  // namespace corvane::pagecast::binding
