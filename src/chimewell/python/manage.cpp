// The alarm skill's management actions: "list", "delete", "pause", "resume" and
// "test". The first four work on the alarms stored under the call's agent path and keep
// the engine in step; "test" hands one reminder to the host's callback.

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "calendar/python/host_calendar.hpp"
#include "chimewell/python/binding.hpp"
#include "chimewell/list_texts.hpp"

namespace corvane::chimewell::binding {
namespace {

using bridge::Call;
using bridge::Coro;
using bridge::Signature;
using bridge::text_exact;
using bridge::truthy;

// The fallbacks serve only missing fields: a label stored as None prints "None". For next_trigger
// and workflow_id, None is turned into the empty text instead, which the entry shows as "-" or
// leaves out.
ListedAlarm listed(py::handle alarm) {
  const Keys& k = state().keys;
  ListedAlarm a;
  a.enabled = truthy(field(alarm, k.enabled, Py_True));
  a.mode = shown(field(alarm, k.mode, py::str("once")));
  a.label = shown(field(alarm, k.label, py::str("Weicommandname")));
  a.time = shown(field(alarm, k.time, py::str("??:??")));
  a.alarm_id = shown(field(alarm, k.alarm_id, py::str("")));
  if (py::object next = field(alarm, k.next_trigger); truthy(next)) a.next_trigger = shown(next);
  a.trigger_count = shown(field(alarm, k.trigger_count, py::int_(0)));
  if (py::object wf = field(alarm, k.workflow_id); truthy(wf)) a.workflow_id = shown(wf);
  a.weekdays = shown(field(alarm, k.weekdays, py::list()));
  a.month_days = shown(field(alarm, k.month_days, py::list()));
  a.interval_seconds = shown(field(alarm, k.interval_seconds, py::int_(0)));
  return a;
}

// Reads storage alone, so it shows what was last saved, not the maps the engine's tasks hold. The
// message shortens ids and times for reading, while the output carries the records whole as JSON.
Coro action_list(py::object self, py::object agent_path, py::object kw) {
  py::object alarms = self.attr("_get_storage")().attr("alarm_load")(agent_path);
  const std::string path = shown(agent_path);
  if (py::len(alarms) == 0) {
    const py::str message = text_exact(empty_list_message(path));
    const py::str output = text_exact("[]");
    co_return host().result({.success = true, .message = message, .output = output});
  }
  std::vector<ListedAlarm> entries;
  for (py::handle alarm : alarms) entries.push_back(listed(alarm));
  const py::str message = text_exact(list_message(path, entries));
  const py::str output = text_exact(bridge::dumps_indent2(alarms));
  co_return host().result({.success = true, .message = message, .output = output});
}

// An id action's call: the id it names, without surrounding white space, and the
// storage and engine it acts on.
struct IdCall {
  py::str id;
  std::string id_text;
  py::object storage;
  py::object engine;
};

// Gives nullopt for a missing, empty or blank id, so each action can answer with its own text.
// Other values go through str(): the number 42 becomes "42", and " a1 " becomes "a1". Storage and
// engine are asked for only once the id holds.
std::optional<IdCall> id_call(py::handle self, py::handle kw) {
  py::object v = field(kw, state().keys.alarm_id, py::str(""));
  if (!truthy(v)) return std::nullopt;
  IdCall c;
  c.id = bridge::str_of(v).attr("strip")();
  c.id_text = shown(c.id);
  if (c.id_text.empty()) return std::nullopt;
  c.storage = self.attr("_get_storage")();
  c.engine = self.attr("_get_scheduler")();
  return c;
}

py::object not_stored(const IdCall& c) { return host().fail("Alarm does not exist: " + c.id_text); }

// Storage decides first. The engine knows alarms by id alone, so cancelling before the record is
// found under this agent path could end the timer of another agent's alarm with the same id.
Coro action_delete(py::object self, py::object agent_path, py::object kw) {
  const auto c = id_call(self, kw);
  if (!c) co_return host().fail("DeleteAlarmRequires alarm_id Parameter");
  if (!truthy(c->storage.attr("alarm_delete")(agent_path, c->id))) co_return not_stored(*c);
  c->engine.attr("cancel")(c->id);
  co_return host().ok("Alarm deleted: " + c->id_text);
}

// The record stays, with enabled set to False, so the alarm can be resumed and a later restore
// reads it as paused. Only then is its timer cancelled; as in action_delete(), an id not stored
// under this path leaves the engine alone.
Coro action_pause(py::object self, py::object agent_path, py::object kw) {
  const auto c = id_call(self, kw);
  if (!c) co_return host().fail("PauseAlarmRequires alarm_id Parameter");
  py::dict changes;
  changes[state().keys.enabled] = py::bool_(false);
  if (!truthy(c->storage.attr("alarm_update")(agent_path, c->id, changes))) {
    co_return not_stored(*c);
  }
  c->engine.attr("cancel")(c->id);
  co_return host().ok("Alarm paused: " + c->id_text);
}

// Works on the record read from storage, because the engine needs the whole map and not just the
// changes. Resuming an alarm that still has a timer is possible: schedule() cancels that timer
// before it makes the new one.
Coro action_resume(py::object self, py::object agent_path, py::object kw) {
  const Keys& k = state().keys;
  const auto c = id_call(self, kw);
  if (!c) co_return host().fail("RecoveryAlarmRequires alarm_id Parameter");
  py::object record = c->storage.attr("alarm_get")(agent_path, c->id);
  if (!truthy(record)) co_return not_stored(*c);
  py::dict changes;
  changes[k.enabled] = py::bool_(true);
  changes[k.triggered_once] = py::bool_(false);
  // Storage gets the two flags only; the emptied next_trigger is added afterwards and goes just
  // into the map handed to the engine.
  c->storage.attr("alarm_update")(agent_path, c->id, changes);
  // schedule() offers a trigger it finds in the map to trigger_to_wait_for(). An alarm paused with
  // Monday 09:00 and resumed on Wednesday would bring Monday's time along; None makes the engine
  // work from the schedule and the present time.
  changes[k.next_trigger] = py::none();  // counted afresh from now by the engine
  write_into(record, changes);
  c->engine.attr("schedule")(agent_path, record);
  co_return host().ok("Alarm resumed: " + c->id_text);
}

// Goes to the callback directly, past the timer tasks: no executing mark is set, no firing is
// counted and nothing is stored. It needs no alarm_id and can run while the engine is stopped.
Coro action_test(py::object self, py::object agent_path, py::object kw) {
  const Keys& k = state().keys;
  py::object label = field(kw, k.label);
  py::object message = field(kw, k.message);
  if (!truthy(label)) label = py::str("TestAlarm");
  // Built after the label has its default, since it uses it: label "Tea" without a message gives
  // "⏰ TestAlarmRemind: Tea", and with neither given the text ends in "TestAlarm".
  if (!truthy(message)) message = bridge::join({py::str("⏰ TestAlarmRemind: "), label});
  py::object callback = self.attr("_get_scheduler")().attr("_callback");
  // Without a callback the action still succeeds, and its message shows the text along with a note
  // that nothing was sent.
  if (!truthy(callback)) {
    co_return host().ok("TestAlarmMessagecontent: " + shown(message) +
                        "\n(Note: AlarmCallbackStillWeiSetting，MessageWeiActualSend)");
  }
  // The callback gets a map of the same kind as for a real alarm but with these four fields only,
  // so it has to cope with the others missing.
  py::dict test;
  test[k.alarm_id] = py::str("test");
  test[k.mode] = py::str("test");
  test[k.label] = label;
  test[k.message] = message;
  std::optional<bridge::ErrorInfo> failure;
  try {
    co_await callback(agent_path, test);
  } catch (const std::exception&) {
    // The error is kept as a value, so a failing callback becomes a failed result that carries its
    // text instead of an exception for the caller.
    failure = bridge::current_error();
  }
  if (failure) co_return host().fail("TestTriggerFailed: " + failure->text);
  co_return host().ok("TestAlarmalreadyTrigger! RemindMessage: " + shown(message));
}

using ActionFn = Coro (*)(py::object, py::object, py::object);

// Makes a Python method of an action. Calling it only builds the coroutine; the action's work is
// done when that is awaited.
py::object action_method(const char* name, ActionFn fn) {
  const std::string qualname = std::string("Chimewell.") + name;
  return bridge::make_method({name, qualname, Signature::of({"agent_path", "kw"}),
                              [fn, qualname](Call& c) {
                                return fn(c.self, py::reinterpret_borrow<py::object>(c.arg(0)),
                                          py::reinterpret_borrow<py::object>(c.arg(1)))
                                    .into_python(qualname.c_str());
                              },
                              ""});
}

}  // namespace

// Adds to the caller's list and leaves what is there alone. Each name is given twice, as the
// attribute and as the method's own name, and the two should stay the same.
void add_management_actions(std::vector<std::pair<std::string, py::object>>& attributes) {
  attributes.emplace_back("_action_list", action_method("_action_list", &action_list));
  attributes.emplace_back("_action_delete", action_method("_action_delete", &action_delete));
  attributes.emplace_back("_action_pause", action_method("_action_pause", &action_pause));
  attributes.emplace_back("_action_resume", action_method("_action_resume", &action_resume));
  attributes.emplace_back("_action_test", action_method("_action_test", &action_test));
}

}  // namespace corvane::chimewell::binding
