#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "calendar/clock.hpp"
#include "calendar/days.hpp"
#include "calendar/iso.hpp"
#include "calendar/local_time.hpp"
#include "calendar/occurrence.hpp"
#include "calendar/schedule.hpp"

using namespace corvane::calendar;
using Days = std::vector<int>;
using Ints = std::vector<std::int64_t>;

namespace {

LocalDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  return *LocalDateTime::from_fields(y, mo, d, h, mi, s, us);
}

std::optional<LocalDateTime> next(std::string_view mode, std::string_view time, const LocalDateTime& from,
                                  std::optional<Ints> weekdays = std::nullopt,
                                  std::optional<Ints> month_days = std::nullopt,
                                  std::optional<std::int64_t> interval_seconds = std::nullopt) {
  OccurrenceQuery q{mode, time, std::move(weekdays), std::move(month_days), std::nullopt, from};
  if (interval_seconds) q.interval_micros = *interval_seconds * LocalDateTime::kMicrosPerSecond;
  return next_occurrence(q);
}

// A case's text in the test's name, printable and free of the characters CTest
// names cannot hold.
std::string printable(std::string_view text) {
  if (text.empty()) return "(empty)";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || std::string_view(":,-+._ ").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// --- day lists -------------------------------------------------------------

struct DayCase {
  const char* text;
  Days days;
};
void PrintTo(const DayCase& c, std::ostream* os) { *os << printable(c.text); }

class WeekdayText : public ::testing::TestWithParam<DayCase> {};
TEST_P(WeekdayText, Reads) { EXPECT_EQ(parse_weekdays(GetParam().text), GetParam().days); }
INSTANTIATE_TEST_SUITE_P(Calendar, WeekdayText,
                         ::testing::Values(DayCase{"1,3,5", {1, 3, 5}}, DayCase{"mon,wed,fri", {0, 2, 4}},
                                           DayCase{"Monday, Wednesday", {0, 2}}, DayCase{"一，三，五", {0, 2, 4}},
                                           DayCase{"周六日", {5, 6}}, DayCase{"7", {0}}, DayCase{"0,7", {0}},
                                           DayCase{"8,9", {}}, DayCase{"fri,mon,fri", {0, 4}}, DayCase{"", {}},
                                           DayCase{"mon-fri", {0, 1, 2, 3, 4}}, DayCase{"monday-wednesday", {0, 1, 2}},
                                           DayCase{"fri-mon", {0, 4, 5, 6}}, DayCase{"sat-sun", {5, 6}},
                                           DayCase{"1-5", {}}, DayCase{"一-五", {0, 4}}, DayCase{"mon wed", {0}},
                                           DayCase{"1 3 5", {}}, DayCase{"一、三", {0, 2}}, DayCase{"MON", {0}},
                                           DayCase{"星期日", {6}}, DayCase{"周一", {0}}, DayCase{"一三五", {0, 2, 4}},
                                           DayCase{"mondays", {0}},
                                           DayCase{"\xE3\x80\x80tue\xE3\x80\x80,\t", {1}},  // full-width spaces around
                                           DayCase{" Mon - Wed ", {0, 1, 2}}, DayCase{"99999999999999999999999", {}},
                                           DayCase{"\xD9\xA3", {3}},  // an Arabic-Indic 3 is a decimal digit too
                                           DayCase{"-", {}}, DayCase{",,，,", {}}, DayCase{"\xFF\xFEmon", {}}));

class MonthDayText : public ::testing::TestWithParam<DayCase> {};
TEST_P(MonthDayText, Reads) { EXPECT_EQ(parse_month_days(GetParam().text), GetParam().days); }
INSTANTIATE_TEST_SUITE_P(Calendar, MonthDayText,
                         ::testing::Values(DayCase{"15,1，15", {1, 15}}, DayCase{"0,32,abc", {}}, DayCase{"31", {31}},
                                           DayCase{"1 15", {}}, DayCase{" 5 , 05 ,+6,-7", {5}}, DayCase{"", {}},
                                           DayCase{"1-5", {}}));

TEST(Calendar, NameTablesHoldEveryDay) {
  EXPECT_EQ(weekday_names().size(), 7u);
  ASSERT_EQ(weekday_cn().size(), 8u);
  EXPECT_EQ(weekday_cn()[6].second, 6);  // 日
  EXPECT_EQ(weekday_cn()[7].second, 6);  // 天
}

// --- next occurrence -------------------------------------------------------

struct NextCase {
  const char* label;
  const char* mode;
  const char* time;
  LocalDateTime from;
  std::optional<Ints> weekdays;
  std::optional<Ints> month_days;
  std::optional<std::int64_t> interval;
  std::optional<LocalDateTime> expected;
};
void PrintTo(const NextCase& c, std::ostream* os) { *os << c.label; }

class NextOccurrence : public ::testing::TestWithParam<NextCase> {};
TEST_P(NextOccurrence, Answers) {
  const auto& c = GetParam();
  const auto got = next(c.mode, c.time, c.from, c.weekdays, c.month_days, c.interval);
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  if (got) {
    EXPECT_EQ(got->iso_text(), c.expected->iso_text());
  }
}

// 2024-03-01 is a Friday; 2024-03-04 a Monday.
INSTANTIATE_TEST_SUITE_P(
    Calendar, NextOccurrence,
    ::testing::Values(
        NextCase{"daily_before", "daily", "09:00", at(2024, 3, 1, 8, 59, 30), {}, {}, {}, at(2024, 3, 1, 9)},
        NextCase{"daily_exactly_at", "daily", "09:00", at(2024, 3, 1, 9), {}, {}, {}, at(2024, 3, 2, 9)},
        NextCase{"once_as_daily", "once", "09:00", at(2024, 3, 1, 10), {}, {}, {}, at(2024, 3, 2, 9)},
        NextCase{"daily_year_end", "daily", "00:00", at(2023, 12, 31, 0, 0, 0, 1), {}, {}, {}, at(2024, 1, 1)},
        NextCase{"weekdays_friday", "weekdays", "09:00", at(2024, 3, 1, 10), {}, {}, {}, at(2024, 3, 4, 9)},
        NextCase{"weekdays_saturday", "weekdays", "09:00", at(2024, 3, 2, 8), {}, {}, {}, at(2024, 3, 4, 9)},
        NextCase{"weekly_monday_after", "weekly", "09:00", at(2024, 3, 4, 10), Ints{0}, {}, {}, at(2024, 3, 11, 9)},
        NextCase{"weekly_monday_before", "weekly", "09:00", at(2024, 3, 4, 8), Ints{0}, {}, {}, at(2024, 3, 4, 9)},
        NextCase{"weekly_empty", "weekly", "09:00", at(2024, 3, 4, 8), Ints{}, {}, {}, {}},
        NextCase{"weekly_none", "weekly", "09:00", at(2024, 3, 4, 8), {}, {}, {}, {}},
        NextCase{"weekly_no_real_day", "weekly", "09:00", at(2024, 3, 4, 8), Ints{9}, {}, {}, {}},
        NextCase{"monthly_31_april", "monthly", "09:00", at(2023, 4, 15), {}, Ints{31}, {}, at(2023, 5, 31, 9)},
        NextCase{"monthly_30_skips_feb", "monthly", "09:00", at(2023, 1, 31, 10), {}, Ints{30}, {}, at(2023, 3, 30, 9)},
        NextCase{"monthly_29_common", "monthly", "09:00", at(2023, 2, 1), {}, Ints{29}, {}, at(2023, 3, 29, 9)},
        NextCase{"monthly_29_leap", "monthly", "09:00", at(2024, 2, 1), {}, Ints{29}, {}, at(2024, 2, 29, 9)},
        NextCase{"monthly_year_wrap", "monthly", "09:00", at(2023, 12, 20), {}, Ints{5}, {}, at(2024, 1, 5, 9)},
        NextCase{
            "monthly_first_later", "monthly", "09:00", at(2023, 6, 10, 8), {}, Ints{15, 1}, {}, at(2023, 6, 15, 9)},
        NextCase{"monthly_empty", "monthly", "09:00", at(2023, 6, 10, 8), {}, Ints{}, {}, {}},
        NextCase{"monthly_out_of_range_days", "monthly", "09:00", at(2023, 6, 10), {}, Ints{0, 32, -1}, {}, {}},
        NextCase{"monthly_24_00", "monthly", "24:00", at(2023, 6, 10), {}, Ints{15}, {}, {}},
        NextCase{"interval_59", "interval", "00:00", at(2024, 3, 1, 10), {}, {}, 59, {}},
        NextCase{"interval_60",
                 "interval",
                 "00:00",
                 at(2024, 3, 1, 10, 0, 0, 500000),
                 {},
                 {},
                 60,
                 at(2024, 3, 1, 10, 1, 0, 500000)},
        NextCase{"interval_empty_time", "interval", "", at(2024, 3, 1, 10), {}, {}, 3600, {}},
        NextCase{"interval_24_00", "interval", "24:00", at(2024, 3, 1, 10), {}, {}, 3600, at(2024, 3, 1, 11)},
        NextCase{"one_field_time", "daily", "9", at(2024, 3, 1, 8), {}, {}, {}, {}},
        NextCase{"short_fields", "daily", "9:5", at(2024, 3, 1, 8), {}, {}, {}, at(2024, 3, 1, 9, 5)},
        NextCase{"seconds_ignored", "daily", "09:00:30", at(2024, 3, 1, 8), {}, {}, {}, at(2024, 3, 1, 9)},
        NextCase{"spaces_in_fields", "daily", " 9 : 05 ", at(2024, 3, 1, 8), {}, {}, {}, at(2024, 3, 1, 9, 5)},
        NextCase{"capital_mode", "Daily", "09:00", at(2024, 3, 1, 8), {}, {}, {}, {}},
        NextCase{"unknown_mode", "hourly", "09:00", at(2024, 3, 1, 8), {}, {}, {}, {}},
        NextCase{"last_day_of_range", "daily", "09:00", at(9999, 12, 31, 10), {}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Calendar, OutOfClockTimesRaiseInDayModes) {
  for (const char* mode : {"once", "daily", "weekdays", "weekly"}) {
    for (const char* time : {"24:00", "09:60", "-1:00", "99999999999999999999999:00"}) {
      EXPECT_THROW(next(mode, time, at(2024, 3, 1), Ints{0, 1, 2, 3, 4, 5, 6}), InvalidClockTime)
          << mode << " " << time;
    }
  }
  // Without a day list the weekly answer is none before the time is looked at.
  EXPECT_FALSE(next("weekly", "24:00", at(2024, 3, 1)).has_value());
}

// --- schedule strings ------------------------------------------------------

struct ScheduleCase {
  const char* text;
  const char* mode;
  const char* time;
  Days weekdays;
  Days month_days;
  std::int64_t interval;
};
void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << printable(c.text); }

class ScheduleText : public ::testing::TestWithParam<ScheduleCase> {};
TEST_P(ScheduleText, Reads) {
  const auto& c = GetParam();
  const Schedule s = parse_schedule_string(c.text);
  EXPECT_EQ(s.mode, c.mode);
  EXPECT_EQ(s.target_time, c.time);
  EXPECT_EQ(s.weekdays, c.weekdays);
  EXPECT_EQ(s.month_days, c.month_days);
  EXPECT_EQ(s.interval_seconds, c.interval);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, ScheduleText,
    ::testing::Values(
        ScheduleCase{"daily:20:14", "daily", "20:14", {}, {}, 0},
        ScheduleCase{"weekly:09:00:1,3,5", "weekly", "09:00", {1, 3, 5}, {}, 0},
        ScheduleCase{"monthly:15:00:1,15", "monthly", "15:00", {}, {1, 15}, 0},
        ScheduleCase{"once:14:30", "once", "14:30", {}, {}, 0},
        ScheduleCase{"weekdays:09:00", "weekdays", "09:00", {}, {}, 0},
        ScheduleCase{"interval::3600", "interval", "", {}, {}, 3600},
        ScheduleCase{"interval:3600", "interval", "", {}, {}, 3600},
        ScheduleCase{"interval:09:00:3600s", "interval", "", {}, {}, 3600},
        ScheduleCase{"interval:09:00:3600", "interval", "", {}, {}, 3600}, ScheduleCase{"", "off", "09:00", {}, {}, 0},
        ScheduleCase{" \t\xE3\x80\x80", "off", "09:00", {}, {}, 0}, ScheduleCase{"daily", "off", "09:00", {}, {}, 0},
        ScheduleCase{"hourly:10:00", "off", "09:00", {}, {}, 0}, ScheduleCase{"off:09:00", "off", "09:00", {}, {}, 0},
        ScheduleCase{"weekly :09:00:1", "off", "09:00", {}, {}, 0},
        ScheduleCase{"DAILY:20:14", "daily", "20:14", {}, {}, 0},
        ScheduleCase{"  daily:20:14\n", "daily", "20:14", {}, {}, 0},
        ScheduleCase{"daily:", "daily", "09:00", {}, {}, 0}, ScheduleCase{"daily:9", "daily", "9", {}, {}, 0},
        ScheduleCase{"daily:20:14:1,3", "daily", "20:14", {}, {}, 0},
        ScheduleCase{"weekly:09:00", "weekly", "09:00", {}, {}, 0},
        ScheduleCase{"weekly:09:00:", "weekly", "09:00", {}, {}, 0},
        ScheduleCase{"weekly:09:00:mon-fri", "weekly", "09:00", {0, 1, 2, 3, 4}, {}, 0},
        ScheduleCase{"weekly:09:00:00:1,3,5", "weekly", "09:00", {0}, {}, 0},
        ScheduleCase{"monthly:09:00:00:1,15", "monthly", "09:00", {}, {}, 0},
        ScheduleCase{"interval:30", "interval", "", {}, {}, 0},
        ScheduleCase{"interval:09:00:59", "interval", "", {}, {}, 0},
        ScheduleCase{"interval::30", "interval", "", {}, {}, 3600},
        ScheduleCase{"interval:", "interval", "", {}, {}, 3600},
        ScheduleCase{"interval::", "interval", "", {}, {}, 3600},
        ScheduleCase{"interval:abc", "interval", "", {}, {}, 3600},
        ScheduleCase{"interval:90.5", "interval", "", {}, {}, 3600},
        ScheduleCase{"interval", "interval", "", {}, {}, 0}, ScheduleCase{"Interval:120S", "interval", "", {}, {}, 120},
        ScheduleCase{"interval:600ss", "interval", "", {}, {}, 600},
        ScheduleCase{"interval:abc:120", "interval", "", {}, {}, 120},
        ScheduleCase{"interval:120:7200", "interval", "", {}, {}, 7200},
        ScheduleCase{"interval:-600", "interval", "", {}, {}, 0},
        ScheduleCase{"Interval::600", "interval", "", {}, {}, 600},
        ScheduleCase{"intervals:600", "intervals", "", {}, {}, 600},
        ScheduleCase{"interval:99999999999999999999999", "interval", "", {}, {}, INT64_MAX}));

struct TimeCase {
  const char* text;
  std::optional<std::pair<int, int>> expected;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << printable(c.text); }
class TimeOfDayText : public ::testing::TestWithParam<TimeCase> {};
TEST_P(TimeOfDayText, Reads) {
  const auto got = read_time_of_day(GetParam().text);
  ASSERT_EQ(got.has_value(), GetParam().expected.has_value()) << GetParam().text;
  if (got) {
    EXPECT_EQ(std::make_pair(got->hour, got->minute), *GetParam().expected);
  }
}
INSTANTIATE_TEST_SUITE_P(Calendar, TimeOfDayText,
                         ::testing::Values(TimeCase{"09:00", std::pair{9, 0}}, TimeCase{" 9 : 5 ", std::pair{9, 5}},
                                           TimeCase{"23:59", std::pair{23, 59}}, TimeCase{"24:00", {}},
                                           TimeCase{"09:60", {}}, TimeCase{"09:00:00", {}}, TimeCase{"9", {}},
                                           TimeCase{"", {}}, TimeCase{":", {}}, TimeCase{"a:b", {}},
                                           TimeCase{"-0:00", std::pair{0, 0}}));

// --- stored times ----------------------------------------------------------

struct IsoCase {
  const char* text;
  const char* wall;  // iso_text of the fields, nullptr: refused
  std::optional<std::int64_t> offset_minutes;
};
void PrintTo(const IsoCase& c, std::ostream* os) { *os << printable(c.text); }
class IsoText : public ::testing::TestWithParam<IsoCase> {};
TEST_P(IsoText, Reads) {
  const auto& c = GetParam();
  const auto got = parse_iso_datetime(c.text);
  ASSERT_EQ(got.has_value(), c.wall != nullptr) << c.text;
  if (!got) return;
  EXPECT_EQ(got->wall.iso_text(), c.wall);
  ASSERT_EQ(got->offset_micros.has_value(), c.offset_minutes.has_value());
  if (c.offset_minutes) {
    EXPECT_EQ(*got->offset_micros, *c.offset_minutes * 60'000'000);
  }
}
INSTANTIATE_TEST_SUITE_P(Calendar, IsoText,
                         ::testing::Values(IsoCase{"2024-03-01T09:05:07", "2024-03-01T09:05:07", {}},
                                           IsoCase{"2024-03-01T09:05:07.250000", "2024-03-01T09:05:07.250000", {}},
                                           IsoCase{"2024-03-01 09:05", "2024-03-01T09:05:00", {}},
                                           IsoCase{"2024-03-01", "2024-03-01T00:00:00", {}},
                                           IsoCase{"20240301T0905", "2024-03-01T09:05:00", {}},
                                           IsoCase{"2024-03-01T09:05:07+00:00", "2024-03-01T09:05:07", 0},
                                           IsoCase{"2024-03-01T09:05:07-05:30", "2024-03-01T09:05:07", -330},
                                           IsoCase{"2024-03-01T09:05:07Z", "2024-03-01T09:05:07", 0},
                                           IsoCase{"2024-02-30T09:05:07", nullptr, {}},
                                           IsoCase{"2024-03-01T25:00", nullptr, {}}, IsoCase{"yesterday", nullptr, {}},
                                           IsoCase{"", nullptr, {}},
                                           IsoCase{"2024-03-01T09:05:07+24:00", nullptr, {}}));

TEST(Calendar, IsoTextWritesMicrosOnlyWhenSet) {
  EXPECT_EQ(at(2024, 3, 1, 9, 5, 7).iso_text(), "2024-03-01T09:05:07");
  EXPECT_EQ(at(2024, 3, 1, 9, 5, 7, 42).iso_text(), "2024-03-01T09:05:07.000042");
  EXPECT_EQ(at(2024, 3, 1, 9, 5, 7, 42).str_text(), "2024-03-01 09:05:07.000042");
  EXPECT_EQ(at(2024, 3, 1).date().text(), "2024-03-01");
  EXPECT_EQ(at(1, 1, 1).date().text(), "0001-01-01");
  EXPECT_EQ(at(2024, 3, 1).weekday(), 4);  // Friday
  EXPECT_EQ(at(1, 1, 1).weekday(), 0);
}

TEST(Calendar, StoredIsoTextReadsBackToTheSameTime) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const auto t = LocalDateTime::from_micros(static_cast<std::int64_t>(
        rng() % static_cast<std::uint64_t>(LocalDateTime::from_fields(9999, 12, 31)->micros())));
    ASSERT_TRUE(t);
    const auto back = parse_iso_datetime(t->iso_text());
    ASSERT_TRUE(back) << t->iso_text();
    EXPECT_EQ(back->wall, *t);
    EXPECT_FALSE(back->offset_micros);
  }
}

