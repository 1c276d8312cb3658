#include "bridge/convert.hpp"

#include <cmath>

#include "bridge/text.hpp"

namespace corvane::bridge {
namespace {

constexpr int max_depth = 512;

std::string text_of(py::handle text, const ToJsonOptions& options) {
  return options.keep_surrogates ? utf8_exact(text) : utf8_of(text);
}

std::string key_text(py::handle key, const ToJsonOptions& options) {
  PyObject* k = key.ptr();
  if (PyUnicode_Check(k)) return text_of(key, options);
  if (options.keys_as_str) return py_str(key);
  if (k == Py_True) return "true";
  if (k == Py_False) return "false";
  if (k == Py_None) return "null";
  if (PyLong_Check(k)) return py_str(py::reinterpret_steal<py::object>(PyNumber_Index(k)));
  if (PyFloat_Check(k)) {
    const double d = PyFloat_AS_DOUBLE(k);
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    return json_text::float_repr(d);
  }
  throw py::type_error("keys must be str, int, float, bool or None, not " + std::string(Py_TYPE(k)->tp_name));
}

Json convert(py::handle value, int depth, const ToJsonOptions& options) {
  if (depth > max_depth) throw py::value_error("value nested too deeply for JSON");
  PyObject* v = value.ptr();
  if (v == Py_None) return nullptr;
  if (v == Py_True) return true;
  if (v == Py_False) return false;
  if (PyUnicode_Check(v)) return text_of(value, options);
  if (PyLong_Check(v)) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow == 0) {
      if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
      return static_cast<std::int64_t>(n);
    }
    if (options.big_integer != nullptr) return options.big_integer(py_str(value));  // every digit kept
    if (overflow > 0) {
      const unsigned long long u = PyLong_AsUnsignedLongLong(v);
      if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        return static_cast<std::uint64_t>(u);
      }
      PyErr_Clear();
    }
    throw py::value_error("integer out of the 64-bit range: " + py_repr(value));
  }
  if (PyFloat_Check(v)) return PyFloat_AS_DOUBLE(v);
  if (PyDict_Check(v)) {
    Json obj = Json::object();
    PyObject *k, *item;
    Py_ssize_t pos = 0;
    while (PyDict_Next(v, &pos, &k, &item)) {
      obj[key_text(k, options)] = convert(item, depth + 1, options);
    }
    return obj;
  }
  if (PyList_Check(v) || PyTuple_Check(v)) {
    Json arr = Json::array();
    py::sequence seq = py::reinterpret_borrow<py::sequence>(value);
    for (py::handle item : seq) arr.push_back(convert(item, depth + 1, options));
    return arr;
  }
  throw py::type_error("Object of type " + std::string(Py_TYPE(v)->tp_name) + " is not JSON serializable");
}

}  // namespace

Json to_json(py::handle value) { return convert(value, 0, ToJsonOptions{}); }

Json to_json(py::handle value, const ToJsonOptions& options) { return convert(value, 0, options); }

py::object from_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return py::none();
    case Json::value_t::boolean: return py::bool_(value.get<bool>());
    case Json::value_t::number_integer: return py::int_(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return py::int_(value.get<std::uint64_t>());
    case Json::value_t::number_float: return py::float_(value.get<double>());
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      PyObject* str = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
      if (str == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(str);
    }
    case Json::value_t::array: {
      py::list out;
      for (const auto& item : value) out.append(from_json(item));
      return out;
    }
    case Json::value_t::object: {
      py::dict out;
      for (const auto& [key, item] : value.items()) {
        PyObject* k = PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "replace");
        if (k == nullptr) throw py::error_already_set();
        out[py::reinterpret_steal<py::object>(k)] = from_json(item);
      }
      return out;
    }
    default: return py::none();
  }
}

std::string dumps_indent2(py::handle value) { return json_text::dumps(to_json(value), {2, false}); }

std::string py_str(py::handle value) {
  PyObject* s = PyObject_Str(value.ptr());
  if (s == nullptr) throw py::error_already_set();
  return utf8_of(py::reinterpret_steal<py::object>(s));
}

std::string py_repr(py::handle value) {
  PyObject* s = PyObject_Repr(value.ptr());
  if (s == nullptr) throw py::error_already_set();
  return utf8_of(py::reinterpret_steal<py::object>(s));
}

bool truthy(py::handle value) {
  const int r = PyObject_IsTrue(value.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

std::string utf8_of(py::handle text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) throw py::error_already_set();
  return std::string(data, static_cast<std::size_t>(size));
}

std::size_t text_length(py::handle text) {
  const Py_ssize_t n = PyUnicode_GetLength(text.ptr());
  if (n < 0) throw py::error_already_set();
  return static_cast<std::size_t>(n);
}

py::str text_prefix(py::handle text, std::size_t count) {
  const Py_ssize_t n = PyUnicode_GetLength(text.ptr());
  if (n < 0) throw py::error_already_set();
  const Py_ssize_t end = std::min<Py_ssize_t>(n, static_cast<Py_ssize_t>(count));
  PyObject* s = PyUnicode_Substring(text.ptr(), 0, end);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

}  // namespace corvane::bridge
