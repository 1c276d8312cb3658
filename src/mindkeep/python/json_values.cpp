#include "mindkeep/python/json_values.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/cache.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"

namespace corvane::mindkeep {
namespace {

// Deeper than any record means to be, and far from the C++ stack's limit.
constexpr std::size_t kMaxDepth = 100;

py::object owned(PyObject* result) {
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

py::object plain_text(py::handle text) {
  if (PyUnicode_CheckExact(text.ptr())) return py::reinterpret_borrow<py::object>(text);
  return owned(PyUnicode_FromObject(text.ptr()));  // a str subclass's own characters
}

class Reducer {
 public:
  py::object reduce(py::handle value) {
    PyObject* v = value.ptr();
    if (v == Py_None || py::isinstance<py::bool_>(value)) return py::reinterpret_borrow<py::object>(value);
    if (py::isinstance<py::str>(value)) return plain_text(value);
    if (py::isinstance<py::int_>(value)) {
      return PyLong_CheckExact(v) ? py::reinterpret_borrow<py::object>(value) : bridge::py_cache().builtin_int(value);
    }
    if (py::isinstance<py::float_>(value)) {
      const double d = bridge::real_of(value);
      if (!std::isfinite(d)) return bridge::str_of(value);
      return PyFloat_CheckExact(v) ? py::reinterpret_borrow<py::object>(value) : py::float_(d);
    }
    const bool is_dict = py::isinstance<py::dict>(value);
    const bool is_sequence = py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value);
    if (!is_dict && !is_sequence) return bridge::str_of(value);
    if (path_.size() >= kMaxDepth || std::find(path_.begin(), path_.end(), v) != path_.end()) {
      return bridge::str_of(value);
    }
    path_.push_back(v);
    py::object out = is_dict ? reduce_dict(value) : reduce_sequence(value);
    path_.pop_back();
    return out;
  }

 private:
  // Snapshots first: str() of a member may run code that changes the container.
  py::object reduce_dict(py::handle dict) {
    py::list items = py::reinterpret_borrow<py::list>(owned(PyDict_Items(dict.ptr())));
    py::dict out;
    for (py::handle item : items) {
      py::handle key = PyTuple_GET_ITEM(item.ptr(), 0);
      py::object text_key = py::isinstance<py::str>(key) ? plain_text(key) : bridge::str_of(key);
      out[text_key] = reduce(PyTuple_GET_ITEM(item.ptr(), 1));
    }
    return out;
  }

  py::object reduce_sequence(py::handle sequence) {
    py::list items = py::reinterpret_borrow<py::list>(owned(PySequence_List(sequence.ptr())));
    py::list out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), reduce(items[i]).release().ptr());
    }
    return out;
  }

  std::vector<PyObject*> path_;  // the containers being reduced, outermost first
};

}  // namespace

py::object json_values(py::handle value) { return Reducer().reduce(value); }

}  // namespace corvane::mindkeep
