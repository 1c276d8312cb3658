// The chimewell core on its own: which trigger a scheduled alarm waits for, waits
// and wakes, what a firing does to the record, the restore and catch-up decisions,
// and the set and list actions' rules and texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "calendar/occurrence.hpp"
#include "chimewell/list_texts.hpp"
#include "chimewell/record.hpp"
#include "chimewell/restore.hpp"
#include "chimewell/set_action.hpp"
#include "chimewell/timing.hpp"

using namespace corvane::chimewell;
using corvane::calendar::InvalidClockTime;
using Ints = std::vector<std::int64_t>;

namespace {

// 2024-03-01 was a Friday.
LocalDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  // The result is dereferenced without a check, so the fields must form a real date and time.
  // Hours, minutes, seconds and microseconds default to zero: at(2024, 3, 2, 9) is 09:00:00
  // exactly.
  return *LocalDateTime::from_fields(y, mo, d, h, mi, s, us);
}
// Most cases are set on this Friday, so the expected dates follow from it: the 2nd is a Saturday,
// the 4th the Monday after it and the 8th the next Friday.
LocalDateTime friday(int h, int mi = 0, int s = 0, int us = 0) { return at(2024, 3, 1, h, mi, s, us); }

// plus_micros and wait_micros work in microseconds; this factor lets the wait test state its
// numbers in seconds.
constexpr std::int64_t kSecond = LocalDateTime::kMicrosPerSecond;

// The arguments are positional, so a monthly schedule has to fill the weekdays slot with nullopt
// or {} before its month days. For both lists nullopt means that none was stored, which is not the
// same as an empty list.
AlarmSchedule schedule(std::string mode, std::string time = "09:00", std::optional<Ints> weekdays = std::nullopt,
                       std::optional<Ints> month_days = std::nullopt,
                       std::optional<std::int64_t> interval = std::nullopt) {
  // Aggregate initialisation: the values go to the members by position, so this order has to match
  // the declaration of AlarmSchedule.
  return {std::move(mode), std::move(time), std::move(weekdays), std::move(month_days), interval};
}

// Case names in CTest's listing.
struct CaseName {
  // A template, so that one functor names the cases of every parameter struct here with a name
  // member. GoogleTest needs the names to be unique within a suite and built from letters, digits
  // and underscores, hence the snake_case names.
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

}  // namespace

// --- scheduling ------------------------------------------------------------------

struct WaitForCase {
  const char* name;
  // The next trigger as text from the record, or nullopt when the record has none.
  std::optional<std::string> stored;
  AlarmSchedule schedule;
  LocalDateTime now;
  // Empty when the schedule has no trigger to wait for at all.
  std::optional<LocalDateTime> expected;
};

// The parameterised cases are registered as Cases/TriggerToWaitFor, so the plain TEST of the same
// suite name further down forms a suite of its own and needs no fixture.
class TriggerToWaitFor : public ::testing::TestWithParam<WaitForCase> {};

TEST_P(TriggerToWaitFor, KeepsAFutureStoredTriggerElseCountsFromNow) {
  const WaitForCase& c = GetParam();
  // The view borrows the characters of c.stored. That holds because the parameter object outlives
  // the call.
  std::optional<std::string_view> stored;
  if (c.stored) stored = *c.stored;
  EXPECT_EQ(trigger_to_wait_for(stored, c.schedule, c.now), c.expected);
}

// A stored trigger is kept when it reads as a local time strictly later than now; equal, earlier,
// unreadable and zoned texts lead to a new one. The new one comes from the default 09:00: at
// Friday 08:00 it is the same day, at 10:00 the next day the mode allows, which for weekdays is
// Monday the 4th. The interval case adds 60 s to 10:00:00.5 and gets 10:01:00.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerToWaitFor,
    ::testing::Values(
        // Kept even though a daily 09:00 alarm would never fall at 17:45.
        WaitForCase{"future_stored_kept_whatever_the_mode", "2024-03-03T17:45:10", schedule("daily"), friday(8),
                    at(2024, 3, 3, 17, 45, 10)},
        WaitForCase{"past_stored_recomputed_tomorrow", "2024-03-01T09:00:00", schedule("daily"), friday(10),
                    at(2024, 3, 2, 9)},
        WaitForCase{"stored_equal_to_now_recomputed", "2024-03-01T08:00:00", schedule("daily"), friday(8), friday(9)},
        WaitForCase{"unreadable_stored_recomputed", "tomorrow", schedule("daily"), friday(8), friday(9)},
        WaitForCase{"zoned_stored_recomputed", "2024-03-03T09:00:00+08:00", schedule("daily"), friday(8), friday(9)},
        WaitForCase{"missing_stored_recomputed", std::nullopt, schedule("weekdays"), friday(10), at(2024, 3, 4, 9)},
        WaitForCase{"weekly_without_days_has_none", std::nullopt, schedule("weekly"), friday(8), std::nullopt},
        WaitForCase{"mode_that_is_no_text_has_none", std::nullopt, AlarmSchedule{std::nullopt, "09:00"}, friday(8),
                    std::nullopt},
        WaitForCase{"interval_from_now_keeps_the_fraction", std::nullopt,
                    schedule("interval", "09:00", std::nullopt, std::nullopt, 60), friday(10, 0, 0, 500000),
                    friday(10, 1, 0, 500000)}),
    CaseName{});

