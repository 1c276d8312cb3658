#pragma once
// The "list" action's texts: a header and one entry per stored alarm.

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::chimewell {

// One stored record's fields, each already in its printed form (the binding prints
// the host's values as the host prints them); the defaults are those of a missing
// field.
struct ListedAlarm {
  bool enabled = true;
  std::string mode = "once";
  std::string label = "Weicommandname";
  std::string time = "??:??";
  std::string alarm_id;
  std::string next_trigger;  // empty: none
  std::string trigger_count = "0";
  std::string workflow_id;  // empty: none
  std::string weekdays = "[]";
  std::string month_days = "[]";
  std::string interval_seconds = "0";
};

// "everyDay 09:00", "everyweek [0, 2] 09:00", ...
std::string listed_schedule(const ListedAlarm& alarm);

// The whole message: the header, an empty line, then one entry per alarm.
std::string list_message(const std::string& agent_path, const std::vector<ListedAlarm>& alarms);

// The message when the agent has no alarm.
std::string empty_list_message(const std::string& agent_path);

}  // namespace corvane::chimewell
