// GroupMessageBus: passes a group chat's traffic into the queues of the group's
// member agents through the process-wide manager.

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/coro.hpp"
#include "mailrun/python/binding.hpp"
#include "mailrun/roster.hpp"
#include "mailrun/texts.hpp"

namespace corvane::mailrun::binding {
namespace {

using bridge::Coro;

// Held by shared_ptr, with a copy of that pointer in each broadcast coroutine, so a bus the host
// drops in mid-broadcast lives until the broadcast ends. The group id stays the host's own object
// and goes unchanged into the records.
struct PyBus {
  py::object group_id;
  GroupRoster roster;
  // Read afresh for each delivery, so a manager set through _queue_mgr during a broadcast takes
  // the messages still to be sent.
  py::object queue_mgr;
};

// A recipient whose push fails must not cost the others their message: an Exception
// is logged and the broadcast goes on. Cancellation, and whatever else is no
// Exception, still ends the broadcast.
// Hands one recipient its message. A failed delivery is logged and the broadcast goes
// on to the others; cancellation and the like end it.
Coro deliver(std::shared_ptr<PyBus> bus, std::string path, py::object message) {
  try {
    // Goes through the Python attribute instead of the C++ registry, so any object with an
    // awaitable push_to_agent can serve as the manager.
    co_await bus->queue_mgr.attr("push_to_agent")(to_str(path), std::move(message));
    co_return py::bool_(true);
  } catch (const std::exception&) {
    state().logger.error(texts::delivery_failed(path, bridge::describe(bridge::current_error())));
  }
  // Reached only after a logged failure; the callers use the flag to count successes.
  co_return py::bool_(false);
}

// Takes its texts by value: the coroutine's frame has to own what it uses after a suspension, when
// references to the caller's temporaries would dangle.
Coro broadcast_agent_coro(std::shared_ptr<PyBus> bus, std::string from_agent, std::string content,
                          std::string broadcast_type) {
  State& s = state();
  const std::string name = bus->roster.display_name(from_agent);
  const texts::AgentBroadcast made = texts::agent_broadcast(broadcast_type, name, content);
  // A copy of its own, so members that register or finish while a delivery is awaited do not
  // disturb the loop: one that finishes after this line is still sent its message.
  const std::vector<Member> recipients = bus->roster.active();
  if (recipients.empty()) co_return py::none();

  const py::str text = to_str(made.text);
  const py::object priority = s.priority_member(made.priority);
  const py::str sender_id = to_str(from_agent);
  const py::str sender_name = to_str(name);
  std::size_t delivered = 0;
  for (const Member& member : recipients) {
    // The sender gets no copy of its own message. With a, b and c active and a sending, at most 2
    // are delivered; with a alone, the count stays 0 and nothing is logged.
    if (member.path == from_agent) continue;
    // Each recipient gets a record of its own, with its own fresh id.
    py::object message = s.incoming_message(py::arg("msg_type") = s.group_agent_message, py::arg("priority") = priority,
                                            py::arg("content") = text, py::arg("sender_id") = sender_id,
                                            py::arg("sender_name") = sender_name, py::arg("group_id") = bus->group_id);
    // One delivery ends before the next begins, so recipients are served in the order active()
    // gave.
    if (bridge::truthy(co_await deliver(bus, member.path, std::move(message)))) ++delivered;
  }
  // Counts pushes that succeeded, not recipients: of three tried with one failure, the log text is
  // given 2.
  if (delivered > 0) {
    s.logger.info(texts::agent_broadcast_sent(name, delivered, broadcast_type, content));
  }
  co_return py::none();
}

// There is no sending member to skip here, so the whole active list is tried. The priority is
// fixed at urgent, which puts these messages ahead of waiting normal and low ones.
Coro broadcast_user_coro(std::shared_ptr<PyBus> bus, std::string content, std::string sender_name) {
  State& s = state();
  const std::vector<Member> recipients = bus->roster.active();
  if (recipients.empty()) co_return py::none();

  const py::str text = to_str(texts::user_broadcast(sender_name, content));
  const py::str sender = to_str(sender_name);
  std::size_t delivered = 0;
  for (const Member& member : recipients) {
    py::object message = s.incoming_message(py::arg("msg_type") = s.user_message, py::arg("priority") = s.urgent,
                                            py::arg("content") = text, py::arg("sender_id") = "user",
                                            py::arg("sender_name") = sender, py::arg("group_id") = bus->group_id);
    if (bridge::truthy(co_await deliver(bus, member.path, std::move(message)))) ++delivered;
  }
  if (delivered > 0) s.logger.info(texts::user_broadcast_sent(delivered, content));
  co_return py::none();
}

}  // namespace

void define_bus(py::module_& m) {
  py::class_<PyBus, std::shared_ptr<PyBus>> cls(m, "GroupMessageBus");
  cls.doc() = "Passes one group chat's messages to the queues of its member agents.";
  cls.def(py::init([](py::object group_id) {
            // Checked first, so an id that is no str raises TypeError before a manager is made or
            // anything is logged.
            const std::string id = text_arg(group_id, "group_id");
            auto bus = std::make_shared<PyBus>();
            bus->group_id = group_id;
            // Looked up by name on the module at each construction. That function makes the
            // manager when _global_manager is None and keeps it there, so buses share it while
            // that attribute stands.
            bus->queue_mgr = state().module.attr("get_message_queue_manager")();
            state().logger.info(texts::bus_created(id));
            return bus;
          }),
          py::arg("group_id"));

  cls.def_property(
      "group_id", [](const PyBus& b) { return b.group_id; },
      [](PyBus& b, py::object id) { b.group_id = std::move(id); });
  cls.def_property(
      "_queue_mgr", [](const PyBus& b) { return b.queue_mgr; },
      [](PyBus& b, py::object mgr) { b.queue_mgr = std::move(mgr); });
  cls.def_property_readonly("_members", [](const PyBus& b) {
    py::dict out;
    for (const Member& mb : b.roster.members()) out[to_str(mb.path)] = to_str(mb.name);
    return out;
  });
  cls.def_property_readonly("_finished_agents", [](const PyBus& b) {
    py::set out;
    for (const std::string& path : b.roster.finished()) out.add(to_str(path));
    return out;
  });

  cls.def(
      "register_member",
      [](PyBus& b, py::object agent_path, py::object agent_name) {
        const std::string path = text_arg(agent_path, "agent_path");
        // No name (empty, or None from a caller that has none) shows the path.
        const std::string name = agent_name.is_none() ? std::string() : text_arg(agent_name, "agent_name");
        const std::string& shown = b.roster.register_member(path, name);
        state().logger.info(texts::member_registered(shown, path));
      },
      py::arg("agent_path"), py::arg("agent_name") = "");
  cls.def(
      "mark_finished",
      [](PyBus& b, py::object agent_path) { b.roster.mark_finished(text_arg(agent_path, "agent_path")); },
      py::arg("agent_path"));
  cls.def(
      "is_member_finished",
      [](const PyBus& b, py::object agent_path) { return b.roster.is_finished(text_arg(agent_path, "agent_path")); },
      py::arg("agent_path"));
  cls.def_property_readonly("active_members", [](const PyBus& b) {
    py::dict out;
    for (const Member& mb : b.roster.active()) out[to_str(mb.path)] = to_str(mb.name);
    return out;
  });

  cls.def(
      "broadcast_agent_message",
      [](std::shared_ptr<PyBus> b, py::object from_agent, py::object content, py::object broadcast_type) {
        // The text checks run in the call itself, so a wrong argument type raises TypeError there
        // and not when the coroutine is awaited.
        return broadcast_agent_coro(std::move(b), text_arg(from_agent, "from_agent"), text_arg(content, "content"),
                                    text_arg(broadcast_type, "broadcast_type"))
            .into_python(state().b_agent);
      },
      py::arg("from_agent"), py::arg("content"), py::arg("broadcast_type") = "final_response");
  cls.def(
      "broadcast_user_message",
      [](std::shared_ptr<PyBus> b, py::object content, py::object sender_name) {
        return broadcast_user_coro(std::move(b), text_arg(content, "content"), text_arg(sender_name, "sender_name"))
            .into_python(state().b_user);
      },
      py::arg("content"), py::arg("sender_name") = "User");

  // Only the roster is cleared; the group id and the manager stay, so members can be registered
  // again. A broadcast already in its loop goes on with the recipients it copied.
  cls.def("cleanup", [](PyBus& b) {
    b.roster.clear();
    state().logger.info(texts::bus_cleaned(Utf8(b.group_id).view()));
  });
}

}  // namespace corvane::mailrun::binding
