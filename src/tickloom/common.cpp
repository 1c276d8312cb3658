// Module state, datetime conversions and text helpers of core.tickloom. The datetime
// C interface is reached from this file only (it keeps a per-file pointer).

#include "bridge/errors.hpp"
#include "tickloom/binding.hpp"

#include <datetime.h>  // after Python.h, which it needs

#include "bridge/convert.hpp"

namespace corvane::tickloom {
namespace {

void ensure_datetime_api() {
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  }
}

LocalDateTime wall_fields(PyObject* v) {
  auto t = LocalDateTime::from_fields(
      PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v),
      PyDateTime_DATE_GET_HOUR(v), PyDateTime_DATE_GET_MINUTE(v), PyDateTime_DATE_GET_SECOND(v),
      PyDateTime_DATE_GET_MICROSECOND(v));
  return t ? *t : LocalDateTime();  // a datetime object always holds valid fields
}

}  // namespace

State& state() {
  static State* s = new State;
  return *s;
}

LocalDateTime now() {
  State& s = state();
  if (!s.clock_override) return s.system_clock.now();
  return local_of_datetime(s.clock_override());
}

bool is_datetime(py::handle value) {
  ensure_datetime_api();
  return PyDateTime_Check(value.ptr());
}

py::object to_datetime(const LocalDateTime& t, py::handle tzinfo) {
  ensure_datetime_api();
  PyObject* tz = tzinfo ? tzinfo.ptr() : Py_None;
  PyObject* dt = PyDateTimeAPI->DateTime_FromDateAndTime(
      t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second(), t.microsecond(), tz,
      PyDateTimeAPI->DateTimeType);
  if (dt == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(dt);
}

LocalDateTime wall_of_datetime(py::handle value) {
  ensure_datetime_api();
  PyObject* v = value.ptr();
  if (!PyDateTime_Check(v)) {
    throw py::type_error(std::string("expected a datetime, not ") + Py_TYPE(v)->tp_name);
  }
  // The stored fields themselves: a subclass's properties cannot push them out of range.
  return wall_fields(v);
}

LocalDateTime local_of_datetime(py::handle value) {
  const LocalDateTime wall = wall_of_datetime(value);
  py::object offset = py::reinterpret_borrow<py::object>(value).attr("utcoffset")();
  if (offset.is_none()) return wall;
  if (!PyDelta_Check(offset.ptr())) throw py::type_error("utcoffset() must return a timedelta");
  const std::int64_t micros =
      (static_cast<std::int64_t>(PyDateTime_DELTA_GET_DAYS(offset.ptr())) * 86400 +
       PyDateTime_DELTA_GET_SECONDS(offset.ptr())) *
          LocalDateTime::kMicrosPerSecond +
      PyDateTime_DELTA_GET_MICROSECONDS(offset.ptr());
  auto local = calendar::to_local(state().system_clock, wall, micros);
  if (!local) throw py::value_error("date value out of range");
  return *local;
}

std::string shown(py::handle value) {
  PyObject* s = PyObject_Str(value.ptr());
  if (s == nullptr) throw py::error_already_set();
  return utf8_text(py::reinterpret_steal<py::object>(s));
}

std::string shown(const py::error_already_set& error) {
  try {
    return shown(error.value());
  } catch (const std::exception&) {
    bridge::current_error();
    return "<unprintable error>";
  }
}

py::object get_field(py::handle mapping, py::handle key, py::handle fallback) {
  PyObject* m = mapping.ptr();
  if (PyDict_Check(m)) {
    PyObject* v = PyDict_GetItemWithError(m, key.ptr());
    if (v != nullptr) return py::reinterpret_borrow<py::object>(v);
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(fallback);
  }
  return py::reinterpret_borrow<py::object>(mapping).attr("get")(key, fallback);
}

py::str workflow_key(py::handle agent_path, py::handle workflow_id) {
  if (PyUnicode_CheckExact(agent_path.ptr()) && PyUnicode_CheckExact(workflow_id.ptr())) {
    // The usual case, made on every examined record: two joins instead of a format.
    static PyObject* colon = PyUnicode_InternFromString(":");
    if (colon == nullptr) throw py::error_already_set();
    auto head = py::reinterpret_steal<py::object>(PyUnicode_Concat(agent_path.ptr(), colon));
    if (!head) throw py::error_already_set();
    PyObject* k = PyUnicode_Concat(head.ptr(), workflow_id.ptr());
    if (k == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(k);
  }
  PyObject* k = PyUnicode_FromFormat("%S:%S", agent_path.ptr(), workflow_id.ptr());
  if (k == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(k);
}


}  // namespace corvane::tickloom