// The same impossible hour has two outcomes. A daily schedule throws, while a monthly one answers
// that it has no trigger, so a caller has to handle both.
TEST(TriggerToWaitFor, ClockTimeOutsideTheClockIsAnError) {
  EXPECT_THROW(trigger_to_wait_for(std::nullopt, schedule("daily", "24:00"), friday(8)), InvalidClockTime);
  EXPECT_EQ(trigger_to_wait_for(std::nullopt, schedule("monthly", "24:00", {}, Ints{1}), friday(8)), std::nullopt);
}

TEST(Waits, LongWaitsAreCutToADayAndASlightlyEarlyWakeFires) {
  // Three days and five hours ahead: three day-long waits, then the last five hours.
  const LocalDateTime trigger = *friday(8).plus_micros((3 * 86400 + 5 * 3600) * kSecond);
  // This loop plays the waiting side with a simulated clock: ask whether the trigger is due, take
  // the wait offered, move the clock on by exactly that much and ask again.
  LocalDateTime now = friday(8);
  std::vector<std::int64_t> waits;
  while (!is_due(trigger, now)) {
    waits.push_back(wait_micros(trigger, now) / kSecond);
    // Moving by the recorded wait makes the sum checkable: 277200 s ahead leaves 190800, 104400
    // and 18000 after the three day-long waits. The last 18000 s land on the trigger itself, which
    // ends the loop.
    now = *now.plus_micros(waits.back() * kSecond);
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{86400, 86400, 86400, 5 * 3600}));

  EXPECT_TRUE(is_due(friday(9), friday(8, 59, 58, 500000)));  // 1.5 s early
  EXPECT_TRUE(is_due(friday(9), friday(8, 59, 58)));          // exactly 2 s early
  EXPECT_FALSE(is_due(friday(9), friday(8, 59, 57)));         // 3 s early: wait again
  EXPECT_EQ(wait_micros(friday(9), friday(10)), 0);           // past: no wait at all
}

// --- firing ----------------------------------------------------------------------

struct FiringCase {
  const char* name;
  AlarmSchedule schedule;
  // The count is the one before this firing. A limit of zero or below means no limit.
  std::int64_t count, max;
  LocalDateTime wake;
  FiringEnd end;
  // Set for kGoesOn alone; the three other ends leave no next trigger.
  std::optional<LocalDateTime> next;
};

class Firing : public ::testing::TestWithParam<FiringCase> {};

TEST_P(Firing, CountsThenEndsOrMovesOn) {
  const FiringCase& c = GetParam();
  // The wake is passed twice, as the trigger served and as the moment of waking, so these cases
  // cover a wake that is not early. AnEarlyWakeDoesNotFindTheSameTriggerAgain sets the two apart.
  const FiringOutcome o = after_firing(c.schedule, c.count, c.max, c.wake, c.wake);
  // The count rises whatever the end is, even past the limit: the case that starts at 7 with a
  // limit of 3 ends at 8.
  EXPECT_EQ(o.trigger_count, c.count + 1);
  EXPECT_EQ(o.last_triggered, c.wake);
  EXPECT_EQ(o.end, c.end);
  EXPECT_EQ(o.next, c.next);
}

