#include "bridge/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/errors.hpp"

namespace corvane::bridge {

double float_of(py::handle value) {
  if (PyFloat_CheckExact(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
  py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(value.ptr()));
  if (!f) throw py::error_already_set();
  return PyFloat_AS_DOUBLE(f.ptr());
}

double real_of(py::handle value) {
  const double d = PyFloat_AsDouble(value.ptr());
  if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return d;
}

double real_or(py::handle value, double fallback) { return value.is_none() ? fallback : real_of(value); }

double number_or(py::handle value, double fallback) {
  if (value.is_none() || PyUnicode_Check(value.ptr())) return fallback;
  double d = fallback;
  try {
    d = float_of(value);  // what is left of float(): numbers and __float__
  } catch (const std::exception&) {
    current_error();  // an ordinary error means "no number"; an interrupt passes
    return fallback;
  }
  if (std::isnan(d)) return fallback;
  return std::clamp(d, -1e15, 1e15);
}

std::int64_t index_of(py::handle value) {
  if (PyLong_CheckExact(value.ptr())) {
    const long long n = PyLong_AsLongLong(value.ptr());
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    return n;
  }
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  const long long n = PyLong_AsLongLong(index.ptr());
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  return n;
}

std::optional<std::int64_t> index_within(py::handle value, std::int64_t low, std::int64_t high) {
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || n < low || n > high) return std::nullopt;
  return n;
}

std::int64_t index_clamped(py::handle value) {
  const py::int_ index = index_object(value);
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0) {
    return overflow > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return n;
}

py::int_ index_object(py::handle value) {
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(index.release());
}

double whole_as_real(py::handle whole) {
  const double d = PyLong_AsDouble(whole.ptr());
  if (d == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    PyErr_Clear();
    return compare(whole, Compare::less, py::int_(0)) ? -std::numeric_limits<double>::infinity()
                                                      : std::numeric_limits<double>::infinity();
  }
  return d;
}

bool compare(py::handle a, Compare op, py::handle b) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), static_cast<int>(op));
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

}  // namespace corvane::bridge
