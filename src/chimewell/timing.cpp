#include "chimewell/timing.hpp"

#include <algorithm>

namespace corvane::chimewell {

std::optional<LocalDateTime> trigger_to_wait_for(std::optional<std::string_view> stored, const AlarmSchedule& schedule,
                                                 const LocalDateTime& now) {
  if (stored && !stored->empty()) {
    if (const auto kept = read_stored_time(*stored); kept && *kept > now) return kept;
  }
  return next_trigger(schedule, now);
}

std::int64_t wait_micros(const LocalDateTime& trigger, const LocalDateTime& now) {
  return std::clamp<std::int64_t>(calendar::micros_between(now, trigger), 0, kMaxWaitMicros);
}

bool is_due(const LocalDateTime& trigger, const LocalDateTime& now) {
  return calendar::micros_between(now, trigger) <= kEarlyWakeMicros;
}

bool limit_reached(std::int64_t trigger_count, std::int64_t max_triggers) {
  return max_triggers > 0 && trigger_count >= max_triggers;
}

FiringOutcome after_firing(const AlarmSchedule& schedule, std::int64_t trigger_count, std::int64_t max_triggers,
                           const LocalDateTime& served, const LocalDateTime& wake) {
  FiringOutcome out;
  out.trigger_count = plus_one(trigger_count);
  out.last_triggered = wake;
  // The limit comes first: a one-time alarm limited to one firing ends by its limit.
  if (limit_reached(out.trigger_count, max_triggers)) {
    out.end = FiringEnd::kLimit;
    return out;
  }
  if (schedule.mode == "once") {
    out.end = FiringEnd::kOnce;
    return out;
  }
  out.next = next_trigger(schedule, std::max(wake, served));
  out.end = out.next ? FiringEnd::kGoesOn : FiringEnd::kNoNext;
  return out;
}

Changes changes_of(const FiringOutcome& o) {
  const FieldChange count{"trigger_count", o.trigger_count};
  const FieldChange last{"last_triggered", o.last_triggered.iso_text()};
  switch (o.end) {
    case FiringEnd::kLimit:
    case FiringEnd::kOnce: return {{"enabled", false}, {"triggered_once", true}, count, last};
    case FiringEnd::kNoNext: return {{"enabled", false}, count, last};
    case FiringEnd::kGoesOn: break;
  }
  return {{"next_trigger", o.next->iso_text()}, count, last};
}

}  // namespace corvane::chimewell
