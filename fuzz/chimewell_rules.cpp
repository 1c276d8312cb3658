// Stored alarm records come back from the host's storage, and set requests from a
// model, with any texts in them: the trigger, restore and set rules must handle every
// one without a crash, and what they answer must keep their promises (a trigger after
// its base time, a workflow schedule that reads back to the alarm's mode).
//
// Input: fields separated by '\n': mode, time, weekday text, month-day text, stored
// next trigger, stored last firing, interval seconds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/days.hpp"
#include "calendar/occurrence.hpp"
#include "calendar/pytext.hpp"
#include "calendar/schedule.hpp"
#include "chimewell/restore.hpp"
#include "chimewell/set_action.hpp"
#include "chimewell/timing.hpp"

using namespace corvane::chimewell;
namespace calendar = corvane::calendar;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::int64_t> widen(const std::vector<int>& days) { return {days.begin(), days.end()}; }

template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (const calendar::InvalidClockTime&) {
    // A time of day outside the clock is reported to the caller: allowed.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> f = {"", "", "", "", "", "", ""};
  std::size_t field = 0;
  for (const char c : text) {
    if (c == '\n') {
      if (++field == f.size()) break;
    } else {
      f[field] += c;
    }
  }
  const std::int64_t interval = calendar::pytext::parse_int(f[6]).value_or(0);
  const LocalDateTime now = *LocalDateTime::from_fields(2024, 3, 1, 9, 0, 30, 5);

  AlarmSchedule s{f[0], f[1], widen(calendar::parse_weekdays(f[2])), widen(calendar::parse_month_days(f[3])), interval};
  guarded([&] {
    const auto t = trigger_to_wait_for(f[4], s, now);
    if (t) check(*t > now);
    if (t) check(wait_micros(*t, now) >= 0 && wait_micros(*t, now) <= kMaxWaitMicros);
  });
  guarded([&] {
    const FiringOutcome o = after_firing(s, interval, interval / 2, now, now);
    if (o.next) check(*o.next > now && o.end == FiringEnd::kGoesOn);
    changes_of(o);
  });
  StoredAlarm stored{true, false, s, f[4], f[5]};
  if (f[5].empty()) stored.last_triggered.reset();
  const RestorePlan plan = plan_restore(stored, now);
  if (plan.new_next) check(*plan.new_next > now && plan.stale && !plan.drop);
  if (plan.missed != Missed::kNo) check(plan.stale);

  SetRequest r{f[0], f[1], "label", "", f[2], f[3], interval, 0, "wf", ""};
  guarded([&] {
    const SetDecision d = decide_set(r, now);
    if (d.refusal) return;
    check(d.alarm.next_trigger > now);
    set_message(d.alarm);
    const calendar::Schedule back = calendar::parse_schedule_string(workflow_schedule(d.alarm));
    if (d.alarm.mode == "interval") check(back.interval_seconds == interval);
  });
  return 0;
}
