#pragma once
// Python values reduced to what JSON can hold, for records that a store serialises:
// None, bools, ints, finite floats and texts stay; dicts become dicts with text keys,
// lists and tuples lists; anything else (objects, sets, dates, NaN, a container that
// holds itself or nests too deep) becomes its str() text. The value itself is not
// changed; the answer is a new tree of plain dict, list, str, int and float.

#include "bridge/python.hpp"

namespace corvane::mindkeep {

py::object json_values(py::handle value);

}  // namespace corvane::mindkeep