// The limit is compared with the raised count: 1 + 1 stays below 3 and goes on, 2 + 1 reaches it
// and ends. It is also looked at before the mode, so a once alarm limited to one ends by kLimit
// and not by kOnce. Weekdays count from Monday as 0, which makes Ints{4} this Friday and Ints{9}
// no day at all. From 31 March the monthly case passes over April, which has 30 days, and lands on
// 31 May.
INSTANTIATE_TEST_SUITE_P(
    Cases, Firing,
    ::testing::Values(
        FiringCase{"daily_below_its_limit", schedule("daily"), 1, 3, friday(9, 0, 0, 20), FiringEnd::kGoesOn,
                   at(2024, 3, 2, 9)},
        FiringCase{"daily_reaches_its_limit", schedule("daily"), 2, 3, friday(9), FiringEnd::kLimit, std::nullopt},
        FiringCase{"count_already_past_the_limit", schedule("daily"), 7, 3, friday(9), FiringEnd::kLimit, std::nullopt},
        FiringCase{"zero_is_no_limit", schedule("daily"), 500, 0, friday(9), FiringEnd::kGoesOn, at(2024, 3, 2, 9)},
        FiringCase{"negative_is_no_limit", schedule("daily"), 500, -1, friday(9), FiringEnd::kGoesOn,
                   at(2024, 3, 2, 9)},
        FiringCase{"once_ends_after_one_firing", schedule("once"), 0, 0, friday(9), FiringEnd::kOnce, std::nullopt},
        FiringCase{"once_limited_to_one_ends_by_its_limit", schedule("once"), 0, 1, friday(9), FiringEnd::kLimit,
                   std::nullopt},
        // The following trigger counts from the wake time, not from the trigger served.
        FiringCase{"interval_from_the_wake_time", schedule("interval", "09:00", std::nullopt, std::nullopt, 600), 0, 0,
                   friday(9, 0, 1, 250000), FiringEnd::kGoesOn, friday(9, 10, 1, 250000)},
        FiringCase{"weekly_on_its_day_moves_a_week_on", schedule("weekly", "09:00", Ints{4}), 0, 0, friday(9),
                   FiringEnd::kGoesOn, at(2024, 3, 8, 9)},
        FiringCase{"weekly_naming_no_real_day_ends", schedule("weekly", "09:00", Ints{9}), 0, 0, friday(9),
                   FiringEnd::kNoNext, std::nullopt},
        FiringCase{"monthly_on_the_31st_skips_short_months", schedule("monthly", "09:00", std::nullopt, Ints{31}), 0, 0,
                   at(2024, 3, 31, 9), FiringEnd::kGoesOn, at(2024, 5, 31, 9)}),
    CaseName{});

// Compares whole change sets, so a field too many fails as well as one too few. A firing that goes
// on writes the new next_trigger and leaves enabled untouched.
TEST(Firing, WritesExactlyTheFieldsOfItsEnd) {
  const auto wake = friday(9, 0, 0, 5);
  const std::string last = "2024-03-01T09:00:00.000005";
  EXPECT_EQ(changes_of(after_firing(schedule("daily"), 0, 0, wake, wake)),
            (Changes{{"next_trigger", std::string("2024-03-02T09:00:00")},
                     {"trigger_count", std::int64_t{1}},
                     {"last_triggered", last}}));
  // Reaching the limit and a once alarm's single firing are written alike, with no next_trigger
  // among the changes.
  const Changes ended{
      {"enabled", false}, {"triggered_once", true}, {"trigger_count", std::int64_t{1}}, {"last_triggered", last}};
  EXPECT_EQ(changes_of(after_firing(schedule("daily"), 0, 1, wake, wake)), ended);
  EXPECT_EQ(changes_of(after_firing(schedule("once"), 0, 0, wake, wake)), ended);
  // A weekly schedule without days has nothing to move on to. The alarm is switched off, but
  // triggered_once is left out, which sets this end apart from the two above.
  EXPECT_EQ(changes_of(after_firing(schedule("weekly"), 0, 0, wake, wake)),
            (Changes{{"enabled", false}, {"trigger_count", std::int64_t{1}}, {"last_triggered", last}}));
}

TEST(Firing, AnEarlyWakeDoesNotFindTheSameTriggerAgain) {
  // The wake comes 1.5 s before the trigger it serves. Counting on from 08:59:58.5 would find
  // 09:00 of the same day again and ring twice, so the next trigger is counted from 09:00 and
  // falls on the 2nd. The record still keeps the real wake time as last_triggered.
  const FiringOutcome daily = after_firing(schedule("daily"), 0, 0, friday(9), friday(8, 59, 58, 500000));
  EXPECT_EQ(daily.last_triggered, friday(8, 59, 58, 500000));
  EXPECT_EQ(daily.next, at(2024, 3, 2, 9));
  const FiringOutcome interval =
      after_firing(schedule("interval", "09:00", std::nullopt, std::nullopt, 60), 0, 0, friday(9), friday(8, 59, 59));
  // 60 s are added to the trigger at 09:00:00 and not to the earlier wake at 08:59:59, which would
  // have given 09:00:59.
  EXPECT_EQ(interval.next, friday(9, 1));
}

