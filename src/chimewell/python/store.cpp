// AlarmStore: the host's web API server reads an agent's alarms and replaces them in
// full. A replacement saves the new records before it removes the old ones, so that a
// failure half-way loses no alarm, and brings the engine's timers in line with it.

#include "bridge/callable.hpp"
#include "bridge/hostclass.hpp"
#include "bridge/convert.hpp"
#include "chimewell/python/binding.hpp"

namespace corvane::chimewell::binding {
namespace {

using bridge::Call;
using bridge::Signature;
using bridge::truthy;

bool is_active(py::handle alarm) {
  const Keys& k = state().keys;
  return truthy(field(alarm, k.enabled, Py_True)) && !truthy(field(alarm, k.triggered_once, Py_False));
}

void follow_in_engine(py::handle agent_path, py::handle old_ids, py::handle alarms) {
  if (running_loop().is_none()) {
    // Timers live on the host's loop and are only touched from it.
    logger().warning("AlarmStore: no running event loop，timers of Agent [" + shown(agent_path) + "] not updated");
    return;
  }
  py::object engine = scheduler();
  const Keys& k = state().keys;
  for (py::handle id : old_ids) engine.attr("cancel")(id);
  for (py::handle alarm : alarms) {
    if (is_active(alarm)) {
      engine.attr("schedule")(agent_path, alarm);
    } else {
      engine.attr("cancel")(field(alarm, k.alarm_id, py::str("")));
    }
  }
}

void save(py::handle self, py::handle agent_path, py::handle alarms) {
  const Keys& k = state().keys;
  py::object storage = self.attr("_storage");
  py::list given(py::reinterpret_borrow<py::object>(alarms));
  py::set kept;
  for (py::handle alarm : given) kept.add(field(alarm, k.alarm_id, py::str("")));

  py::list dropped;
  bool unnamed = false;
  for (py::handle old : storage.attr("alarm_load")(agent_path)) {
    py::object id = field(old, k.alarm_id, py::str(""));
    if (!truthy(id)) {
      unnamed = true;  // records without an id cannot be replaced by id
    } else if (!truthy(kept.attr("__contains__")(id))) {
      dropped.append(id);
    }
  }
  if (unnamed) storage.attr("alarm_delete")(agent_path, py::str(""));
  for (py::handle alarm : given) storage.attr("alarm_save")(agent_path, alarm);
  for (py::handle id : dropped) storage.attr("alarm_delete")(agent_path, id);
  follow_in_engine(agent_path, dropped, given);
}

}  // namespace

void define_store(py::module_& m) {
  using bridge::plain_method;
  bridge::ClassSpec spec;
  spec.name = "AlarmStore";
  spec.doc = "An agent's alarms for the host's web API: read and replaced in full.";
  spec.methods = {
      plain_method("__init__", Signature::of({}),
                   [](Call& c) {
                     c.self.attr("_storage") = py::module_::import("core.agent_storage").attr("AgentStorage")();
                     return py::object(py::none());
                   }),
      plain_method("load", Signature::of({"agent_path"}),
                   [](Call& c) { return c.self.attr("_storage").attr("alarm_load")(c.arg(0)); }),
      plain_method("save", Signature::of({"agent_path", "alarms"}),
                   [](Call& c) {
                     save(c.self, c.arg(0), c.arg(1));
                     return py::object(py::none());
                   }),
      plain_method("list_all_agents", Signature::of({}),
                   [](Call& c) { return c.self.attr("_storage").attr("get_all_agent_paths")(); }),
  };
  bridge::define_class(m, spec);
}

}  // namespace corvane::chimewell::binding
