#pragma once
// Bringing stored alarms back after a restart: which records are live, refreshing a
// trigger time that passed while the service was down, and whether a recurring
// alarm missed a firing in that time and gets one catch-up firing now.

#include <cstdint>
#include <optional>
#include <string>

#include "chimewell/record.hpp"

namespace corvane::chimewell {

// What the restore reads of one stored record.
struct StoredAlarm {
  bool enabled = true;
  bool triggered_once = false;
  AlarmSchedule schedule;
  std::optional<std::string> next_trigger;    // a non-empty text, else none
  std::optional<std::string> last_triggered;  // a non-empty text, else none
};

enum class Missed {
  kNo,
  kInterval,  // an interval has passed since the last firing
  kToday,     // today's firing time has come while the service was down
};

struct RestorePlan {
  bool active = true;                     // false: disabled or ended, passed over
  bool stale = false;                     // next_trigger lay before now
  std::optional<LocalDateTime> new_next;  // stale and recomputed: store it
  bool drop = false;                      // stale and no next time: no task, not counted
  Missed missed = Missed::kNo;
  std::int64_t elapsed_seconds = 0;   // with kInterval, cut to whole seconds
  std::int64_t interval_seconds = 0;  // with kInterval
};

// The plan for one record at `now` (one reading of the clock for the whole pass).
// A clock time outside the clock ends the refresh quietly: the plan keeps what was
// decided before it (the missed firing included) and the alarm is scheduled as it is.
//
// A firing counts as missed from its trigger minute on, so that a restart within
// that minute does not lose the day's firing (the refreshed trigger is tomorrow's).
RestorePlan plan_restore(const StoredAlarm& alarm, const LocalDateTime& now);

// A catch-up firing finished at `now`: counted, and ended when it reached the limit,
// as an ordinary firing would be.
struct CatchupOutcome {
  std::int64_t trigger_count = 0;
  LocalDateTime last_triggered;
  bool limit = false;
};
CatchupOutcome after_catchup(std::int64_t trigger_count, std::int64_t max_triggers, const LocalDateTime& now);
Changes changes_of(const CatchupOutcome& outcome);

}  // namespace corvane::chimewell