TEST(Firing, ClockTimeOutsideTheClockIsAnError) {
  EXPECT_THROW(after_firing(schedule("daily", "09:60"), 0, 0, friday(9), friday(9)), InvalidClockTime);
  // The count stays at the largest value. Adding one there would overflow a signed integer, which
  // is undefined behaviour.
  EXPECT_EQ(plus_one(INT64_MAX), INT64_MAX);
}

// --- restore ---------------------------------------------------------------------

struct RestoreCase {
  const char* name;
  StoredAlarm alarm;
  LocalDateTime now;
  bool active;
  // True when the stored next trigger could be read and is no longer ahead of now.
  bool stale;
  // The replacement for a stale trigger. Empty when nothing had to be replaced, when no next
  // trigger exists and when working it out failed.
  std::optional<LocalDateTime> new_next;
  // Tells two reasons for an empty new_next apart: true when the schedule has no next trigger,
  // false when the refresh broke off on its clock time.
  bool drop;
  Missed missed;
};

class Restore : public ::testing::TestWithParam<RestoreCase> {};

// The five answers are checked one by one because they don't follow from each other. The one-part
// time, for example, is dropped for want of a next trigger and still reports today's firing as
// missed.
TEST_P(Restore, RefreshesPastTriggersAndFindsMissedFirings) {
  const RestoreCase& c = GetParam();
  const RestorePlan p = plan_restore(c.alarm, c.now);
  EXPECT_EQ(p.active, c.active);
  EXPECT_EQ(p.stale, c.stale);
  EXPECT_EQ(p.new_next, c.new_next);
  EXPECT_EQ(p.drop, c.drop);
  EXPECT_EQ(p.missed, c.missed);
}

namespace {

// A daily 09:00 alarm that last fired on the day before the restore.
StoredAlarm daily_fired_yesterday() {
  // The next trigger stored for Friday 09:00 is ahead at 08:59 and past at 10:00, so the choice of
  // now alone decides whether the alarm is stale. 2024 is a leap year, which makes 29 February the
  // day before.
  return {true, false, schedule("daily"), "2024-03-01T09:00:00", "2024-02-29T09:00:00.123"};
}
// This helper and the two after it take the alarm by value, change one field and return the copy,
// so calls can be nested and no case alters another's alarm.
StoredAlarm with(StoredAlarm a, AlarmSchedule s) {
  a.schedule = std::move(s);
  return a;
}
StoredAlarm last(StoredAlarm a, std::optional<std::string> text) {
  a.last_triggered = std::move(text);
  return a;
}
StoredAlarm next_at(StoredAlarm a, std::optional<std::string> text) {
  a.next_trigger = std::move(text);
  return a;
}

// What a daily 09:00 alarm is moved to when it is refreshed on Friday after its trigger.
const auto kTomorrow9 = at(2024, 3, 2, 9);

}  // namespace

