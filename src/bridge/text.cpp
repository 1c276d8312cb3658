#include "bridge/text.hpp"

namespace corvane::bridge {

py::str text(std::string_view utf8) {
  PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::string utf8_exact(py::handle text) {
  PyObject* v = text.ptr();
  if (!PyUnicode_Check(v)) {
    throw py::type_error(std::string("expected str, not ") + Py_TYPE(v)->tp_name);
  }
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(v, &size)) {
    return std::string(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();  // lone surrogates: kept as they are
  PyObject* bytes = PyUnicode_AsEncodedString(v, "utf-8", "surrogatepass");
  if (bytes == nullptr) throw py::error_already_set();
  std::string out(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return out;
}

py::str text_exact(std::string_view utf8) {
  PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass");
  if (s == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw py::error_already_set();
    PyErr_Clear();
    return text(utf8);  // not UTF-8 at all: the bad bytes become U+FFFD
  }
  return py::reinterpret_steal<py::str>(s);
}

py::list text_list(const std::vector<std::string>& utf8) {
  py::list out(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), text(utf8[i]).release().ptr());
  }
  return out;
}

py::str os_text(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::string os_bytes(py::handle text) {
  PyObject* b = PyUnicode_EncodeFSDefault(text.ptr());
  if (b == nullptr) throw py::error_already_set();
  py::object owned = py::reinterpret_steal<py::object>(b);
  return std::string(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
}

py::str str_of(py::handle value) {
  PyObject* s = PyObject_Str(value.ptr());
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::str join(std::initializer_list<py::handle> parts) {
  py::list items(parts.size());
  Py_ssize_t i = 0;
  for (py::handle part : parts) {
    PyObject* item = PyUnicode_Check(part.ptr()) ? Py_NewRef(part.ptr()) : PyObject_Str(part.ptr());
    if (item == nullptr) throw py::error_already_set();
    PyList_SET_ITEM(items.ptr(), i++, item);
  }
  static PyObject* const empty = PyUnicode_InternFromString("");
  PyObject* s = PyUnicode_Join(empty, items.ptr());
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

}  // namespace corvane::bridge
