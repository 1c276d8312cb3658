#include "chimewell/set_action.hpp"

#include "calendar/days.hpp"
#include "calendar/pytext.hpp"

namespace corvane::chimewell {
namespace {

std::string or_fallback(const std::string& value, std::string fallback) {
  return value.empty() ? std::move(fallback) : value;
}

std::vector<std::int64_t> widened(const std::vector<int>& days) { return {days.begin(), days.end()}; }

std::string minute_text(const LocalDateTime& t) { return t.date().text() + " " + t.hm_text(); }
std::string second_text(const LocalDateTime& t) { return t.date().text() + " " + t.hms_text(); }

}  // namespace

SetDecision decide_set(const SetRequest& r, const LocalDateTime& now) {
  SetDecision d;
  NewAlarm& a = d.alarm;
  a.mode = or_fallback(r.mode, "once");
  a.time = or_fallback(r.time, "09:00");
  a.label = or_fallback(r.label, a.mode + "Alarm");
  a.message = or_fallback(r.message, "⏰ AlarmRemind: " + a.label);
  a.weekdays_text = r.weekdays;
  a.month_days_text = r.month_days;
  if (!r.weekdays.empty()) a.weekdays = calendar::parse_weekdays(r.weekdays);
  if (!r.month_days.empty()) a.month_days = calendar::parse_month_days(r.month_days);
  a.max_triggers = r.max_triggers;
  if (!r.workflow_id.empty()) a.workflow_id = r.workflow_id;
  if (!r.target_agentid.empty()) a.target_agentid = r.target_agentid;
  a.created_at = now;

  const bool interval = a.mode == "interval";
  if (a.mode == "weekly" && (!a.weekdays || a.weekdays->empty())) {
    d.refusal =
        "weekly ModeRequires weekdays ParameterSpecifyDay of week (if 'mon,wed,fri' or "
        "'0,2,4')";
    return d;
  }
  if (a.mode == "monthly" && (!a.month_days || a.month_days->empty())) {
    d.refusal = "monthly ModeRequires month_days ParameterSpecifyDate (if '1,15')";
    return d;
  }
  if (interval && r.interval_seconds < 60) {
    d.refusal = "interval Mode's interval_seconds MinimalFor 60 seconds";
    return d;
  }
  if (interval) a.interval_seconds = r.interval_seconds;

  AlarmSchedule schedule{a.mode, a.time, std::nullopt, std::nullopt, a.interval_seconds};
  if (a.weekdays) schedule.weekdays = widened(*a.weekdays);
  if (a.month_days) schedule.month_days = widened(*a.month_days);
  const auto due = next_trigger(schedule, now);
  if (!due) {
    d.refusal = "Cannot calculateNext trigger time，pleaseCheckParameter";
    return d;
  }
  a.next_trigger = *due;
  return d;
}

std::string mode_description(const NewAlarm& a) {
  if (a.mode == "once") {
    return "MontimesFixedHour，willat " + minute_text(a.next_trigger) + " Trigger";
  }
  if (a.mode == "daily") return "Daily " + a.time;
  if (a.mode == "weekdays") return "Weekdays(Mon~5th) " + a.time;
  if (a.mode == "weekly") return "everyweek " + a.weekdays_text + " " + a.time;
  if (a.mode == "monthly") return "everyMonth " + a.month_days_text + "number " + a.time;
  const std::int64_t seconds = a.interval_seconds.value_or(0);
  return "everyseparate " + std::to_string(seconds) + "seconds (~" + std::to_string(seconds / 60) + "MinuteMinute)";
}

std::string set_message(const NewAlarm& a) {
  std::string out = "⏰ AlarmalreadySetting!";
  out += "\n  ID: " + a.alarm_id;
  out += "\n  Tag: " + a.label;
  out += "\n  Mode: " + mode_description(a);
  out += "\n  RemindMessage: " + a.message;
  out += "\n  downtimesTrigger: " + second_text(a.next_trigger);
  out += "\n  MaximumTriggertimescount: " +
         (a.max_triggers == 0 ? std::string("Unlimited") : std::to_string(a.max_triggers));
  if (a.workflow_id) out += "\n  BindWorkflow: " + *a.workflow_id;
  if (a.target_agentid) out += "\n  Remind targetAgent: " + *a.target_agentid;
  out +=
      "\n\nAlarm triggeredHourwillDirectionyouSendRemindMessage。canuse action='list' "
      "ViewthehasAlarm，action='delete' DeleteAlarm。";
  return out;
}

std::string workflow_schedule(const NewAlarm& a) {
  if (a.mode == "interval") return "interval::" + std::to_string(a.interval_seconds.value_or(0));
  const auto fields = calendar::pytext::split(a.time, ':');
  std::string time(fields.at(0));
  if (fields.size() > 1) time += ":" + std::string(fields[1]);
  std::string out = a.mode + ":" + time;
  if (a.mode == "weekly") out += ":" + a.weekdays_text;
  if (a.mode == "monthly") out += ":" + a.month_days_text;
  return out;
}

}  // namespace corvane::chimewell