// A missed firing needs a stale trigger, a schedule that includes the day of the restore, and a
// last firing not dated that day. With days {0, 4} Friday the 1st is listed and counts as missed;
// with {0} it is not, though both move on to Monday the 4th. In the one-part case the time "9"
// puts the firing at 00:00, so a restart at 00:00:30 has just missed it. The rows passed over have
// an unreadable next trigger and keep the other answers at false or empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    ::testing::Values(
        RestoreCase{"disabled_passed_over",
                    {false, false, schedule("daily"), "x", {}},
                    friday(10),
                    false,
                    false,
                    std::nullopt,
                    false,
                    Missed::kNo},
        RestoreCase{"ended_passed_over",
                    {true, true, schedule("daily"), "x", {}},
                    friday(10),
                    false,
                    false,
                    std::nullopt,
                    false,
                    Missed::kNo},
        RestoreCase{"down_over_the_trigger_catches_up", daily_fired_yesterday(), friday(10), true, true, kTomorrow9,
                    false, Missed::kToday},
        // Restarted within the trigger minute: today's firing still happens.
        RestoreCase{"restart_within_the_trigger_minute", daily_fired_yesterday(), friday(9, 0, 40), true, true,
                    kTomorrow9, false, Missed::kToday},
        RestoreCase{"trigger_still_ahead_is_left_alone", daily_fired_yesterday(), friday(8, 59), true, false,
                    std::nullopt, false, Missed::kNo},
        RestoreCase{"already_fired_today", last(daily_fired_yesterday(), "2024-03-01T09:00:00"), friday(10), true, true,
                    kTomorrow9, false, Missed::kNo},
        RestoreCase{"fired_today_in_another_zone_counts_by_its_date",
                    last(daily_fired_yesterday(), "2024-03-01T01:00:00+00:00"), friday(10), true, true, kTomorrow9,
                    false, Missed::kNo},
        RestoreCase{"unreadable_last_firing_counts_as_not_today", last(daily_fired_yesterday(), "yesterday"),
                    friday(10), true, true, kTomorrow9, false, Missed::kToday},
        RestoreCase{"weekly_on_a_listed_day", with(daily_fired_yesterday(), schedule("weekly", "09:00", Ints{0, 4})),
                    friday(10), true, true, at(2024, 3, 4, 9), false, Missed::kToday},
        RestoreCase{"weekly_on_another_day", with(daily_fired_yesterday(), schedule("weekly", "09:00", Ints{0})),
                    friday(10), true, true, at(2024, 3, 4, 9), false, Missed::kNo},
        RestoreCase{"weekly_without_days_is_dropped",
                    with(daily_fired_yesterday(), schedule("weekly", "09:00", Ints{})), friday(10), true, true,
                    std::nullopt, true, Missed::kNo},
        RestoreCase{"weekdays_not_on_a_saturday", with(daily_fired_yesterday(), schedule("weekdays")),
                    at(2024, 3, 2, 10), true, true, at(2024, 3, 4, 9), false, Missed::kNo},
        RestoreCase{"monthly_on_its_day", with(daily_fired_yesterday(), schedule("monthly", "09:00", {}, Ints{1, 15})),
                    friday(10), true, true, at(2024, 3, 15, 9), false, Missed::kToday},
        RestoreCase{"one_part_time_reads_as_midnight",
                    next_at(with(daily_fired_yesterday(), schedule("daily", "9")), "2024-02-29T23:00:00"),
                    friday(0, 0, 30), true, true, std::nullopt, true, Missed::kToday},
        RestoreCase{"once_is_moved_not_caught_up", with(daily_fired_yesterday(), schedule("once", "09:30")), friday(10),
                    true, true, at(2024, 3, 2, 9, 30), false, Missed::kNo},
        RestoreCase{"unreadable_next_trigger_is_no_stale_check", next_at(daily_fired_yesterday(), "soon"), friday(10),
                    true, false, std::nullopt, false, Missed::kNo},
        // The refresh fails on the clock time; what was decided before it stands.
        RestoreCase{"time_outside_the_clock_ends_the_refresh_quietly",
                    with(daily_fired_yesterday(), schedule("daily", "23:60")), friday(10), true, true, std::nullopt,
                    false, Missed::kNo}),
    CaseName{});

TEST(Restore, IntervalCatchesUpOnceWhenAnIntervalHasPassed) {
  // The stored next trigger is fixed at 09:00, an hour before the restore, so these alarms are
  // stale and the results differ only through the last firing and the interval.
  const auto interval = [](std::optional<std::string> last_text, std::int64_t seconds) {
    return StoredAlarm{true, false, schedule("interval", "09:00", std::nullopt, std::nullopt, seconds),
                       "2024-03-01T09:00:00", std::move(last_text)};
  };
  // Two intervals passed: one catch-up all the same.
  RestorePlan p = plan_restore(interval("2024-03-01T08:00:00.5", 3600), friday(10));
  EXPECT_EQ(p.missed, Missed::kInterval);
  // From 08:00:00.5 to 10:00:00 are 7199.5 s, and the fraction is cut off.
  EXPECT_EQ(p.elapsed_seconds, 7199);
  EXPECT_EQ(p.interval_seconds, 3600);
  // Counted from the restore, 10:00 plus 3600 s, and not in steps from the old trigger.
  EXPECT_EQ(p.new_next, friday(11));

  // Without a last firing there is nothing to measure the interval from, so nothing counts as
  // missed. In the next check 1800 s have passed of 3600, which is too few.
  EXPECT_EQ(plan_restore(interval(std::nullopt, 3600), friday(10)).missed, Missed::kNo);
  EXPECT_EQ(plan_restore(interval("2024-03-01T09:30:00", 3600), friday(10)).missed, Missed::kNo);
  EXPECT_EQ(plan_restore(interval("2024-03-01T09:00:00", 3600), friday(10)).missed,
            Missed::kInterval);  // exactly one interval
  EXPECT_EQ(plan_restore(interval("2024-03-01T08:00:00Z", 3600), friday(10)).missed,
            Missed::kNo);  // a zoned time cannot be set against the local clock
  // The largest interval has to compare as not yet passed. Arithmetic that added it to a time or
  // turned it into microseconds would overflow.
  EXPECT_EQ(plan_restore(interval("2024-03-01T08:00:00", INT64_MAX), friday(10)).missed, Missed::kNo);
}