TEST(Calendar, ZonedTimeComesOntoTheLocalClock) {
  struct FixedZone final : Clock {  // UTC+8 without summer time
    LocalDateTime now() override { return at(2024, 3, 1); }
    std::optional<LocalDateTime> local_from_utc(const LocalDateTime& utc) override {
      return utc.plus_micros(8 * 3600 * LocalDateTime::kMicrosPerSecond);
    }
  } zone;
  const auto parsed = parse_iso_datetime("2024-03-01T23:30:00-01:00");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(to_local(zone, parsed->wall, parsed->offset_micros)->iso_text(), "2024-03-02T08:30:00");
  EXPECT_EQ(to_local(zone, parsed->wall, std::nullopt)->iso_text(), "2024-03-01T23:30:00");
}

// --- invariants over random schedules --------------------------------------

namespace {

// Whether a trigger at `t` is one the schedule allows (its day and its time of day).
bool allowed(const std::string& mode, int hour, int minute, const std::set<int>& days, const LocalDateTime& t) {
  if (t.hour() != hour || t.minute() != minute || t.second() != 0 || t.microsecond() != 0) {
    return false;
  }
  if (mode == "weekdays") return t.weekday() <= 4;
  if (mode == "weekly") return days.count(t.weekday()) > 0;
  if (mode == "monthly") return days.count(t.day()) > 0;
  return true;  // once, daily
}

}  // namespace

