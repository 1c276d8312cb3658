#include "bridge/convert.hpp"
#include "bridge/text.hpp"
#include "mindkeep/python/binding.hpp"

namespace corvane::mindkeep::binding {

py::object field(py::handle record, const char* name) {
  if (py::isinstance<py::dict>(record)) return record[name];
  return record.attr(name);
}

py::object field_or_none(py::handle record, const char* name) {
  if (py::isinstance<py::dict>(record)) return record.attr("get")(name);
  return py::getattr(record, name, py::none());
}

bool is_text(py::handle value) { return py::isinstance<py::str>(value); }

std::string text_form(py::handle value) {
  // Texts from outside may carry lone surrogates; they must not fail a record.
  return bridge::utf8_exact(bridge::str_of(value));
}

std::optional<std::string> text_unless_none(py::handle value) {
  if (value.is_none()) return std::nullopt;
  return text_form(value);
}

std::optional<py::object> memory_of(py::handle agent) {
  py::object memory = py::getattr(agent, "memory", py::none());
  if (memory.is_none() || !bridge::truthy(memory)) return std::nullopt;
  return memory;
}

py::list items_of(py::handle answer) {
  PyObject* items = PySequence_List(answer.ptr());
  if (items == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(items);
}

py::list records_of(const py::list& entries, std::initializer_list<const char*> names) {
  py::list out;
  for (py::handle entry : entries) {
    py::dict record;
    for (const char* name : names) record[name] = field(entry, name);
    out.append(record);
  }
  return out;
}

py::object head(py::handle value, Py_ssize_t stop) { return value[py::slice(std::nullopt, stop, std::nullopt)]; }

py::object tail(py::handle value, Py_ssize_t start) { return value[py::slice(start, std::nullopt, std::nullopt)]; }

}  // namespace corvane::mindkeep::binding