TEST(Restore, CatchUpCountsAndEndsAtTheLimit) {
  const auto now = friday(10, 0, 10, 7);
  // Arguments are the count so far, the limit and the time of the catch-up. Here 1 + 1 stays below
  // 3, so only the count and the last firing change.
  const CatchupOutcome o = after_catchup(1, 3, now);
  EXPECT_EQ(o.trigger_count, 2);
  EXPECT_FALSE(o.limit);
  EXPECT_EQ(changes_of(o), (Changes{{"trigger_count", std::int64_t{2}},
                                    {"last_triggered", std::string("2024-03-01T10:00:10.000007")}}));
  // 2 + 1 reaches the limit, and the alarm ends with the same fields as a normal firing at its
  // limit. Neither change set holds next_trigger, since the refreshed one comes from the restore
  // plan.
  EXPECT_EQ(changes_of(after_catchup(2, 3, now)),
            (Changes{{"enabled", false},
                     {"triggered_once", true},
                     {"trigger_count", std::int64_t{3}},
                     {"last_triggered", std::string("2024-03-01T10:00:10.000007")}}));
  // As with a normal firing, a limit of zero is no limit, however high the count.
  EXPECT_FALSE(after_catchup(9, 0, now).limit);
}

// --- the set action --------------------------------------------------------------

namespace {

// Fields not set here keep the defaults of SetRequest. An empty mode is taken as once and an empty
// time as 09:00, as FallbacksAndTheRecordsFields checks.
SetRequest request(std::string mode, std::string time = "") {
  SetRequest r;
  r.mode = std::move(mode);
  r.time = std::move(time);
  return r;
}

}  // namespace

struct RefusalCase {
  const char* name;
  SetRequest request;
  // The exact text given to the user, or nullopt when the request is accepted.
  std::optional<std::string> refusal;
};

class SetChecks : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SetChecks, RefuseInTheirOrder) {
  EXPECT_EQ(decide_set(GetParam().request, friday(8)).refusal, GetParam().refusal);
}

namespace {

// Both texts are overwritten, so a monthly request passes an empty weekdays text first.
SetRequest days(SetRequest r, std::string weekdays, std::string month_days = "") {
  r.weekdays = std::move(weekdays);
  r.month_days = std::move(month_days);
  return r;
}
SetRequest every(std::int64_t seconds) {
  SetRequest r = request("interval");
  r.interval_seconds = seconds;
  return r;
}

// These texts are compared character for character, the full-width comma in kNoTime included, so a
// change of wording in the set action has to be repeated here.
const std::string kWeekly = "weekly ModeRequires weekdays ParameterSpecifyDay of week (if 'mon,wed,fri' or '0,2,4')";
const std::string kMonthly = "monthly ModeRequires month_days ParameterSpecifyDate (if '1,15')";
const std::string kInterval = "interval Mode's interval_seconds MinimalFor 60 seconds";
const std::string kNoTime = "Cannot calculateNext trigger time，pleaseCheckParameter";

}  // namespace

// The days are required by the mode that uses them: "someday" names no day and is refused for
// weekly, but does not matter to daily. Month days 0 and 32 both fall outside 1 to 31, which
// leaves none. 59 and 60 seconds stand on either side of the minimum. Modes are case-sensitive, so
// "Daily" is unknown and fails for want of a next trigger.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetChecks,
    ::testing::Values(RefusalCase{"weekly_without_days", request("weekly"), kWeekly},
                      RefusalCase{"weekly_naming_no_day", days(request("weekly"), "someday"), kWeekly},
                      RefusalCase{"daily_with_days_naming_none", days(request("daily"), "someday"), std::nullopt},
                      RefusalCase{"monthly_without_a_valid_day", days(request("monthly"), "", "0,32"), kMonthly},
                      RefusalCase{"interval_of_59", every(59), kInterval},
                      RefusalCase{"interval_of_60", every(60), std::nullopt},
                      RefusalCase{"mode_is_compared_exactly", request("Daily"), kNoTime},
                      RefusalCase{"unknown_mode", request("hourly"), kNoTime},
                      RefusalCase{"one_field_time", request("daily", "9"), kNoTime},
                      RefusalCase{"monthly_time_outside_the_clock", days(request("monthly", "24:00"), "", "1"),
                                  kNoTime}),
    CaseName{});

