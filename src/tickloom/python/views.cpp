// The timer's maps as the host sees them: `_workflow_cache`, `_once_triggered` and
// `_executing` are mappings over the C++ tables (keys the workflow key texts), and a
// cache entry is a live mapping of its fields, so that what the host reads or writes
// through them is what the scan decides with.

#include "tickloom/python/views.hpp"

#include <memory>
#include <string>

#include "bridge/convert.hpp"
#include "bridge/text.hpp"
#include "tickloom/python/binding.hpp"

namespace corvane::tickloom {
namespace {

// The key text of a Python key; none for a key that is no str (such a key is in no map).
std::optional<std::string> key_text(py::handle key) {
  if (!PyUnicode_Check(key.ptr())) return std::nullopt;
  return utf8_text(key);
}

std::string key_or_error(py::handle key) {
  auto text = key_text(key);
  if (!text) throw py::type_error("workflow keys are texts");
  return *text;
}

[[noreturn]] void missing(py::handle key) {
  PyErr_SetObject(PyExc_KeyError, key.ptr());
  throw py::error_already_set();
}

// The fields an entry holds, in the order the timer writes them.
py::dict dict_of(const Entry& e) {
  py::dict d;
  if (e.last_exec_date) d["last_exec_date"] = to_str(*e.last_exec_date);
  if (e.last_exec_time) d["last_exec_time"] = to_datetime(*e.last_exec_time);
  if (e.interval_executing) d["interval_executing"] = py::bool_(*e.interval_executing);
  return d;
}

EntryTable::Field field_or_error(py::handle name) {
  if (PyUnicode_Check(name.ptr())) {
    if (auto f = EntryTable::field_named(utf8_text(name))) return *f;
  }
  missing(name);
}

// Writes one field from a Python value: a time must be a datetime (read on the local
// clock), a day a text; none leaves the field without a value.
void write_field(Entry& e, EntryTable::Field f, py::handle value) {
  switch (f) {
    case EntryTable::Field::last_exec_time:
      if (value.is_none())
        e.last_exec_time.reset();
      else
        e.last_exec_time = local_of_datetime(value);
      return;
    case EntryTable::Field::last_exec_date:
      if (value.is_none())
        e.last_exec_date.reset();
      else if (!PyUnicode_Check(value.ptr()))
        throw py::type_error("last_exec_date must be a text");
      else
        e.last_exec_date = utf8_text(value);
      return;
    case EntryTable::Field::interval_executing: e.interval_executing = truthy(value); return;
  }
}

Entry entry_of(py::handle mapping) {
  Entry e;
  py::object items = py::reinterpret_borrow<py::object>(mapping).attr("items")();
  for (py::handle item : items) {
    py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
    write_field(e, field_or_error(pair[0]), pair[1]);
  }
  return e;
}

bool equal_values(py::handle a, py::handle b) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// Comparison with another mapping goes through a dict of one's own.
py::object compare(const py::dict& mine, py::handle other) {
  if (!PyDict_Check(other.ptr()) && !py::hasattr(other, "items")) {
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  }
  py::object theirs = py::reinterpret_borrow<py::object>(other);
  if (!PyDict_Check(other.ptr())) theirs = py::dict(theirs);
  return py::bool_(equal_values(mine, theirs));
}

struct CacheEntryView {
  std::shared_ptr<Timer> timer;
  std::string key;

  Entry current() const {
    auto e = timer->cache.get(key);
    return e ? *e : Entry{};
  }
  py::dict snapshot() const { return dict_of(current()); }
};

struct WorkflowCacheView {
  std::shared_ptr<Timer> timer;

  py::dict snapshot() const {
    py::dict d;
    for (const auto& [key, entry] : timer->cache.items()) {
      d[to_str(key)] = py::cast(CacheEntryView{timer, key});
    }
    return d;
  }
};

struct FlagsView {
  std::shared_ptr<Timer> timer;
  FlagTable* flags;

