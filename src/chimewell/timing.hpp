#pragma once
// The alarm engine's rules: which trigger a (re)scheduled alarm waits for, how long
// one wait lasts, when a wake counts as the trigger, and what a firing does to the
// record (counting, the trigger limit, one-time alarms, the following trigger).

#include <cstdint>
#include <optional>
#include <string_view>

#include "chimewell/record.hpp"

namespace corvane::chimewell {

// One wait never exceeds a day, so a task re-reads its trigger at least daily.
inline constexpr std::int64_t kMaxWaitMicros = 86'400 * LocalDateTime::kMicrosPerSecond;
// A wake at most this early counts as the trigger (a timer may wake a little early).
inline constexpr std::int64_t kEarlyWakeMicros = 2 * LocalDateTime::kMicrosPerSecond;

// The trigger an alarm waits for when it is scheduled: the stored one (a readable
// naive time) while it lies ahead of `now`, whatever the mode says; else the calendar's
// next from `now`. None: no trigger can be computed. Throws calendar::InvalidClockTime.
std::optional<LocalDateTime> trigger_to_wait_for(std::optional<std::string_view> stored, const AlarmSchedule& schedule,
                                                 const LocalDateTime& now);

// The length of the next wait: the time left, 0 when past, at most a day.
std::int64_t wait_micros(const LocalDateTime& trigger, const LocalDateTime& now);

// True when a wake at `now` serves `trigger`.
bool is_due(const LocalDateTime& trigger, const LocalDateTime& now);

enum class FiringEnd {
  kGoesOn,  // a following trigger was found
  kLimit,   // trigger_count reached a positive max_triggers
  kOnce,    // a one-time alarm has fired
  kNoNext,  // no following trigger can be computed
};

struct FiringOutcome {
  std::int64_t trigger_count = 0;  // this firing counted
  LocalDateTime last_triggered;    // the wake time
  FiringEnd end = FiringEnd::kGoesOn;
  std::optional<LocalDateTime> next;  // with kGoesOn
};

// After a firing of `served` woken at `wake`. The schedule's mode is the one the task
// read when it started. The following trigger is counted from the wake time, or from
// the trigger served when the wake came early: a daily alarm woken a second before
// its time must not find that same time again. Throws calendar::InvalidClockTime when
// the time of day lies outside the clock.
FiringOutcome after_firing(const AlarmSchedule& schedule, std::int64_t trigger_count, std::int64_t max_triggers,
                           const LocalDateTime& served, const LocalDateTime& wake);

// The fields a firing writes, in the map and through the storage update.
Changes changes_of(const FiringOutcome& outcome);

// True when a count has reached a positive limit (0 or less: no limit).
bool limit_reached(std::int64_t trigger_count, std::int64_t max_triggers);

}  // namespace corvane::chimewell