TEST(SetAction, FallbacksAndTheRecordsFields) {
  SetRequest r = request("daily", "9:30");
  r.weekdays = "nothing";
  r.interval_seconds = 600;
  const SetDecision d = decide_set(r, friday(8, 0, 0, 1));
  // Stops the test on a refusal, as the alarm's fields are meaningful for an accepted request
  // only.
  ASSERT_FALSE(d.refusal);
  const NewAlarm& a = d.alarm;
  // The label is built from the mode when the request gives none, and the message in turn from the
  // label.
  EXPECT_EQ(a.label, "dailyAlarm");
  EXPECT_EQ(a.message, "⏰ AlarmRemind: dailyAlarm");
  EXPECT_EQ(a.time, "9:30");                    // not padded
  EXPECT_EQ(a.weekdays, std::vector<int>{});    // a text naming no day: an empty list
  EXPECT_EQ(a.month_days, std::nullopt);        // no text at all: none
  EXPECT_EQ(a.interval_seconds, std::nullopt);  // only interval alarms keep one
  EXPECT_EQ(a.next_trigger, friday(9, 30));
  EXPECT_EQ(a.created_at, friday(8, 0, 0, 1));
  EXPECT_EQ(a.workflow_id, std::nullopt);

  // An empty mode becomes once. Its 07:15 is already past at 08:00.
  const SetDecision once = decide_set(request("", "07:15"), friday(8));
  EXPECT_EQ(once.alarm.mode, "once");
  EXPECT_EQ(once.alarm.next_trigger, at(2024, 3, 2, 7, 15));  // past today: tomorrow
  EXPECT_EQ(decide_set(request(""), friday(8)).alarm.time, "09:00");

  // An interval alarm counts from the moment of setting, microseconds included: 08:00:00.000003
  // plus 60 s.
  const SetDecision interval = decide_set(every(60), friday(8, 0, 0, 3));
  EXPECT_EQ(interval.alarm.interval_seconds, 60);
  EXPECT_EQ(interval.alarm.next_trigger, friday(8, 1, 0, 3));

  // Here the bad hour comes out as an exception and not as a refusal text, unlike the monthly case
  // in the table above.
  EXPECT_THROW(decide_set(request("daily", "24:00"), friday(8)), InvalidClockTime);
}

TEST(SetAction, ModeDescriptions) {
  // Goes through decide_set so that the description is made from a record with its fallbacks
  // filled in. With now at 10:00, the once alarm for 09:00 is described with the date of the next
  // day.
  const auto described = [](SetRequest r) { return mode_description(decide_set(r, friday(10)).alarm); };
  EXPECT_EQ(described(request("once", "09:00")), "MontimesFixedHour，willat 2024-03-02 09:00 Trigger");
  EXPECT_EQ(described(request("daily", "20:14")), "Daily 20:14");
  EXPECT_EQ(described(request("weekdays")), "Weekdays(Mon~5th) 09:00");
  // The days appear as the user typed them, blank included, and not as the parsed numbers.
  EXPECT_EQ(described(days(request("weekly"), "mon, fri")), "everyweek mon, fri 09:00");
  EXPECT_EQ(described(days(request("monthly"), "", "1,15")), "everyMonth 1,15number 09:00");
  EXPECT_EQ(described(every(5400)), "everyseparate 5400seconds (~90MinuteMinute)");
  // The minutes are a whole-number division of the seconds: 5400 / 60 is 90, and 119 / 60 is cut
  // to 1.
  EXPECT_EQ(described(every(119)), "everyseparate 119seconds (~1MinuteMinute)");
}

