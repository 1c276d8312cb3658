#pragma once
// Shared by the binding files of core.mailrun: the Python-typed inbox, the module's
// state (its logger, enumerations, record classes and clock) and text conversions.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/cache.hpp"
#include "bridge/logger.hpp"
#include "bridge/numbers.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"
#include "common/clock.hpp"
#include "mailrun/inbox.hpp"
#include "mailrun/priority.hpp"
#include "mailrun/registry.hpp"

namespace corvane::mailrun::binding {

// A message id as the de-duplication window keeps it: the host's own object, hashed
// once, compared the way a dict compares keys.
struct PyKey {
  py::object object;
  Py_hash_t hash;
  static PyKey of(py::handle id);  // raises TypeError for unhashable ids
};
struct PyKeyHash {
  std::size_t operator()(const PyKey& k) const { return static_cast<std::size_t>(k.hash); }
};
struct PyKeyEq {
  bool operator()(const PyKey& a, const PyKey& b) const noexcept;
};

struct PyTraits {
  using Message = py::object;
  using MessageId = PyKey;
  using IdHash = PyKeyHash;
  using IdEq = PyKeyEq;
  using Waiter = py::object;  // a loop Future
  using Value = py::object;
};

using PyInbox = Inbox<PyTraits>;
using PyRegistry = Registry<PyInbox>;

// The wall clock, or a function that a test put in its place (module's _set_clock).
class HostClock final : public Clock {
 public:
  double now() override;
  void set_override(py::object fn) { override_ = std::move(fn); }

 private:
  SystemClock system_;
  py::object override_;
};

struct State {
  py::module_ module;
  bridge::Logger logger;
  std::shared_ptr<HostClock> clock;

  py::object message_priority, message_type, interrupt_decision;  // the enum classes
  py::object urgent, normal, low;
  py::object user_message, group_agent_message;
  py::object queue_and_continue;
  // str() of every member, as log texts show them.
  std::vector<std::pair<PyObject*, std::string>> member_texts;

  py::object incoming_message, resume_point;  // the record classes
  py::object expire_waiter;                   // completes a timed-out wait

  // The message fields a push reads, interned once so each read is a plain lookup.
  py::object f_msg_id, f_priority, f_msg_type, f_sender_name, f_sender_id;

  // Coroutine names, made once.
  py::str q_push, q_pop, q_peek, q_pop_all, q_wait, m_push_to_agent, b_agent, b_user;

  py::object priority_member(Priority p) const;
};

// Filled while the module loads.
inline State& state() { return bridge::ModuleState<State>::get(); }

// UTF-8 of a str, lone surrogates kept (surrogatepass), so any text round-trips.
// Anything else is written as str() of it; enumeration members as "Class.MEMBER".
class Utf8 {
 public:
  explicit Utf8(py::handle value);
  std::string_view view() const { return owned_ ? std::string_view(text_) : borrowed_; }
  std::string str() const { return std::string(view()); }

 private:
  py::object keep_;
  std::string_view borrowed_;
  std::string text_;
  bool owned_ = false;
};

// A str from such UTF-8.
py::str to_str(std::string_view text);

// A text argument that must be a str (agent paths, group ids): its UTF-8 form.
std::string text_arg(py::handle value, const char* what);

// The rank of a message's priority: by member, by value text, else last.
int rank_of_priority(py::handle priority);


void define_records(py::module_& m);
void define_queue(py::module_& m);
void define_manager(py::module_& m);
void define_bus(py::module_& m);

// Pushes `message` into `queue` (the body of Mailrun.push): de-duplicates, orders,
// wakes the waiting consumers and logs.
void push_message(PyInbox& queue, const py::object& message);

}  // namespace corvane::mailrun::binding
