// Naive local times as the host's datetime objects, and the host clock. The
// datetime C interface is reached from this file only (it keeps a per-file pointer).

#include <datetime.h>  // after Python.h, which it needs

#include "calendar/python/host_calendar.hpp"

namespace corvane::calendar::host {
namespace {

void ensure_datetime_api() {
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  }
}

LocalDateTime wall_fields(PyObject* v) {
  auto t = LocalDateTime::from_fields(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v),
                                      PyDateTime_DATE_GET_HOUR(v), PyDateTime_DATE_GET_MINUTE(v),
                                      PyDateTime_DATE_GET_SECOND(v), PyDateTime_DATE_GET_MICROSECOND(v));
  return t ? *t : LocalDateTime();  // a datetime object always holds valid fields
}

}  // namespace

Clock& system_clock() {
  static SystemClock* clock = new SystemClock;
  return *clock;
}

LocalDateTime HostClock::now() {
  if (!override_) return system_clock().now();
  return local_of_datetime(override_());
}

bool is_datetime(py::handle value) {
  ensure_datetime_api();
  return PyDateTime_Check(value.ptr());
}

py::object to_datetime(const LocalDateTime& t, py::handle tzinfo) {
  ensure_datetime_api();
  PyObject* tz = tzinfo ? tzinfo.ptr() : Py_None;
  PyObject* dt = PyDateTimeAPI->DateTime_FromDateAndTime(t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second(),
                                                         t.microsecond(), tz, PyDateTimeAPI->DateTimeType);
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
  const std::int64_t micros = (static_cast<std::int64_t>(PyDateTime_DELTA_GET_DAYS(offset.ptr())) * 86400 +
                               PyDateTime_DELTA_GET_SECONDS(offset.ptr())) *
                                  LocalDateTime::kMicrosPerSecond +
                              PyDateTime_DELTA_GET_MICROSECONDS(offset.ptr());
  auto local = to_local(system_clock(), wall, micros);
  if (!local) throw py::value_error("date value out of range");
  return *local;
}

}  // namespace corvane::calendar::host
