/*
 * Builds the list action's texts from fields that are already printed: list_message() writes the
 * header with the count, then adds entry() for each alarm, which takes its schedule wording from
 * listed_schedule().
 */
#include "chimewell/list_texts.hpp"

#include "common/utf8.hpp"

namespace corvane::chimewell {
namespace {

std::string first(const std::string& text, std::size_t count) { return std::string(utf8::prefix(text, count)); }

std::string entry(const ListedAlarm& a) {
  std::string out = "  ";
  out += a.enabled ? "✅" : "⏸️";
  out += " [" + first(a.alarm_id, 16) + "] " + a.label + " — " + listed_schedule(a);
  if (!a.workflow_id.empty()) out += " → Workflow:" + first(a.workflow_id, 16);
  // Nineteen characters keep an ISO time down to its seconds: "2030-03-01T09:00:00.250000" prints
  // as "2030-03-01T09:00:00".
  out += "\n      downtimes: " + (a.next_trigger.empty() ? "-" : first(a.next_trigger, 19));
  out += " | alreadyTrigger: " + a.trigger_count + "times";
  return out;
}

}  // namespace

std::string listed_schedule(const ListedAlarm& a) {
  if (a.mode == "once") return "setHour " + a.time;
  if (a.mode == "daily") return "everyDay " + a.time;
  if (a.mode == "weekdays") return "Weekdays " + a.time;
  if (a.mode == "weekly") return "everyweek " + a.weekdays + " " + a.time;
  if (a.mode == "monthly") return "everyMonth " + a.month_days + "number " + a.time;
  if (a.mode == "interval") return "everyseparate " + a.interval_seconds + "seconds";
  // A mode with no wording of its own, such as "test", is printed as it stands, so a record with
  // an unknown mode still gets its entry.
  return a.mode;
}

std::string list_message(const std::string& agent_path, const std::vector<ListedAlarm>& alarms) {
  std::string out = "Agent [" + agent_path + "] total " + std::to_string(alarms.size()) + "  Alarm:\n";
  for (const ListedAlarm& a : alarms) out += "\n" + entry(a);
  return out;
}

std::string empty_list_message(const std::string& agent_path) { return "Agent [" + agent_path + "] none yetAlarm"; }

}  // namespace corvane::chimewell