TEST(CalendarProperty, NextOccurrenceIsTheFirstAllowedTriggerAfterNow) {
  std::mt19937 rng(20240301);
  const std::vector<std::string> modes = {"once", "daily", "weekdays", "weekly", "monthly", "interval"};
  int answered = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string& mode = modes[rng() % modes.size()];
    const int year = 1900 + static_cast<int>(rng() % 300);
    const int month = 1 + static_cast<int>(rng() % 12);
    const int day = 1 + static_cast<int>(rng() % days_in_month(year, month));
    // Times near the trigger time are the interesting ones: often pick the same minute.
    const int hour = static_cast<int>(rng() % 24);
    const int minute = static_cast<int>(rng() % 60);
    const bool same_minute = rng() % 4 == 0;
    const LocalDateTime now = at(year, month, day, same_minute ? hour : static_cast<int>(rng() % 24),
                                 same_minute ? minute : static_cast<int>(rng() % 60),
                                 same_minute && rng() % 2 ? 0 : static_cast<int>(rng() % 60),
                                 rng() % 3 == 0 ? 0 : static_cast<int>(rng() % 1'000'000));
    const std::string time = std::to_string(hour) + ":" + std::to_string(minute);

    Ints list;
    std::set<int> days;
    const int range = mode == "weekly" ? 9 : 33;  // some numbers name no real day
    for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k) {
      const int d = static_cast<int>(rng() % range) - (mode == "monthly" ? 1 : 0);
      list.push_back(d);
      if ((mode == "weekly" && d >= 0 && d <= 6) || (mode == "monthly" && d >= 1 && d <= 31)) {
        days.insert(d);
      }
    }
    const std::int64_t interval = 30 + static_cast<std::int64_t>(rng() % 100000);
    const auto got = next(mode, time, now, mode == "weekly" ? std::optional(list) : std::nullopt,
                          mode == "monthly" ? std::optional(list) : std::nullopt, interval);

    SCOPED_TRACE(mode + " " + time + " from " + now.iso_text());
    if (mode == "interval") {
      ASSERT_EQ(got.has_value(), interval >= 60);
      if (got) {
        EXPECT_EQ(micros_between(now, *got), interval * LocalDateTime::kMicrosPerSecond);
      }
      continue;
    }
    if ((mode == "weekly" || mode == "monthly") && days.empty()) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    ++answered;
    EXPECT_GT(*got, now);
    EXPECT_TRUE(allowed(mode, hour, minute, days, *got)) << got->iso_text();
    // No allowed trigger lies between now and the answer: try every day in between.
    for (auto d = now.date(); d <= got->date();) {
      const auto candidate = LocalDateTime::from_fields(d.year, d.month, d.day, hour, minute);
      ASSERT_TRUE(candidate);
      if (*candidate > now && *candidate < *got) {
        EXPECT_FALSE(allowed(mode, hour, minute, days, *candidate)) << candidate->iso_text();
      }
      d = candidate->plus_days(1)->date();
    }
  }
  EXPECT_GT(answered, 10000);
}

