// IncomingMessage and ResumePoint: real dataclasses, made through the standard
// library, with per-record defaults drawn from this module's clock and id source.

#include "bridge/callable.hpp"
#include "bridge/records.hpp"
#include "mailrun/python/binding.hpp"
#include "mailrun/message_id.hpp"

namespace corvane::mailrun::binding {
namespace {

constexpr long kResumePointLifetime = 86400;  // seconds

py::object builtin(const char* name) { return bridge::py_cache().builtins.attr(name); }

// The nine fields of a resume point, in their order.
constexpr const char* kResumeFields[] = {"session_id",      "agent_path",  "messages_snapshot",
                                         "task_summary",    "last_action", "iteration",
                                         "interrupt_count", "created_at",  "expires_at"};

py::object now_object() { return py::float_(state().clock->now()); }

// Expiry at construction: an expiry of zero means a day after creation.
py::object post_init(bridge::Call& call) {
  py::object self = call.self;
  py::object expires = self.attr("expires_at");
  const int is_zero = PyObject_RichCompareBool(expires.ptr(), py::int_(0).ptr(), Py_EQ);
  if (is_zero < 0) throw py::error_already_set();
  if (is_zero == 1) {
    py::object created = self.attr("created_at");
    PyObject* sum = PyNumber_Add(created.ptr(), py::int_(kResumePointLifetime).ptr());
    if (sum == nullptr) throw py::error_already_set();
    self.attr("expires_at") = py::reinterpret_steal<py::object>(sum);
  }
  return py::none();
}

py::object is_expired(bridge::Call& call) {
  py::object expires = call.self.attr("expires_at");
  const int later = PyObject_RichCompareBool(now_object().ptr(), expires.ptr(), Py_GT);
  if (later < 0) throw py::error_already_set();
  return py::bool_(later == 1);
}

py::object to_dict(bridge::Call& call) {
  py::dict out;
  for (const char* field : kResumeFields) out[field] = call.self.attr(field);
  return out;
}

// Looks `key` up in any mapping; null when absent.
py::object lookup(py::handle mapping, const char* key) {
  py::str k(key);
  if (PyDict_Check(mapping.ptr())) {
    PyObject* v = PyDict_GetItemWithError(mapping.ptr(), k.ptr());
    if (v == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return v ? py::reinterpret_borrow<py::object>(v) : py::object();
  }
  const int has = PySequence_Contains(mapping.ptr(), k.ptr());
  if (has < 0) throw py::error_already_set();
  return has ? py::reinterpret_borrow<py::object>(mapping[k]) : py::object();
}

// Only a missing key takes its default; a present one is taken as it is. A point
// read back without a creation time counts as made now, not at the epoch, so that it
// is not stale the moment it is read.
py::object from_dict(bridge::Call& call) {
  py::handle d = call.arg(0);
  py::dict kwargs;
  for (const char* field : kResumeFields) {
    py::object value = lookup(d, field);
    if (!value) {
      const std::string_view f(field);
      if (f == "created_at") continue;  // the record's own default: now
      if (f == "messages_snapshot")
        value = py::list();
      else if (f == "iteration" || f == "interrupt_count" || f == "expires_at")
        value = py::int_(0);
      else
        value = py::str("");
    }
    kwargs[field] = value;
  }
  return call.self(**kwargs);
}

}  // namespace

void define_records(py::module_& m) {
  State& s = state();
  py::object str_type = builtin("str"), float_type = builtin("float"), int_type = builtin("int");
  py::object dict_type = builtin("dict"), list_type = builtin("list");

  py::object now_factory =
      bridge::make_function({"_now", "core.mailrun._now", {}, [](bridge::Call&) { return now_object(); }});
  py::object id_factory = bridge::make_function({"_new_msg_id", "core.mailrun._new_msg_id", {}, [](bridge::Call&) {
                                                   return py::object(py::str(new_message_id()));
                                                 }});
  const py::object none;  // "no default"

  s.incoming_message = bridge::make_dataclass("core.mailrun", "IncomingMessage",
                                              {{"msg_type", s.message_type, none, none},
                                               {"priority", s.message_priority, none, none},
                                               {"content", str_type, none, none},
                                               {"metadata", dict_type, none, dict_type},
                                               {"timestamp", float_type, none, now_factory},
                                               {"msg_id", str_type, none, id_factory},
                                               {"sender_id", str_type, py::str(""), none},
                                               {"sender_name", str_type, py::str(""), none},
                                               {"group_id", str_type, py::str(""), none},
                                               {"session_id", str_type, py::str(""), none}},
                                              py::dict());
  m.attr("IncomingMessage") = s.incoming_message;

  py::dict ns;
  ns["__post_init__"] = bridge::make_method({"__post_init__", "ResumePoint.__post_init__", {}, &post_init});
  ns["is_expired"] = bridge::make_method({"is_expired", "ResumePoint.is_expired", {}, &is_expired});
  ns["to_dict"] = bridge::make_method({"to_dict", "ResumePoint.to_dict", {}, &to_dict});
  ns["from_dict"] =
      bridge::make_classmethod({"from_dict", "ResumePoint.from_dict", bridge::Signature::of({"d"}), &from_dict});
  s.resume_point = bridge::make_dataclass("core.mailrun", "ResumePoint",
                                          {{"session_id", str_type, none, none},
                                           {"agent_path", str_type, none, none},
                                           {"messages_snapshot", list_type, none, list_type},
                                           {"task_summary", str_type, py::str(""), none},
                                           {"last_action", str_type, py::str(""), none},
                                           {"iteration", int_type, py::int_(0), none},
                                           {"interrupt_count", int_type, py::int_(0), none},
                                           {"created_at", float_type, none, now_factory},
                                           {"expires_at", float_type, py::float_(0.0), none}},
                                          ns);
  m.attr("ResumePoint") = s.resume_point;
}

}  // namespace corvane::mailrun::binding
