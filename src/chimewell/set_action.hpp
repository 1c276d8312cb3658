#pragma once
// The "set" action of the alarm skill without the host: the fallbacks of its
// parameters, its checks and refusals, the new record's fields, the answer's texts
// and the schedule text that binds a workflow to the alarm's timing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chimewell/record.hpp"

namespace corvane::chimewell {

// The parameters as passed; an empty text or 0 counts as not given.
struct SetRequest {
  std::string mode, time, label, message;
  std::string weekdays, month_days;  // day-list texts
  std::int64_t interval_seconds = 0;
  std::int64_t max_triggers = 0;
  std::string workflow_id, target_agentid;
};

// The fields of the record to create, but its id (which needs the clock and chance).
struct NewAlarm {
  std::string alarm_id;
  std::string mode, time, label, message;
  std::optional<std::vector<int>> weekdays, month_days;  // none: no day text
  std::optional<std::int64_t> interval_seconds;          // only in mode "interval"
  std::int64_t max_triggers = 0;
  LocalDateTime next_trigger;
  LocalDateTime created_at;
  std::optional<std::string> workflow_id, target_agentid;
  std::string weekdays_text, month_days_text;  // as passed, for the texts
};

struct SetDecision {
  std::optional<std::string> refusal;  // the error text; nothing is to be stored
  NewAlarm alarm;
};

// Checks the request and builds the record due after `now`. Throws
// calendar::InvalidClockTime for a time of day outside the clock in the modes that
// need it on the day itself.
SetDecision decide_set(const SetRequest& request, const LocalDateTime& now);

// "Daily 09:00", "everyweek mon,fri 09:00", ...: the mode as the answer shows it.
std::string mode_description(const NewAlarm& alarm);

// The answer's message: every line, joined by line breaks.
std::string set_message(const NewAlarm& alarm);

// The workflow's schedule text for this alarm, in the grammar the workflow timer
// reads: "interval::3600", "daily:20:14", "weekly:09:00:1,3,5". The time is written
// with hour and minute only: a seconds field would stand where the timer reads the
// day list.
std::string workflow_schedule(const NewAlarm& alarm);

}  // namespace corvane::chimewell
