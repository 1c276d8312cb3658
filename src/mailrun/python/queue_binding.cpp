// Mailrun: one agent's inbox as the host sees it. Every coroutine is a native
// coroutine; none of them waits except wait_for_message, so each locked operation of
// the queue runs to its end inside one step of the loop and no lock is needed.

#include <cmath>

#include "bridge/convert.hpp"
#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/coro.hpp"
#include "mailrun/python/binding.hpp"
#include "mailrun/texts.hpp"

namespace corvane::mailrun::binding {
namespace {

using bridge::Coro;

// Wakes consumers; one that cannot be woken (its loop is gone) must not stop the rest
// nor fail the push that has already been accepted.
void wake(std::vector<py::object>& waiters) {
  for (auto& future : waiters) {
    PyObject* done = PyObject_CallMethod(future.ptr(), "done", nullptr);
    if (done == nullptr) {
      PyErr_WriteUnraisable(future.ptr());
      continue;
    }
    const bool finished = done == Py_True;
    Py_DECREF(done);
    if (finished) continue;
    PyObject* r = PyObject_CallMethod(future.ptr(), "set_result", "O", Py_True);
    if (r == nullptr) PyErr_WriteUnraisable(future.ptr());
    Py_XDECREF(r);
  }
}

// The inbox inside a Mailrun object. The type's record is found once: a lookup by
// C++ type on every push and pop shows on the hot path.
PyInbox& inbox_of(py::handle self) {
  static const py::detail::type_info* const type = py::detail::get_type_info(typeid(PyInbox));
  py::detail::type_caster_generic caster(type);
  if (!caster.load(self, false) || caster.value == nullptr) {
    throw py::type_error(std::string("Mailrun method called on ") + Py_TYPE(self.ptr())->tp_name);
  }
  return *static_cast<PyInbox*>(caster.value);
}

// `self` keeps the inbox alive while the coroutine lives.
Coro push_coro(py::object self, PyInbox* queue, py::object message) {
  push_message(*queue, message);
  co_return py::none();
}

Coro pop_coro(py::object self, PyInbox* queue) {
  std::optional<py::object> message = queue->pop();
  co_return message ? std::move(*message) : py::none();
}

Coro peek_coro(std::shared_ptr<PyInbox> queue) {
  const py::object* message = queue->peek();
  co_return message ? *message : py::none();
}

Coro pop_all_coro(std::shared_ptr<PyInbox> queue) {
  std::vector<py::object> messages = queue->pop_all();
  py::list out(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), messages[i].release().ptr());
  }
  co_return out;
}

// Takes a waiting consumer out of the queue, and cancels its timer, however its wait
// ends: woken, timed out, cancelled, or its coroutine closed unfinished.
struct WaiterGuard {
  std::shared_ptr<PyInbox> queue;
  std::uint64_t token;
  py::object timer;

  ~WaiterGuard() {
    try {
      if (timer) timer.attr("cancel")();
      queue->remove_waiter(token);
    } catch (py::error_already_set& e) {
      // Nothing may leave a destructor: reported the way a failing __del__ is.
      e.discard_as_unraisable("Mailrun.wait_for_message");
    } catch (const std::exception&) {
    }
  }
};

// A time-out that is no positive number answers at once; None waits without limit.
Coro wait_coro(std::shared_ptr<PyInbox> queue, py::object timeout) {
  if (queue->has_pending()) co_return py::bool_(true);
  std::optional<double> limit;
  if (!timeout.is_none()) {
    const double t = bridge::real_of(timeout);
    if (!(t > 0)) co_return py::bool_(false);
    if (std::isfinite(t)) limit = t;
  }
  State& s = state();
  py::object loop = bridge::py_cache().get_running_loop();
  py::object future = loop.attr("create_future")();
  WaiterGuard guard{queue, queue->add_waiter(future), py::object()};
  if (limit) guard.timer = loop.attr("call_later")(*limit, s.expire_waiter, future);
  py::object woken = co_await future;
  co_return woken;
}

py::object expire_waiter(bridge::Call& call) {
  py::handle future = call.arg(0);
  if (!bridge::truthy(future.attr("done")())) future.attr("set_result")(false);
  return py::none();
}

void log_resume_point(const PyInbox& queue, const py::object& point) {
  Utf8 session(point.attr("session_id"));
  Utf8 summary(point.attr("task_summary"));
  state().logger.info(texts::resume_point_saved(queue.agent_path(), session.view(), summary.view()));
}

}  // namespace

