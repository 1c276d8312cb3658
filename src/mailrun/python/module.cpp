// core.mailrun: per-agent message queues, their registry and the group message bus.
// The queue logic lives in the plain C++ core beside this file; the binding files
// give it the Python names the host uses.

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/logger.hpp"
#include "bridge/records.hpp"
#include "bridge/text.hpp"
#include "mailrun/python/binding.hpp"

namespace corvane::mailrun::binding {

double HostClock::now() {
  // Tests for a null object, not for None: _set_clock turns None into a null object, which brings
  // the wall clock back. An override is called anew at each reading, and what it raises reaches
  // the caller.
  if (!override_) return system_.now();
  return bridge::real_of(override_());
}

py::object State::priority_member(Priority p) const {
  switch (p) {
    case Priority::urgent: return urgent;
    case Priority::normal: return normal;
    case Priority::low: return low;
  }
  // Only a value outside the enumeration gets here. It counts as normal, whereas rank_of would
  // give it kRankOther.
  return normal;
}

PyKey PyKey::of(py::handle id) {
  const Py_hash_t h = PyObject_Hash(id.ptr());
  // -1 is the C API's error mark. The hash is kept with the object, so later lookups of this key
  // need not call __hash__ again.
  if (h == -1 && PyErr_Occurred()) throw py::error_already_set();
  return PyKey{py::reinterpret_borrow<py::object>(id), h};
}

// Identity, then hash, then ==, so Python's __eq__ runs only for distinct objects with equal
// hashes. The ids 1 and 1.0 hash alike and compare equal, so they are one id; the text "1" is
// another.
bool PyKeyEq::operator()(const PyKey& a, const PyKey& b) const noexcept {
  if (a.object.ptr() == b.object.ptr()) return true;
  if (a.hash != b.hash) return false;
  const int eq = PyObject_RichCompareBool(a.object.ptr(), b.object.ptr(), Py_EQ);
  if (eq < 0) {
    // A key whose comparison fails is no match; the window must stay consistent.
    PyErr_Clear();
    return false;
  }
  return eq == 1;
}

Utf8::Utf8(py::handle value) {
  PyObject* v = value.ptr();
  // Only an exact str is borrowed, with keep_ holding the object that owns the bytes. A str
  // subclass, such as a text-valued enumeration member, goes on to the table and str() below,
  // because its str() may differ from its value.
  if (PyUnicode_CheckExact(v)) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(v, &size)) {
      keep_ = py::reinterpret_borrow<py::object>(value);
      borrowed_ = std::string_view(data, static_cast<std::size_t>(size));
      return;
    }
    PyErr_Clear();  // lone surrogates: keep them as they are
    text_ = bridge::utf8_exact(value);
    owned_ = true;
    return;
  }
  // Matched by address alone, so no Python code runs. The table grows only in define_enum, while
  // the module loads, which keeps the borrowed view valid.
  for (const auto& [member, text] : state().member_texts) {
    if (member == v) {
      borrowed_ = text;  // the state outlives every caller
      return;
    }
  }
  auto shown = py::reinterpret_steal<py::object>(PyObject_Str(v));
  if (!shown) throw py::error_already_set();
  Utf8 inner(shown);
  text_ = inner.str();
  owned_ = true;
}

py::str to_str(std::string_view text) { return bridge::text_exact(text); }

// For None as group_id the error reads "group_id must be str, not NoneType".
std::string text_arg(py::handle value, const char* what) {
  if (!PyUnicode_Check(value.ptr())) {
    throw py::type_error(std::string(what) + " must be str, not " + Py_TYPE(value.ptr())->tp_name);
  }
  return Utf8(value).str();
}

// The address checks settle the three members without decoding. Otherwise the text "low" gives 2,
// while None gives 99 and lands in the last lane of PendingList.
int rank_of_priority(py::handle priority) {
  const State& s = state();
  PyObject* p = priority.ptr();
  if (p == s.urgent.ptr()) return kRankUrgent;
  if (p == s.normal.ptr()) return kRankNormal;
  if (p == s.low.ptr()) return kRankLow;
  if (!PyUnicode_Check(p)) return kRankOther;
  // A text (or another text-valued member) ranks by its value.
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(p, &size);
  if (data == nullptr) {
    // Lone surrogates make the conversion fail. Such text equals none of the known values, and the
    // error must not stay set for later Python calls to trip over.
    PyErr_Clear();
    return kRankOther;
  }
  return rank_of_value(std::string_view(data, static_cast<std::size_t>(size)));
}