TEST(CalendarProperty, ReadersNeverFailOnArbitraryText) {
  std::mt19937 rng(99);
  const std::vector<std::string> pieces = {"interval",
                                           "daily",
                                           "weekly",
                                           "monthly",
                                           "once",
                                           ":",
                                           ",",
                                           "，",
                                           "-",
                                           "s",
                                           "3600",
                                           "9",
                                           "mon",
                                           "一",
                                           " ",
                                           "\xFF",
                                           "\xE3\x80\x80",
                                           "\xC3",
                                           "0",
                                           "99999999999999999999"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int k = 0, n = static_cast<int>(rng() % 8); k < n; ++k) text += pieces[rng() % pieces.size()];
    const Schedule s = parse_schedule_string(text);
    const bool day_mode = s.mode == "once" || s.mode == "daily" || s.mode == "weekdays" || s.mode == "weekly" ||
                          s.mode == "monthly";
    EXPECT_TRUE(s.mode == "off" || day_mode || s.mode.starts_with("interval")) << s.mode;
    if (s.mode.starts_with("interval")) {
      EXPECT_EQ(s.target_time, "");
    }
    for (int d : s.weekdays) EXPECT_TRUE(d >= 0 && d <= 6);
    for (int d : s.month_days) EXPECT_TRUE(d >= 1 && d <= 31);
    parse_weekdays(text);
    parse_month_days(text);
    read_time_of_day(text);
    parse_iso_datetime(text);
  }
}
