#pragma once
// Python numbers read into C++ the way the interpreter reads them, with its own error
// texts: `float(x)`, `operator.index(x)`, comparisons. A failed conversion raises the
// interpreter's error (error_already_set); nothing is left pending.

#include <cstdint>
#include <optional>

#include "bridge/python.hpp"

namespace corvane::bridge {

// float(value) as a C double: numbers, anything with __float__ or __index__, and texts
// of numbers, with float()'s own errors.
double float_of(py::handle value);
// A real number as math's functions read one: no texts ("must be real number, not str").
double real_of(py::handle value);
// None reads as `fallback`, everything else as real_of.
double real_or(py::handle value, double fallback);
// A number where one is hoped for but not required: None, a text, anything that is no
// number and NaN read as `fallback`; the rest is kept within +-1e15.
double number_or(py::handle value, double fallback);

// operator.index(value) as a 64-bit integer: TypeError "'str' object cannot be
// interpreted as an integer"; OverflowError past 64 bits.
std::int64_t index_of(py::handle value);
// operator.index(value) within [low, high]; nullopt when it is outside (however far).
std::optional<std::int64_t> index_within(py::handle value, std::int64_t low, std::int64_t high);
// operator.index(value) held at the ends of the 64-bit range when it lies beyond them.
std::int64_t index_clamped(py::handle value);
// operator.index(value) as a plain int (never a subclass), of any size.
py::int_ index_object(py::handle value);
// An int (or bool) as int.__float__ reads it, except that one too large for a double
// reads as the infinity of its sign instead of raising OverflowError.
double whole_as_real(py::handle whole);

// a < b, a <= b, ... as the interpreter compares them (TypeError for unorderable types).
enum class Compare {
  less = Py_LT,
  less_equal = Py_LE,
  equal = Py_EQ,
  not_equal = Py_NE,
  greater = Py_GT,
  greater_equal = Py_GE
};
bool compare(py::handle a, Compare op, py::handle b);

}  // namespace corvane::bridge
