// The "alarm" skill: its declaration to the host, the dispatch of its actions, the
// storage and engine it works with, and the "set" action with the workflow binding.
// The other actions are in manage.cpp.

#include <cmath>

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "calendar/python/host_calendar.hpp"
#include "chimewell/python/binding.hpp"
#include "chimewell/set_action.hpp"
#include "common/clock.hpp"

namespace corvane::chimewell::binding {

// manage.cpp
void add_management_actions(std::vector<std::pair<std::string, py::object>>& attributes);

namespace {

using bridge::Call;
using bridge::Coro;
using bridge::Signature;
using bridge::text_exact;
using bridge::truthy;

constexpr const char* kDescription =
    "Alarm management — setHourReminder tools，ForinSpecifyTimegiveAgentSendRemindMessage，"
    "RemindAgentselfJigodosomeThing。SupportssetHourAlarm(mode=once)andmanytypesre-restoreMode: "
    "daily(everyDay)、weekdays(Weekdays)、weekly(everyweekSpecifyDay)、monthly(everyMonthSpecifyDay)"
    "、interval(CustomInterval)。【coresheartoriginalthen】Alarm = RemindAgentgodoThing; "
    "Tickloom(Scheduled trigger) = autoExecute workflow。BothnotneedMixuseorre-restoreSetting。"
    "1) ifresultTaskcanbycompleteallautomation（ifDailysetHourSearchnewnewsConcurrencyEmail），"
    "shouldtheinWorkflowinSettingScheduled trigger，toTimeautoExecute，notRequiresAdditional "
    "setAlarm。2) ifresultTaskRequiresAgentSubjective judgmentorInteraction（if'Daily9Reminder "
    "at timeICheckSystemStatus'），thenuseAlarmRemindAgent。3) ifresultBearheartWorkflowautoExecute"
    "'sResultnotreliable，Can add a delayed alarm step at end of workflow，"
    "RemindAgentCheckExecution result，andnotisre-restoreSettingAlarmgoTrigger sameMonTask。"
    "4) Avoid setting both scheduled trigger and alarm for same thing，This causes duplicate "
    "execution。onlyRequiresSetMontimes：Use scheduled trigger for auto-execution，Use alarm for "
    "human confirmation。Example:'Daily9Reminder at timeIlooknewnews'→useAlarm; 'Daily9Auto at "
    "timeSearchnewNews andSummarysendEmail'→useWorkflowScheduled trigger; 'Daily9Auto-send at "
    "timeEmail，9Point10MinuteRemindICheckEmailiswhethersendout'→WorkflowScheduled trigger+Mon "
    "LatencyCheckAlarm。Supportstarget_agentidParameter，canbySettingAlarmRemind specified agent "
    "to do something（CrossAgentRemind）。";

// A parameter given as text: empty when it is missing or false; anything but a str as
// str() shows it.
std::string text_kw(py::handle kw, const char* key) {
  py::object v = field(kw, py::str(key));
  return truthy(v) ? shown(v) : std::string();
}

// int() of a number parameter, 0 when it is missing or false. A value int() refuses
// raises its own TypeError or ValueError.
py::object whole_number_kw(py::handle kw, const char* key) {
  py::object v = field(kw, py::str(key));
  if (!truthy(v)) return py::int_(0);
  return bridge::py_cache().builtin_int(v);
}

py::object optional_text(const std::optional<std::string>& text) {
  return text ? py::object(text_exact(*text)) : py::object(py::none());
}

py::object day_list_value(const std::optional<std::vector<int>>& days) {
  if (!days) return py::none();
  py::list out;
  for (const int d : *days) out.append(py::int_(d));
  return out;
}

std::string new_alarm_id() {
  const auto seconds = static_cast<std::int64_t>(std::floor(wall_seconds()));
  const std::string hex = bridge::utf8_exact(bridge::py_cache().uuid4()().attr("hex"));
  return make_alarm_id(seconds, hex);
}

// The record in its field order, with the numbers as int() made them.
py::dict record_of(const NewAlarm& a, const py::object& interval, const py::object& max) {
  const Keys& k = state().keys;
  py::dict r;
  r[k.alarm_id] = text_exact(a.alarm_id);
  r[k.mode] = text_exact(a.mode);
  r[k.time] = text_exact(a.time);
  r[k.label] = text_exact(a.label);
  r[k.message] = text_exact(a.message);
  r[k.weekdays] = day_list_value(a.weekdays);
  r[k.month_days] = day_list_value(a.month_days);
  r[k.interval_seconds] = a.interval_seconds ? interval : py::object(py::none());
  r[k.max_triggers] = max;
  r[k.enabled] = py::bool_(true);
  r[k.trigger_count] = py::int_(0);
  r[k.last_triggered] = py::none();
  r[k.next_trigger] = text_exact(a.next_trigger.iso_text());
  r[k.created_at] = text_exact(a.created_at.iso_text());
  r[k.workflow_id] = optional_text(a.workflow_id);
  r[k.target_agentid] = optional_text(a.target_agentid);
  return r;
}

// Points the workflow's timer at the alarm's schedule; the error text when it failed.
std::optional<std::string> bind_workflow(py::handle self, py::handle agent_path, const NewAlarm& a) {
  try {
    py::object storage = self.attr("_get_storage")();
    const std::string schedule = workflow_schedule(a);
    py::dict changes;
    changes["schedule"] = text_exact(schedule);
    changes["alarm_id"] = text_exact(a.alarm_id);
    storage.attr("workflow_update")(agent_path, text_exact(*a.workflow_id), changes);
    logger().info("alreadySyncWorkflow [" + *a.workflow_id + "] 's schedule Field: " + schedule);
    return std::nullopt;
  } catch (const std::exception&) {
    return bridge::current_error().text;
  }
}

Coro action_set(py::object self, py::object agent_path, py::object kw) {
  SetRequest r;
  r.mode = text_kw(kw, "mode");
  r.time = text_kw(kw, "time");
  r.label = text_kw(kw, "label");
  r.message = text_kw(kw, "message");
  r.weekdays = text_kw(kw, "weekdays");
  r.month_days = text_kw(kw, "month_days");
  const py::object interval = whole_number_kw(kw, "interval_seconds");
  const py::object max = whole_number_kw(kw, "max_triggers");
  r.interval_seconds = int_of(interval).value_or(0);
  r.max_triggers = int_of(max).value_or(0);
  r.workflow_id = text_kw(kw, "workflow_id");
  r.target_agentid = text_kw(kw, "target_agentid");

  SetDecision d = decide_set(r, now());  // a time off the clock raises ValueError here
  if (d.refusal) co_return host().fail(*d.refusal);
  NewAlarm& a = d.alarm;

  py::object storage = self.attr("_get_storage")();
  if (a.workflow_id && !truthy(storage.attr("workflow_load")(agent_path, text_exact(*a.workflow_id)))) {
    co_return host().fail("Workflow does not exist: " + *a.workflow_id);
  }
  a.alarm_id = new_alarm_id();
  py::dict record = record_of(a, interval, max);
  py::object filed_under = a.target_agentid ? py::object(text_exact(*a.target_agentid)) : agent_path;
  storage.attr("alarm_save")(filed_under, record);
  py::object engine = self.attr("_get_scheduler")();
  engine.attr("schedule")(filed_under, record);

  if (a.workflow_id) {
    if (const auto error = bind_workflow(self, agent_path, a)) {
      // An alarm whose workflow was not bound is not what was asked for: none is set.
      const std::string text = "SyncWorkflow schedule FieldFailed: " + *error;
      logger().error(text);
      engine.attr("cancel")(text_exact(a.alarm_id));
      storage.attr("alarm_delete")(filed_under, text_exact(a.alarm_id));
      co_return host().fail(text);
    }
  }
  const py::str message = text_exact(set_message(a));
  const py::str output = text_exact(bridge::dumps_indent2(record));
  co_return host().result({.success = true, .message = message, .output = output});
}

// The agent path a call acts for: `agentid`, else the calling agent, else "default".
py::object agent_path_of(py::handle kw) {
  for (const char* key : {"agentid", "_agent_path"}) {
    py::object v = field(kw, py::str(key));
    if (truthy(v)) return py::isinstance<py::str>(v) ? v : py::object(bridge::str_of(v));
  }
  return py::str("default");
}

Coro execute(py::object self, py::dict kwargs) {
  py::object action = kwargs.attr("pop")("action", py::str(""));
  py::str name = truthy(action) ? bridge::str_of(action) : py::str("");
  name = name.attr("strip")().attr("lower")();
  const std::string normalised = shown(name);
  if (normalised.empty()) co_return host().fail("Missing action Parameter");
  static const char* const kActions[] = {"set", "list", "delete", "pause", "resume", "test"};
  bool known = false;
  for (const char* a : kActions) known = known || normalised == a;
  if (!known) {
    co_return host().fail("Unknown action: " + normalised + "。Supports: set, list, delete, pause, resume, test");
  }
  py::object method = self.attr(("_action_" + normalised).c_str());
  py::object result = co_await method(agent_path_of(kwargs), kwargs);
  co_return result;
}

py::object storage_of_host() { return py::module_::import("core.agent_storage").attr("AgentStorage")(); }

}  // namespace

void define_skill(py::module_& m) {
  std::vector<std::pair<std::string, py::object>> attributes;
  attributes.emplace_back(
      "_get_storage",
      bridge::make_method({"_get_storage", "Chimewell._get_storage", Signature::of({}),
                           [](Call&) { return storage_of_host(); }, "A fresh handle on the host's agent storage."}));
  attributes.emplace_back("_get_scheduler",
                          bridge::make_method({"_get_scheduler", "Chimewell._get_scheduler", Signature::of({}),
                                               [](Call& c) -> py::object {
                                                 py::object engine = scheduler();
                                                 if (engine.attr("_storage").is_none()) {
                                                   try {
                                                     engine.attr("set_storage")(c.self.attr("_get_storage")());
                                                   } catch (const std::exception&) {
                                                     // The engine goes on without storage; its progress is then not
                                                     // kept.
                                                     logger().warning("AlarmScheduler storage injection failed: " +
                                                                      bridge::current_error().text);
                                                   }
                                                 }
                                                 return engine;
                                               },
                                               "The process's alarm engine, given a storage when it has none."}));
  attributes.emplace_back(
      "_action_set", bridge::make_method({"_action_set", "Chimewell._action_set", Signature::of({"agent_path", "kw"}),
                                          [](Call& c) {
                                            return action_set(c.self, py::reinterpret_borrow<py::object>(c.arg(0)),
                                                              py::reinterpret_borrow<py::object>(c.arg(1)))
                                                .into_python("Chimewell._action_set");
                                          },
                                          ""}));
  add_management_actions(attributes);

  namespace param = bridge::param;
  // Execute names `action` alone; the other parameters reach it in the keyword dict.
  bridge::define_skill(
      m, {.class_name = "Chimewell",
          .doc = "Alarms for agents: set, list, delete, pause, resume and test reminders.",
          .name = "alarm",
          .description = kDescription,
          .category = "productivity",
          .params = {param::text("action",
                                 "Action type: set(SettingAlarm), list(ColumnoutAlarm), delete(DeleteAlarm), "
                                 "pause(PauseAlarm), resume(RecoveryAlarm), test(TestTrigger)")
                         .choices({"set", "list", "delete", "pause", "resume", "test"})
                         .execute_default(""),
                     // The calling agent, not "default": an alarm set for oneself reaches oneself.
                     param::text("agentid", "Agent ID，Default: the calling agent").optional("").in_kwargs(),
                     param::text("alarm_id", "Alarm ID（delete/pause/resume Hourused)").optional("").in_kwargs(),
                     param::text("mode",
                                 "AlarmMode: once(MontimesFixedHour), daily(everyDay), weekdays(Weekdays), "
                                 "weekly(everyweekSpecifyDay), monthly(everyMonthSpecifyDay), "
                                 "interval(CustomInterval)")
                         .optional("once")
                         .choices({"once", "daily", "weekdays", "weekly", "monthly", "interval"})
                         .in_kwargs(),
                     param::text("time",
                                 "Trigger time，HH:MM Format (24smallHourSystem)。once Mode: "
                                 "ifresultSpecifyTimealreadypastthentimesDayTrigger。daily/weekdays/weekly/"
                                 "monthly: everytimesTrigger'sHourMoment。Example: '09:00', '14:30', '23:59'")
                         .optional("09:00")
                         .in_kwargs(),
                     param::text("label",
                                 "AlarmTag/Name，if 'EarlywillRemind', 'Daily check-in', "
                                 "'Weekly report reminder'")
                         .optional("")
                         .in_kwargs(),
                     param::text("message",
                                 "Alarm triggeredHourSendgive Agent 'sRemindMessagecontent。"
                                 "shouldClearDescriptionneedAgentdowhat，if'pleaseCheckWorkflowExecution result'"
                                 "or'pleaseViewTodayDaySystemStatus'")
                         .optional("")
                         .in_kwargs(),
                     // Digits are read with Monday as 0, as the calendar reads them.
                     param::text("weekdays",
                                 "weekly ModedownTriggerDay of week。SupportsmanytypesFormat: 'mon,wed,fri' or "
                                 "'0,2,4' or '周一,周三,周五' or 'mon-fri'。0or7=Mon, 1=Tue, ..., 6=Sun")
                         .optional("")
                         .in_kwargs(),
                     param::text("month_days",
                                 "monthly ModeDate for next trigger，commaMinuteseparate。if '1,15' "
                                 "TableShoweveryMonth1numberand15number")
                         .optional("")
                         .in_kwargs(),
                     param::integer("interval_seconds",
                                    "interval ModeInterval in seconds，Minimal60seconds。if "
                                    "1800=every30MinuteMinute, 3600=every1smallHour, 7200=every2smallHour")
                         .optional(0)
                         .in_kwargs(),
                     param::integer("max_triggers",
                                    "MaximumTriggertimescount，0TableIndicates unlimited。"
                                    "ifSetFor3thenTrigger3timesafterAuto-disable")
                         .optional(0)
                         .in_kwargs(),
                     param::text("workflow_id",
                                 "Bind'sWorkflowID，Alarm triggeredHourautoExecutetheWorkflow。"
                                 "notFillthenonlySendRemindMessage")
                         .optional("")
                         .in_kwargs(),
                     param::text("target_agentid",
                                 "goalAgentID，Alarm triggeredHourRemind thisAgent。"
                                 "notFillthenRemindwhenfrontAgent(self)")
                         .optional("")
                         .in_kwargs()},
          .execute = &execute,
          .extra_attributes = std::move(attributes)});
}

}  // namespace corvane::chimewell::binding