TEST(SetAction, AnswerLines) {
  SetRequest r = request("daily", "20:14");
  r.label = "Report";
  r.message = "Check the report";
  r.max_triggers = 3;
  r.workflow_id = "wf_1";
  r.target_agentid = "team/bob";
  NewAlarm a = decide_set(r, friday(10)).alarm;
  // The id is put in by hand so that the expected text can be fixed.
  a.alarm_id = "alm_1709258400_3f9a0c";
  EXPECT_EQ(set_message(a),
            "⏰ AlarmalreadySetting!\n"
            "  ID: alm_1709258400_3f9a0c\n"
            "  Tag: Report\n"
            "  Mode: Daily 20:14\n"
            "  RemindMessage: Check the report\n"
            "  downtimesTrigger: 2024-03-01 20:14:00\n"
            "  MaximumTriggertimescount: 3\n"
            "  BindWorkflow: wf_1\n"
            "  Remind targetAgent: team/bob\n"
            "\n"
            "Alarm triggeredHourwillDirectionyouSendRemindMessage。canuse action='list' "
            "ViewthehasAlarm，action='delete' DeleteAlarm。");
  // The same alarm without its optional parts. Zero reads as Unlimited, and the workflow and
  // target lines vanish entirely, so the blank line follows directly on the maximum.
  a.max_triggers = 0;
  a.workflow_id.reset();
  a.target_agentid.reset();
  const std::string plain = set_message(a);
  EXPECT_NE(plain.find("  MaximumTriggertimescount: Unlimited\n\nAlarm triggered"), std::string::npos);
  EXPECT_EQ(plain.find("BindWorkflow"), std::string::npos);
}

TEST(SetAction, WorkflowScheduleTexts) {
  // The text is mode, time and a last part, joined by colons. Daily and once have no last part;
  // weekly and monthly put their day list there as it was typed. An interval leaves the time empty
  // and puts its seconds last, which gives the double colon.
  const auto bound = [](SetRequest r) { return workflow_schedule(decide_set(r, friday(10)).alarm); };
  EXPECT_EQ(bound(every(3600)), "interval::3600");
  EXPECT_EQ(bound(request("daily", "20:14")), "daily:20:14");
  EXPECT_EQ(bound(request("once", "9:5")), "once:9:5");
  EXPECT_EQ(bound(days(request("weekly"), "1,3,5")), "weekly:09:00:1,3,5");
  EXPECT_EQ(bound(days(request("monthly", "15:00"), "", "1,15")), "monthly:15:00:1,15");
  // A seconds field would take the day list's place in the workflow's schedule.
  EXPECT_EQ(bound(days(request("weekly", "09:00:30"), "mon,fri")), "weekly:09:00:mon,fri");
  EXPECT_EQ(bound(days(request("monthly", "09:00:30"), "", "1,15")), "monthly:09:00:1,15");
}

TEST(AlarmId, PrefixSecondsAndSixHexDigits) {
  // Of the twelve hex digits passed in, the first six are used.
  EXPECT_EQ(make_alarm_id(1735286400, "3f9a0c41d2e5"), "alm_1735286400_3f9a0c");
}

// --- the list action -------------------------------------------------------------

TEST(ListTexts, HeaderEntriesAndDefaults) {
  ListedAlarm paused;
  paused.enabled = false;
  paused.mode = "weekly";
  paused.label = "Standup";
  paused.time = "09:30";
  paused.alarm_id = "alm_1709258400_3f9a0c";
  paused.next_trigger = "2024-03-04T09:30:00.123456";
  paused.trigger_count = "2";
  paused.workflow_id = "wf_daily_digest_000001";
  paused.weekdays = "[0, 4]";
  ListedAlarm bare;  // every field missing
  EXPECT_EQ(list_message("team/alice", {paused, bare}),
            "Agent [team/alice] total 2  Alarm:\n"
            "\n"
            "  ⏸️ [alm_1709258400_3] Standup — everyweek [0, 4] 09:30 → Workflow:wf_daily_digest_\n"
            "      downtimes: 2024-03-04T09:30:00 | alreadyTrigger: 2times\n"
            "  ✅ [] Weicommandname — setHour ??:??\n"
            "      downtimes: - | alreadyTrigger: 0times");
  EXPECT_EQ(empty_list_message("default"), "Agent [default] none yetAlarm");
}

TEST(ListTexts, ScheduleByMode) {
  ListedAlarm a;
  a.time = "08:00";
  a.month_days = "[1, 15]";
  a.interval_seconds = "1800";
  // Captures by reference and changes the mode of the one alarm, so the fields of other modes stay
  // filled in and would show up if a mode used the wrong one.
  const auto as = [&](const char* mode) {
    a.mode = mode;
    return listed_schedule(a);
  };
  EXPECT_EQ(as("once"), "setHour 08:00");
  EXPECT_EQ(as("daily"), "everyDay 08:00");
  EXPECT_EQ(as("weekdays"), "Weekdays 08:00");
  EXPECT_EQ(as("monthly"), "everyMonth [1, 15]number 08:00");
  EXPECT_EQ(as("interval"), "everyseparate 1800seconds");
  // An unknown mode is shown as its own name, without a time.
  EXPECT_EQ(as("hourly"), "hourly");
}
