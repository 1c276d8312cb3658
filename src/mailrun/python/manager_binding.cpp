// MessageQueueManager, get_message_queue_manager() and decide_interrupt(): the
// registry of inboxes by agent path and the interrupt policy.

#include "bridge/coro.hpp"
#include "mailrun/python/binding.hpp"
#include "mailrun/texts.hpp"

namespace corvane::mailrun::binding {
namespace {

using bridge::Coro;

constexpr long kDefaultMaxIdleSeconds = 3600;

struct PyManager {
  PyRegistry registry{state().clock};
  py::object max_idle_seconds = py::int_(kDefaultMaxIdleSeconds);
};

// The queue is made and stamped when the coroutine runs, as an `async def` would.
Coro push_to_agent_coro(std::shared_ptr<PyManager> manager, std::string agent_path, py::object message) {
  std::shared_ptr<PyInbox> queue = manager->registry.get(agent_path);
  push_message(*queue, message);
  co_return py::none();
}

double as_double(py::handle value) { return bridge::real_of(value); }

}  // namespace

void define_manager(py::module_& m) {
  py::class_<PyManager, std::shared_ptr<PyManager>> cls(m, "MessageQueueManager");
  cls.doc() = "The process's registry of agent inboxes by agent path.";
  cls.def(py::init([] { return std::make_shared<PyManager>(); }));

  cls.def(
      "get_queue",
      [](PyManager& self, py::object agent_path) { return self.registry.get(text_arg(agent_path, "agent_path")); },
      py::arg("agent_path"));
  cls.def(
      "has_queue",
      [](const PyManager& self, py::object agent_path) {
        return self.registry.has(text_arg(agent_path, "agent_path"));
      },
      py::arg("agent_path"));
  cls.def(
      "push_to_agent",
      [](std::shared_ptr<PyManager> self, py::object agent_path, py::object message) {
        return push_to_agent_coro(std::move(self), text_arg(agent_path, "agent_path"), std::move(message))
            .into_python(state().m_push_to_agent);
      },
      py::arg("agent_path"), py::arg("message"));
  cls.def("get_all_queues", [](const PyManager& self) {
    py::dict out;
    for (auto& [path, queue] : self.registry.all()) out[to_str(path)] = py::cast(queue);
    return out;
  });
  cls.def(
      "remove_queue",
      [](PyManager& self, py::object agent_path) { return self.registry.remove(text_arg(agent_path, "agent_path")); },
      py::arg("agent_path"));
  // 0 (or nothing) means the instance's _MAX_IDLE_SECONDS, read now.
  cls.def(
      "cleanup_idle",
      [](PyManager& self, py::object max_idle_seconds) {
        double limit = as_double(max_idle_seconds);
        if (limit == 0) limit = as_double(self.max_idle_seconds);
        const std::size_t removed = self.registry.sweep(limit);
        if (removed > 0) state().logger.debug(texts::idle_queues_cleaned(removed));
        return removed;
      },
      py::arg("max_idle_seconds") = 0);

  cls.def_property(
      "_MAX_IDLE_SECONDS", [](const PyManager& self) { return self.max_idle_seconds; },
      [](PyManager& self, py::object value) { self.max_idle_seconds = std::move(value); });
  // Read-only views, fresh maps at each read.
  cls.def_property_readonly("_queues", [](const PyManager& self) {
    py::dict out;
    for (auto& [path, queue] : self.registry.all()) out[to_str(path)] = py::cast(queue);
    return out;
  });
  cls.def_property_readonly("_last_access", [](const PyManager& self) {
    py::dict out;
    for (auto& [path, queue] : self.registry.all()) out[to_str(path)] = queue->last_access();
    return out;
  });

  m.attr("_global_manager") = py::none();
  m.def("get_message_queue_manager", [] {
    py::module_& module = state().module;
    py::object manager = module.attr("_global_manager");
    if (manager.is_none()) {
      manager = py::cast(std::make_shared<PyManager>());
      module.attr("_global_manager") = manager;
    }
    return manager;
  });
  // Messages never interrupt a running task: they wait for the current tool call to
  // finish and go into the next model context. The arguments stay for callers that
  // pass them.
  m.def(
      "decide_interrupt",
      [](py::object message, py::object current_resume_point) { return state().queue_and_continue; },
      py::arg("message"), py::arg("current_resume_point") = py::none());
}

}  // namespace corvane::mailrun::binding