namespace {

py::object define_enum(py::module_& m, const char* name,
                       const std::vector<std::pair<std::string, std::string>>& members) {
  py::object cls = bridge::make_str_enum("core.mailrun", name, members);
  for (const auto& member : members) {
    py::object obj = cls.attr(member.first.c_str());
    // The enum class (kept in the state) holds its members; the state borrows them.
    state().member_texts.emplace_back(obj.ptr(), bridge::py_str(obj));
  }
  m.attr(name) = cls;
  return cls;
}

void define_enums(py::module_& m) {
  State& s = state();
  s.message_priority = define_enum(m, "MessagePriority", {{"URGENT", "urgent"}, {"NORMAL", "normal"}, {"LOW", "low"}});
  s.message_type = define_enum(m, "MessageType",
                               {{"USER_MESSAGE", "user_message"},
                                {"GROUP_MENTION", "group_mention"},
                                {"PRIVATE_MESSAGE", "private_message"},
                                {"REMINDER", "reminder"},
                                {"CASCADE_MENTION", "cascade_mention"},
                                {"GROUP_AGENT_MESSAGE", "group_agent_message"}});
  s.interrupt_decision = define_enum(m, "InterruptDecision",
                                     {{"PAUSE_AND_RESPOND", "pause_and_respond"},
                                      {"QUEUE_AND_CONTINUE", "queue_and_continue"},
                                      {"ABORT_AND_RESPOND", "abort_and_respond"},
                                      {"NO_INTERRUPT", "no_interrupt"}});
  // An enumeration has one object per member, which is why rank_of_priority can compare addresses
  // with these.
  s.urgent = s.message_priority.attr("URGENT");
  s.normal = s.message_priority.attr("NORMAL");
  s.low = s.message_priority.attr("LOW");
  s.user_message = s.message_type.attr("USER_MESSAGE");
  s.group_agent_message = s.message_type.attr("GROUP_AGENT_MESSAGE");
  s.queue_and_continue = s.interrupt_decision.attr("QUEUE_AND_CONTINUE");
}

}  // namespace
}  // namespace corvane::mailrun::binding

namespace binding = corvane::mailrun::binding;

PYBIND11_MODULE(mailrun, m) {
  // Has to come first: the define functions below reach this object through state().
  binding::State& s = corvane::bridge::ModuleState<binding::State>::create();
  s.module = py::reinterpret_borrow<py::module_>(m);
  // The inboxes and managers are given this one clock object, so _set_clock changes it in place
  // and those already made follow.
  s.clock = std::make_shared<binding::HostClock>();
  s.logger = corvane::bridge::Logger::get("corvane.message_queue");
  for (auto [slot, name] : {std::pair{&s.q_push, "Mailrun.push"},
                            {&s.q_pop, "Mailrun.pop"},
                            {&s.q_peek, "Mailrun.peek"},
                            {&s.q_pop_all, "Mailrun.pop_all"},
                            {&s.q_wait, "Mailrun.wait_for_message"},
                            {&s.m_push_to_agent, "MessageQueueManager.push_to_agent"},
                            {&s.b_agent, "GroupMessageBus.broadcast_agent_message"},
                            {&s.b_user, "GroupMessageBus.broadcast_user_message"}}) {
    *slot = py::str(name);
  }

  for (auto [slot, name] : {std::pair{&s.f_msg_id, "msg_id"},
                            {&s.f_priority, "priority"},
                            {&s.f_msg_type, "msg_type"},
                            {&s.f_sender_name, "sender_name"},
                            {&s.f_sender_id, "sender_id"}}) {
    // Returns a new reference, which steal takes over without adding another.
    PyObject* interned = PyUnicode_InternFromString(name);
    if (interned == nullptr) throw py::error_already_set();
    *slot = py::reinterpret_steal<py::object>(interned);
  }

  m.attr("logger") = s.logger.object();
  binding::define_enums(m);
  binding::define_records(m);
  // Mailrun is registered before the manager, whose get_queue returns it, so pybind11 can write
  // the Python name into that method's signature.
  binding::define_queue(m);
  binding::define_manager(m);
  binding::define_bus(m);

  // Test hook: every time this module reads (stamps, defaults, expiry, idle sweeps)
  // comes from `fn()` instead of the wall clock; None puts the wall clock back.
  m.def(
      "_set_clock", [](py::object fn) { binding::state().clock->set_override(fn.is_none() ? py::object() : fn); },
      py::arg("fn"));
}
