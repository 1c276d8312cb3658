#include "chimewell/restore.hpp"

#include <algorithm>
#include <limits>

#include "calendar/iso.hpp"
#include "calendar/occurrence.hpp"
#include "chimewell/timing.hpp"

namespace corvane::chimewell {
namespace {

constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / LocalDateTime::kMicrosPerSecond;

bool listed(const std::optional<std::vector<std::int64_t>>& days, std::int64_t day) {
  return days && std::find(days->begin(), days->end(), day) != days->end();
}

bool due_today(const AlarmSchedule& s, const LocalDateTime& now) {
  const std::string_view mode = *s.mode;
  if (mode == "daily") return true;
  if (mode == "weekdays") return now.weekday() <= 4;
  if (mode == "weekly") return listed(s.weekdays, now.weekday());
  if (mode == "monthly") return listed(s.month_days, now.day());
  return false;
}

bool fired_today(const std::optional<std::string>& last, const LocalDateTime& now) {
  if (!last) return false;
  const auto parsed = calendar::parse_iso_datetime(*last);
  return parsed && parsed->wall.date() == now.date();  // any zone dropped
}

void decide_missed(const StoredAlarm& a, const LocalDateTime& now, RestorePlan& plan) {
  const AlarmSchedule& s = a.schedule;
  if (*s.mode == "interval") {
    const std::int64_t interval = s.interval_seconds.value_or(0);
    if (!a.last_triggered || interval <= 0) return;  // never fired: nothing to catch up
    const auto last = read_stored_time(*a.last_triggered);
    if (!last) return;
    // An interval longer than any date range has never passed.
    if (interval > kMaxSeconds) return;
    const std::int64_t elapsed = calendar::micros_between(*last, now);
    if (elapsed < interval * LocalDateTime::kMicrosPerSecond) return;
    plan.missed = Missed::kInterval;
    plan.elapsed_seconds = elapsed / LocalDateTime::kMicrosPerSecond;
    plan.interval_seconds = interval;
    return;
  }
  if (!due_today(s, now) || fired_today(a.last_triggered, now)) return;
  // An unreadable time of day counts as midnight.
  const auto target = s.time ? calendar::read_trigger_fields(*s.time) : std::nullopt;
  const std::int64_t hour = target ? target->hour : 0;
  const std::int64_t minute = target ? target->minute : 0;
  if (now.hour() > hour || (now.hour() == hour && now.minute() >= minute)) {
    plan.missed = Missed::kToday;
  }
}

}  // namespace

RestorePlan plan_restore(const StoredAlarm& a, const LocalDateTime& now) {
  RestorePlan plan;
  if (!a.enabled || a.triggered_once) {
    plan.active = false;
    return plan;
  }
  if (!a.next_trigger) return plan;
  const auto next = read_stored_time(*a.next_trigger);
  if (!next || *next >= now) return plan;
  plan.stale = true;
  if (a.schedule.mode && is_recurring(*a.schedule.mode)) decide_missed(a, now, plan);
  try {
    plan.new_next = next_trigger(a.schedule, now);
    plan.drop = !plan.new_next;
  } catch (const calendar::InvalidClockTime&) {
    // Left as it is: scheduling reports the unusable time.
  }
  return plan;
}

CatchupOutcome after_catchup(std::int64_t trigger_count, std::int64_t max_triggers, const LocalDateTime& now) {
  CatchupOutcome out;
  out.trigger_count = plus_one(trigger_count);
  out.last_triggered = now;
  out.limit = limit_reached(out.trigger_count, max_triggers);
  return out;
}

Changes changes_of(const CatchupOutcome& o) {
  Changes changes;
  if (o.limit) {
    changes.push_back({"enabled", false});
    changes.push_back({"triggered_once", true});
  }
  changes.push_back({"trigger_count", o.trigger_count});
  changes.push_back({"last_triggered", o.last_triggered.iso_text()});
  return changes;
}

}  // namespace corvane::chimewell