py::object field(const py::object& message, const py::object& name) {
  PyObject* value = PyObject_GetAttr(message.ptr(), name.ptr());
  if (value == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(value);
}

void push_message(PyInbox& queue, const py::object& message) {
  State& s = state();
  // Read everything first: a message that lacks a field changes nothing.
  PyKey id = PyKey::of(field(message, s.f_msg_id));
  py::object priority = field(message, s.f_priority);
  const int rank = rank_of_priority(priority);
  py::object type = field(message, s.f_msg_type);
  py::object sender = field(message, s.f_sender_name);
  if (!bridge::truthy(sender)) sender = field(message, s.f_sender_id);

  py::object id_object = id.object;
  auto result = queue.push(std::move(id), rank, message);
  if (!result.accepted) {
    // The line is built only when the logger would show it.
    if (s.logger.debug_enabled()) {
      s.logger.debug_checked(texts::duplicate_ignored(queue.agent_path(), Utf8(id_object).view()));
    }
    return;
  }
  wake(result.woken);
  if (s.logger.info_enabled()) {
    s.logger.info_checked(texts::message_received(queue.agent_path(), Utf8(type).view(), Utf8(priority).view(),
                                                  Utf8(sender).view(), result.length));
  }
}

namespace {

using QueueClass = py::class_<PyInbox, std::shared_ptr<PyInbox>>;

// The interrupt and its resume point.
void define_interrupts(QueueClass& cls) {
  cls.def(
      "set_interrupt",
      [](PyInbox& q, py::object decision) {
        q.set_interrupt(decision);
        state().logger.info(texts::interrupt_set(q.agent_path(), Utf8(decision).view()));
      },
      py::arg("decision"));
  cls.def("clear_interrupt", [](PyInbox& q) { q.clear_interrupt(); });

  cls.def(
      "save_resume_point",
      [](PyInbox& q, py::object point) {
        q.save_resume_point(point);
        log_resume_point(q, point);
      },
      py::arg("resume_point"));
  cls.def("get_resume_point", [](PyInbox& q) -> py::object {
    const auto& point = q.resume_point();
    return point ? *point : py::none();
  });
  cls.def("clear_resume_point", [](PyInbox& q) { q.clear_resume_point(); });
  // The limit is read through the queue, so a subclass or instance may change it.
  cls.def("can_interrupt", [](py::object self) {
    PyInbox& q = self.cast<PyInbox&>();
    return q.can_interrupt([&](const py::object& point) {
      py::object count = point.attr("interrupt_count");
      py::object limit = self.attr("MAX_INTERRUPT_COUNT");
      const int below = PyObject_RichCompareBool(count.ptr(), limit.ptr(), Py_LT);
      if (below < 0) throw py::error_already_set();
      return below == 1;
    });
  });
}

void define_inner_views(QueueClass& cls) {
  // Read-only views of the inner state, for the host's diagnostics and for tests.
  cls.def_property_readonly("_pending", [](const PyInbox& q) {
    py::list out;
    q.pending().for_each([&](const py::object& msg) { out.append(msg); });
    return out;
  });
  cls.def_property_readonly("_recent_msg_ids", [](const PyInbox& q) {
    py::dict out;
    for (const auto& id : q.window().ids()) out[id.object] = true;
    return out;
  });
  cls.def_property(
      "_max_recent_ids", [](const PyInbox& q) { return q.window().capacity(); },
      [](PyInbox& q, std::size_t capacity) { q.window().set_capacity(capacity); });
  cls.def_property_readonly("_waiter_count", [](const PyInbox& q) { return q.waiter_count(); });
  cls.def_property_readonly("_interrupt_flag", [](const PyInbox& q) { return q.interrupt_flag(); });
  cls.def_property_readonly("_interrupt_decision", [](const PyInbox& q) -> py::object {
    const auto& d = q.interrupt_decision();
    return d ? *d : py::none();
  });
  cls.def_property_readonly("_current_resume_point", [](const PyInbox& q) -> py::object {
    const auto& p = q.current_resume_point();
    return p ? *p : py::none();
  });
  cls.def("__repr__", [](const PyInbox& q) {
    return to_str("<Mailrun " + q.agent_path() + " pending=" + std::to_string(q.pending_count()) + ">");
  });
}

}  // namespace

void define_queue(py::module_& m) {
  State& s = state();
  s.expire_waiter = bridge::make_function(
      {"_expire_waiter", "Mailrun._expire_waiter", bridge::Signature::of({"future"}), &expire_waiter});

  QueueClass cls(m, "Mailrun");
  cls.doc() = "The inbox of one agent: pending messages by priority, de-duplicated by id.";
  cls.def(py::init([](py::object agent_path) {
            return std::make_shared<PyInbox>(text_arg(agent_path, "agent_path"), state().clock);
          }),
          py::arg("agent_path"));
  cls.attr("MAX_INTERRUPT_COUNT") = PyInbox::kMaxInterruptCount;
  cls.def_property_readonly("agent_path", [](const PyInbox& q) { return to_str(q.agent_path()); });

  // push and pop, the hot pair, take the interpreter's fast call.
  cls.attr("push") =
      bridge::make_method({"push", "Mailrun.push", bridge::Signature::of({"message"}), [](bridge::Call& call) {
                             PyInbox* q = &inbox_of(call.self);
                             return push_coro(call.self, q, call.args[0]).into_python(state().q_push);
                           }});
  cls.attr("pop") = bridge::make_method({"pop", "Mailrun.pop", bridge::Signature::of({}), [](bridge::Call& call) {
                                           PyInbox* q = &inbox_of(call.self);
                                           return pop_coro(call.self, q).into_python(state().q_pop);
                                         }});
  cls.def("peek", [](std::shared_ptr<PyInbox> q) { return peek_coro(std::move(q)).into_python(state().q_peek); });
  cls.def("pop_all",
          [](std::shared_ptr<PyInbox> q) { return pop_all_coro(std::move(q)).into_python(state().q_pop_all); });
  cls.def(
      "wait_for_message",
      [](std::shared_ptr<PyInbox> q, py::object timeout) {
        return wait_coro(std::move(q), std::move(timeout)).into_python(state().q_wait);
      },
      py::arg("timeout") = 1.0);

  cls.def_property_readonly("has_pending", [](PyInbox& q) { return q.has_pending(); });
  cls.def_property_readonly("has_interrupt", [](PyInbox& q) { return q.has_interrupt(); });

  cls.def(
      "_is_duplicate", [](const PyInbox& q, py::object msg_id) { return q.is_duplicate(PyKey::of(msg_id)); },
      py::arg("msg_id"));
  cls.def(
      "_record_msg_id", [](PyInbox& q, py::object msg_id) { q.record_id(PyKey::of(msg_id)); }, py::arg("msg_id"));

  define_interrupts(cls);
  define_inner_views(cls);
}

}  // namespace corvane::mailrun::binding