  py::dict snapshot() const {
    py::dict d;
    for (const auto& [key, value] : flags->items()) d[to_str(key)] = py::bool_(value);
    return d;
  }
};

py::object fallback_or_none(const py::args& args) {
  return args.size() > 0 ? py::reinterpret_borrow<py::object>(args[0]) : py::none();
}

// A cache entry as the host reads and writes it: a dict of the entry the timer holds.
void define_cache_entry(py::module_& m) {
  py::class_<CacheEntryView>(m, "_CacheEntry")
      .def("__getitem__",
           [](const CacheEntryView& v, py::object name) -> py::object {
             py::dict d = v.snapshot();
             if (!d.contains(name)) missing(name);
             return d[name];
           })
      .def("__setitem__",
           [](const CacheEntryView& v, py::object name, py::object value) {
             const EntryTable::Field f = field_or_error(name);
             // Read into C++ first (a value of the wrong type is refused here): no Python
             // runs while the table is locked.
             Entry given;
             write_field(given, f, value);
             // Into the entry the timer holds now; one that was dropped meanwhile stays
             // dropped, as a write into a map no longer in the cache changes nothing there.
             v.timer->cache.set_field(v.key, [&](Entry& held) {
               switch (f) {
                 case EntryTable::Field::last_exec_time: held.last_exec_time = given.last_exec_time; break;
                 case EntryTable::Field::last_exec_date: held.last_exec_date = given.last_exec_date; break;
                 case EntryTable::Field::interval_executing: held.interval_executing = given.interval_executing; break;
               }
             });
           })
      .def("__contains__", [](const CacheEntryView& v, py::object name) { return v.snapshot().contains(name); })
      .def("__len__", [](const CacheEntryView& v) { return py::len(v.snapshot()); })
      .def("__iter__", [](const CacheEntryView& v) { return v.snapshot().attr("__iter__")(); })
      .def("get",
           [](const CacheEntryView& v, py::object name, py::args fallback) -> py::object {
             py::dict d = v.snapshot();
             return d.contains(name) ? py::object(d[name]) : fallback_or_none(fallback);
           })
      .def("keys", [](const CacheEntryView& v) { return v.snapshot().attr("keys")(); })
      .def("values", [](const CacheEntryView& v) { return v.snapshot().attr("values")(); })
      .def("items", [](const CacheEntryView& v) { return v.snapshot().attr("items")(); })
      .def("__eq__", [](const CacheEntryView& v, py::object other) { return compare(v.snapshot(), other); })
      .def("__repr__", [](const CacheEntryView& v) { return py::repr(v.snapshot()); });
}

// The timer's workflow cache as a mapping of cache keys to entries.
void define_workflow_cache(py::module_& m) {
  py::class_<WorkflowCacheView>(m, "_WorkflowCache")
      .def("__getitem__",
           [](const WorkflowCacheView& v, py::object key) -> py::object {
             auto text = key_text(key);
             if (!text || !v.timer->cache.get(*text)) missing(key);
             return py::cast(CacheEntryView{v.timer, *text});
           })
      .def("__setitem__", [](const WorkflowCacheView& v, py::object key,
                             py::object entry) { v.timer->cache.put(key_or_error(key), entry_of(entry)); })
      .def("__delitem__",
           [](const WorkflowCacheView& v, py::object key) {
             auto text = key_text(key);
             if (!text || !v.timer->cache.erase(*text)) missing(key);
           })
      .def("__contains__",
           [](const WorkflowCacheView& v, py::object key) {
             auto text = key_text(key);
             return text && v.timer->cache.get(*text).has_value();
           })
      .def("__len__", [](const WorkflowCacheView& v) { return v.timer->cache.size(); })
      .def("__iter__", [](const WorkflowCacheView& v) { return v.snapshot().attr("__iter__")(); })
      .def("get",
           [](const WorkflowCacheView& v, py::object key, py::args fallback) -> py::object {
             auto text = key_text(key);
             if (text && v.timer->cache.get(*text)) return py::cast(CacheEntryView{v.timer, *text});
             return fallback_or_none(fallback);
           })
      .def("pop",
           [](const WorkflowCacheView& v, py::object key, py::args fallback) -> py::object {
             auto text = key_text(key);
             std::optional<Entry> e = text ? v.timer->cache.get(*text) : std::nullopt;
             if (e && v.timer->cache.erase(*text)) return dict_of(*e);
             if (fallback.size() == 0) missing(key);
             return py::reinterpret_borrow<py::object>(fallback[0]);
           })
      .def("clear", [](const WorkflowCacheView& v) { v.timer->cache.clear(); })
      .def("keys", [](const WorkflowCacheView& v) { return v.snapshot().attr("keys")(); })
      .def("values", [](const WorkflowCacheView& v) { return v.snapshot().attr("values")(); })
      .def("items", [](const WorkflowCacheView& v) { return v.snapshot().attr("items")(); })
      .def("__eq__",
           [](const WorkflowCacheView& v, py::object other) {
             py::dict mine;
             for (const auto& [key, entry] : v.timer->cache.items()) mine[to_str(key)] = dict_of(entry);
             return compare(mine, other);
           })
      .def("__repr__", [](const WorkflowCacheView& v) {
        py::dict mine;
        for (const auto& [key, entry] : v.timer->cache.items()) mine[to_str(key)] = dict_of(entry);
        return py::repr(mine);
      });
}

// A table of flags by cache key (the once-triggered and executing tables).
void define_flags(py::module_& m) {
  py::class_<FlagsView>(m, "_WorkflowFlags")
      .def("__getitem__",
           [](const FlagsView& v, py::object key) -> py::object {
             auto text = key_text(key);
             auto flag = text ? v.flags->get(*text) : std::nullopt;
             if (!flag) missing(key);
             return py::bool_(*flag);
           })
      .def("__setitem__",
           [](const FlagsView& v, py::object key, py::object value) { v.flags->put(key_or_error(key), truthy(value)); })
      .def("__delitem__",
           [](const FlagsView& v, py::object key) {
             auto text = key_text(key);
             if (!text || !v.flags->erase(*text)) missing(key);
           })
      .def("__contains__",
           [](const FlagsView& v, py::object key) {
             auto text = key_text(key);
             return text && v.flags->get(*text).has_value();
           })
      .def("__len__", [](const FlagsView& v) { return v.flags->size(); })
      .def("__iter__", [](const FlagsView& v) { return v.snapshot().attr("__iter__")(); })
      .def("get",
           [](const FlagsView& v, py::object key, py::args fallback) -> py::object {
             auto text = key_text(key);
             auto flag = text ? v.flags->get(*text) : std::nullopt;
             return flag ? py::object(py::bool_(*flag)) : fallback_or_none(fallback);
           })
      .def("pop",
           [](const FlagsView& v, py::object key, py::args fallback) -> py::object {
             auto text = key_text(key);
             auto flag = text ? v.flags->get(*text) : std::nullopt;
             if (flag && v.flags->erase(*text)) return py::bool_(*flag);
             if (fallback.size() == 0) missing(key);
             return py::reinterpret_borrow<py::object>(fallback[0]);
           })
      .def("clear", [](const FlagsView& v) { v.flags->clear(); })
      .def("keys", [](const FlagsView& v) { return v.snapshot().attr("keys")(); })
      .def("values", [](const FlagsView& v) { return v.snapshot().attr("values")(); })
      .def("items", [](const FlagsView& v) { return v.snapshot().attr("items")(); })
      .def("__eq__", [](const FlagsView& v, py::object other) { return compare(v.snapshot(), other); })
      .def("__repr__", [](const FlagsView& v) { return py::repr(v.snapshot()); });
}

}  // namespace

void define_views(py::module_& m) {
  define_cache_entry(m);
  define_workflow_cache(m);
  define_flags(m);
  py::class_<TimerHandle>(m, "_TimerState");
}

py::object cache_view(const std::shared_ptr<Timer>& timer) { return py::cast(WorkflowCacheView{timer}); }
py::object once_view(const std::shared_ptr<Timer>& timer) { return py::cast(FlagsView{timer, &timer->once}); }
py::object executing_view(const std::shared_ptr<Timer>& timer) { return py::cast(FlagsView{timer, &timer->executing}); }
py::object timer_handle(const std::shared_ptr<Timer>& timer) { return py::cast(TimerHandle{timer}); }

Timer& timer_of(py::handle self) { return *self.attr("_timer_state").cast<TimerHandle&>().timer; }

std::shared_ptr<Timer> shared_timer_of(py::handle self) { return self.attr("_timer_state").cast<TimerHandle&>().timer; }

}  // namespace corvane::tickloom
