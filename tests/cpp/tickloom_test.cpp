// The workflow timer's due decision, restore and once rule, on their own.

#include <gtest/gtest.h>

#include "calendar/schedule.hpp"
#include "tickloom/due.hpp"

namespace due = corvane::tickloom::due;
using corvane::calendar::LocalDateTime;
using Level = due::Line::Level;

namespace {

LocalDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  return *LocalDateTime::from_fields(y, mo, d, h, mi, s);
}

due::Inputs schedule(const char* text) {
  return due::Inputs::of(corvane::calendar::parse_schedule_string(text));
}

const due::Names names{[] { return std::string("wf1"); }, [] { return std::string("Report"); }};

// 2026-12-28 is a Monday.
const LocalDateTime monday_0930 = at(2026, 12, 28, 9, 30);

struct DayCase {
  const char* label;
  const char* schedule;
  LocalDateTime now;
  const char* last_exec_date;  // nullptr: none remembered
  bool due;
};

class DayModes : public testing::TestWithParam<DayCase> {};

TEST_P(DayModes, DueOncePerDayAtOrAfterTheTime) {
  const DayCase& c = GetParam();
  due::Memory memory;
  if (c.last_exec_date) memory.last_exec_date = std::string(c.last_exec_date);
  const due::Verdict v = due::decide(schedule(c.schedule), memory, c.now, names);
  EXPECT_EQ(v.due, c.due) << c.label;
  if (v.due) {
    EXPECT_EQ(v.update.last_exec_date, c.now.date().text());
    EXPECT_EQ(v.update.last_exec_time, c.now);
    EXPECT_FALSE(v.update.interval_executing);
    ASSERT_EQ(v.lines.size(), 1u);
    EXPECT_EQ(v.lines[0].level, Level::info);
  } else {
    EXPECT_TRUE(v.update.empty()) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DayModes,
    testing::Values(
        DayCase{"daily at the minute", "daily:09:30", monday_0930, nullptr, true},
        DayCase{"daily a minute early", "daily:09:31", monday_0930, nullptr, false},
        DayCase{"daily later that day", "daily:08:00", monday_0930, nullptr, true},
        DayCase{"daily already run today", "daily:08:00", monday_0930, "2026-12-28", false},
        DayCase{"daily run yesterday", "daily:08:00", monday_0930, "2026-12-27", true},
        DayCase{"weekdays on a Monday", "weekdays:09:00", monday_0930, nullptr, true},
        DayCase{"weekdays on a Saturday", "weekdays:09:00", at(2027, 1, 2, 9, 30), nullptr, false},
        DayCase{"weekly, Monday listed (0)", "weekly:09:00:0,2", monday_0930, nullptr, true},
        DayCase{"weekly, Monday not listed", "weekly:09:00:1,3,5", monday_0930, nullptr, false},
        DayCase{"weekly without days: every day", "weekly:09:00", monday_0930, nullptr, true},
        DayCase{"monthly on a listed day", "monthly:09:00:1,28", monday_0930, nullptr, true},
        DayCase{"monthly on another day", "monthly:09:00:1,15", monday_0930, nullptr, false},
        DayCase{"midnight time", "daily:00:00", at(2026, 12, 28, 0, 0), nullptr, true}));

TEST(DayModes, AnUnreadableTimeIsRefusedWithAWarning) {
  due::Inputs in = schedule("daily:09:30");
  in.target_time = "9.30";
  const due::Verdict v = due::decide(in, {}, monday_0930, names);
  EXPECT_FALSE(v.due);
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(v.lines[0].level, Level::warning);
  EXPECT_EQ(v.lines[0].text, "Workflow [wf1] invalid time format: 9.30");
}

TEST(DayModes, TheTriggeredLineNamesTheWorkflowAndTheClock) {
  const due::Verdict v = due::decide(schedule("weekly:09:00:0"), {}, at(2026, 12, 28, 9, 5, 7), names);
  ASSERT_TRUE(v.due);
  EXPECT_EQ(v.lines[0].text,
            "Workflow timer triggered: [wf1] Report, mode=weekly, time=09:00, current_time=09:05:07");
}

struct IntervalCase {
  const char* label;
  std::int64_t interval;
  std::optional<int> minutes_since_last;  // none: never run
  bool executing;
  bool due;
};

class IntervalMode : public testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalMode, DueWhenTheIntervalHasPassedAndNoRunIsUnderway) {
  const IntervalCase& c = GetParam();
  due::Inputs in = schedule("interval::3600");
  in.interval_seconds = c.interval;
  due::Memory memory;
  if (c.minutes_since_last) memory.last_exec_time = *monday_0930.plus_micros(
      -std::int64_t{*c.minutes_since_last} * 60 * LocalDateTime::kMicrosPerSecond);
  memory.interval_executing = c.executing;
  const due::Verdict v = due::decide(in, memory, monday_0930, names);
  EXPECT_EQ(v.due, c.due) << c.label;
  if (v.due) {
    EXPECT_EQ(v.update.interval_executing, true);
    EXPECT_EQ(v.update.last_exec_time, monday_0930);
    EXPECT_EQ(v.update.last_exec_date, "2026-12-28");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntervalMode,
    testing::Values(IntervalCase{"never run", 3600, std::nullopt, false, true},
                    IntervalCase{"just under", 3600, 59, false, false},
                    IntervalCase{"exactly", 3600, 60, false, true},
                    IntervalCase{"long ago", 3600, 600, false, true},
                    IntervalCase{"a run underway", 3600, 600, true, false},
                    IntervalCase{"the shortest interval", 60, 1, false, true},
                    IntervalCase{"below the minimum", 59, std::nullopt, false, false}));

TEST(IntervalMode, TooShortAnIntervalIsRefusedWithAWarning) {
  due::Inputs in = schedule("interval::3600");
  in.interval_seconds = 30;
  const due::Verdict v = due::decide(in, {}, monday_0930, names);
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(v.lines[0].text, "Workflow [wf1] interval_seconds=30 invalid (minimum 60)");
}

TEST(IntervalMode, TheTriggeredLineShowsWholeSecondsElapsed) {
  due::Memory memory;
  memory.last_exec_time = *monday_0930.plus_micros(-3661500000);  // 1 h 1 min 1.5 s
  const due::Verdict v = due::decide(schedule("interval::3600"), memory, monday_0930, names);
  ASSERT_TRUE(v.due);
  EXPECT_EQ(v.lines[0].text,
            "Workflow timer triggered: [wf1] Report, mode=interval, interval=3600s, elapsed=3661s");
}

TEST(OnceMode, RunsOnceAtOrAfterItsTime) {
  const due::Inputs in = schedule("once:09:30");
  const auto early = due::decide_once(in, false, false, at(2026, 12, 28, 9, 29), names);
  EXPECT_FALSE(early.due);
  EXPECT_FALSE(early.mark);
  const auto on_time = due::decide_once(in, false, false, monday_0930, names);
  EXPECT_TRUE(on_time.due);
  EXPECT_TRUE(on_time.mark);
  // Already run in this process, or seen run in storage: never again.
  EXPECT_FALSE(due::decide_once(in, true, false, monday_0930, names).due);
  const auto stored = due::decide_once(in, false, true, monday_0930, names);
  EXPECT_FALSE(stored.due);
  EXPECT_TRUE(stored.mark);
}

TEST(OnceMode, AnUnreadableTimeNeverFires) {
  for (const char* text : {"once::", "once:9", "once:25:00"}) {
    const auto v = due::decide_once(schedule(text), false, false, monday_0930, names);
    EXPECT_FALSE(v.due) << text;
    EXPECT_FALSE(v.mark) << text;
    ASSERT_EQ(v.lines.size(), 1u) << text;
    EXPECT_EQ(v.lines[0].level, Level::warning);
  }
}

struct RestoreCase {
  const char* label;
  const char* schedule;
  LocalDateTime stored;
  std::optional<std::string> date;  // what becomes the remembered date
  const char* line;
};

class Restore : public testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, RemembersTheStoredRunSoThatTodayIsNotRunTwice) {
  const RestoreCase& c = GetParam();
  const due::Restored r = due::restore(schedule(c.schedule), c.stored, monday_0930, names, true);
  EXPECT_EQ(r.update.last_exec_time, c.stored) << c.label;
  EXPECT_EQ(r.update.last_exec_date, c.date) << c.label;
  ASSERT_TRUE(r.line);
  EXPECT_EQ(r.line->level, Level::debug);
  EXPECT_EQ(r.line->text, c.line);
  EXPECT_FALSE(due::restore(schedule(c.schedule), c.stored, monday_0930, names, false).line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Restore,
    testing::Values(
        RestoreCase{"ran today after the time", "daily:09:00", at(2026, 12, 28, 9, 10), "2026-12-28",
                    "Restored from DB: [wf1] already executed after set time today (09:10 >= 09:00)"},
        RestoreCase{"ran today before the time", "daily:09:20", at(2026, 12, 28, 8, 0), std::nullopt,
                    "Restored from DB: [wf1] last execution=2026-12-28 08:00:00 (not today, trigger "
                    "allowed)"},
        RestoreCase{"ran yesterday", "daily:09:00", at(2026, 12, 27, 9, 0), "2026-12-27",
                    "Restored from DB: [wf1] last execution=2026-12-27 09:00:00 (not today, trigger "
                    "allowed)"},
        RestoreCase{"interval keeps its last time", "interval::3600", at(2026, 12, 28, 9, 0),
                    "2026-12-28",
                    "interval mode restored from DB: [wf1] last_exec_time=2026-12-28 09:00:00"}));

TEST(Restore, AnUnreadableTimeSkipsTodayConservatively) {
  due::Inputs in = schedule("daily:09:00");
  in.target_time = "soon";
  const due::Restored r = due::restore(in, at(2026, 12, 28, 7, 0), monday_0930, names, true);
  EXPECT_EQ(r.update.last_exec_date, "2026-12-28");
  EXPECT_EQ(r.line->text,
            "Restored from DB: [wf1] target_time parse failed, conservatively skipping today");
}

TEST(Restore, ThenTheDecisionAgrees) {
  // A run stored today after the time keeps the day modes from firing again today.
  const due::Inputs in = schedule("daily:09:00");
  const due::Restored r = due::restore(in, at(2026, 12, 28, 9, 1), monday_0930, names, false);
  due::Memory memory{r.update.last_exec_time, r.update.last_exec_date, false};
  EXPECT_FALSE(due::decide(in, memory, monday_0930, names).due);
  EXPECT_TRUE(due::decide(in, memory, at(2026, 12, 29, 9, 0), names).due);
}

}  // namespace
