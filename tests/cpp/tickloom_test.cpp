// The workflow timer's due decision, restore and once rule, on their own.

#include <gtest/gtest.h>

#include "calendar/schedule.hpp"
#include "tickloom/due.hpp"
#include "tickloom/timer.hpp"

#include <thread>

namespace due = corvane::tickloom::due;
using corvane::calendar::LocalDateTime;
using Level = due::Line::Level;

namespace {

// The result is dereferenced unchecked, so the fields must name a real date and time.
LocalDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  return *LocalDateTime::from_fields(y, mo, d, h, mi, s);
}

// Takes the same text form a workflow stores. Tests that need values the parser might not yield
// change the fields afterwards.
due::Inputs schedule(const char* text) { return due::Inputs::of(corvane::calendar::parse_schedule_string(text)); }

// Both names are handed over as callables. In the log lines the first appears in brackets and the
// second after it.
const due::Names names{[] { return std::string("wf1"); }, [] { return std::string("Report"); }};

// 2026-12-28 is a Monday.
const LocalDateTime monday_0930 = at(2026, 12, 28, 9, 30);

// One row of the day-mode table. The label is printed on failure, since the values alone would not
// tell which rule broke.
struct DayCase {
  const char* label;
  const char* schedule;
  LocalDateTime now;
  const char* last_exec_date;  // nullptr: none remembered
  bool due;
};

// Adds nothing of its own. It only ties the row type to the parameterised test.
class DayModes : public testing::TestWithParam<DayCase> {};

TEST_P(DayModes, DueOncePerDayAtOrAfterTheTime) {
  const DayCase& c = GetParam();
  due::Memory memory;
  // The date stays unset for a null pointer, since building a std::string from one is undefined.
  if (c.last_exec_date) memory.last_exec_date = std::string(c.last_exec_date);
  const due::Verdict v = due::decide(schedule(c.schedule), memory, c.now, names);
  EXPECT_EQ(v.due, c.due) << c.label;
  if (v.due) {
    // The verdict does not change the memory passed in. It returns an update with the date and
    // time to remember, and the caller must apply it to prevent a second run that day.
    EXPECT_EQ(v.update.last_exec_date, c.now.date().text());
    EXPECT_EQ(v.update.last_exec_time, c.now);
    // A day mode leaves the running mark alone. Only interval workflows are held until their run
    // is released.
    EXPECT_FALSE(v.update.interval_executing);
    ASSERT_EQ(v.lines.size(), 1u);
    EXPECT_EQ(v.lines[0].level, Level::info);
  } else {
    // A refusal asks for no change, so checking early or often cannot disturb what is remembered.
    EXPECT_TRUE(v.update.empty()) << c.label;
  }
}

// The time is a lower bound, so 08:00 still fires at 09:30 if today's date is not yet remembered.
// Weekdays count from Monday as 0: the list 0,2 includes this Monday and 1,3,5 does not. An empty
// list stands for every day.
INSTANTIATE_TEST_SUITE_P(
    Table, DayModes,
    testing::Values(DayCase{"daily at the minute", "daily:09:30", monday_0930, nullptr, true},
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
  // Set after parsing, so the decision itself has to cope with a time it cannot read.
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
  // The set time is shown to the minute and the clock to the second.
  EXPECT_EQ(v.lines[0].text, "Workflow timer triggered: [wf1] Report, mode=weekly, time=09:00, current_time=09:05:07");
}

// One row of the interval table. The elapsed time is in minutes while the interval is in seconds,
// so 60 here meets 3600 exactly.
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
  // The text only selects interval mode. The row's own interval replaces the 3600, which lets the
  // table include values below the minimum.
  due::Inputs in = schedule("interval::3600");
  in.interval_seconds = c.interval;
  due::Memory memory;
  // With no earlier run the time stays unset, which counts as due at once. Otherwise it is set
  // back from now in 64-bit arithmetic, because 600 minutes is 36,000,000,000 microseconds, too
  // many for a 32-bit int.
  if (c.minutes_since_last)
    memory.last_exec_time =
        *monday_0930.plus_micros(-std::int64_t{*c.minutes_since_last} * 60 * LocalDateTime::kMicrosPerSecond);
  memory.interval_executing = c.executing;
  const due::Verdict v = due::decide(in, memory, monday_0930, names);
  EXPECT_EQ(v.due, c.due) << c.label;
  if (v.due) {
    // Being due also sets the running mark, so a later check cannot start a second run beside this
    // one.
    EXPECT_EQ(v.update.interval_executing, true);
    EXPECT_EQ(v.update.last_exec_time, monday_0930);
    EXPECT_EQ(v.update.last_exec_date, "2026-12-28");
  }
}

// 59 minutes is 3540 seconds and falls short, while 60 minutes is 3600 and is enough, so the bound
// is inclusive. The running mark outweighs any elapsed time. An interval of 59 is refused even for
// a workflow that never ran.
INSTANTIATE_TEST_SUITE_P(Table, IntervalMode,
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
  // The refusal must leave a line, otherwise a workflow with such an interval would stay idle
  // without a trace.
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(v.lines[0].text, "Workflow [wf1] interval_seconds=30 invalid (minimum 60)");
}

TEST(IntervalMode, TheTriggeredLineShowsWholeSecondsElapsed) {
  due::Memory memory;
  memory.last_exec_time = *monday_0930.plus_micros(-3661500000);  // 1 h 1 min 1.5 s
  const due::Verdict v = due::decide(schedule("interval::3600"), memory, monday_0930, names);
  ASSERT_TRUE(v.due);
  // 3661.5 seconds are shown as 3661: the fraction is cut off, not rounded up.
  EXPECT_EQ(v.lines[0].text, "Workflow timer triggered: [wf1] Report, mode=interval, interval=3600s, elapsed=3661s");
}

// The first flag says the run is already marked in memory, the second that storage shows one.
// Besides the due flag, the verdict has a mark that tells the caller to remember the workflow as
// done.
TEST(OnceMode, RunsOnceAtOrAfterItsTime) {
  const due::Inputs in = schedule("once:09:30");
  const auto early = due::decide_once(in, false, false, at(2026, 12, 28, 9, 29), names);
  EXPECT_FALSE(early.due);
  // No mark before the time, or the workflow would never get its one run.
  EXPECT_FALSE(early.mark);
  const auto on_time = due::decide_once(in, false, false, monday_0930, names);
  EXPECT_TRUE(on_time.due);
  EXPECT_TRUE(on_time.mark);
  // Already run in this process, or seen run in storage: never again.
  EXPECT_FALSE(due::decide_once(in, true, false, monday_0930, names).due);
  // Not due, but still marked, so that later checks can stop at the mark without asking storage
  // again.
  const auto stored = due::decide_once(in, false, true, monday_0930, names);
  EXPECT_FALSE(stored.due);
  EXPECT_TRUE(stored.mark);
}

TEST(OnceMode, AnUnreadableTimeNeverFires) {
  // No time at all, an hour without minutes, and an hour out of range. None of them may leave a
  // mark, because nothing has run.
  for (const char* text : {"once::", "once:9", "once:25:00"}) {
    const auto v = due::decide_once(schedule(text), false, false, monday_0930, names);
    EXPECT_FALSE(v.due) << text;
    EXPECT_FALSE(v.mark) << text;
    ASSERT_EQ(v.lines.size(), 1u) << text;
    EXPECT_EQ(v.lines[0].level, Level::warning);
  }
}

// One row of the restore table: a run found in storage, and what should be remembered from it
// after a restart.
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
  // The last argument asks for the log line. With false, as checked at the end, there is none.
  const due::Restored r = due::restore(schedule(c.schedule), c.stored, monday_0930, names, true);
  EXPECT_EQ(r.update.last_exec_time, c.stored) << c.label;
  // An unset date is an expected outcome too: it means that today's trigger is still open.
  EXPECT_EQ(r.update.last_exec_date, c.date) << c.label;
  ASSERT_TRUE(r.line);
  EXPECT_EQ(r.line->level, Level::debug);
  EXPECT_EQ(r.line->text, c.line);
  EXPECT_FALSE(due::restore(schedule(c.schedule), c.stored, monday_0930, names, false).line);
}

// A run today at 09:10 for a 09:00 schedule stores today's date and blocks the day. A run at 08:00
// for 09:20 came before the set time, so the date stays unset and 09:20 can still fire. Interval
// mode keeps both date and time whatever the hour.
INSTANTIATE_TEST_SUITE_P(
    Table, Restore,
    testing::Values(RestoreCase{"ran today after the time", "daily:09:00", at(2026, 12, 28, 9, 10), "2026-12-28",
                                "Restored from DB: [wf1] already executed after set time today (09:10 >= 09:00)"},
                    RestoreCase{"ran today before the time", "daily:09:20", at(2026, 12, 28, 8, 0), std::nullopt,
                                "Restored from DB: [wf1] last execution=2026-12-28 08:00:00 (not today, trigger "
                                "allowed)"},
                    RestoreCase{"ran yesterday", "daily:09:00", at(2026, 12, 27, 9, 0), "2026-12-27",
                                "Restored from DB: [wf1] last execution=2026-12-27 09:00:00 (not today, trigger "
                                "allowed)"},
                    RestoreCase{"interval keeps its last time", "interval::3600", at(2026, 12, 28, 9, 0), "2026-12-28",
                                "interval mode restored from DB: [wf1] last_exec_time=2026-12-28 09:00:00"}));

TEST(Restore, AnUnreadableTimeSkipsTodayConservatively) {
  due::Inputs in = schedule("daily:09:00");
  in.target_time = "soon";
  const due::Restored r = due::restore(in, at(2026, 12, 28, 7, 0), monday_0930, names, true);
  // Without a readable time nobody can tell whether the 07:00 run was today's. Remembering today's
  // date risks a missed run rather than a double one.
  EXPECT_EQ(r.update.last_exec_date, "2026-12-28");
  EXPECT_EQ(r.line->text, "Restored from DB: [wf1] target_time parse failed, conservatively skipping today");
}

TEST(Restore, ThenTheDecisionAgrees) {
  // A run stored today after the time keeps the day modes from firing again today.
  const due::Inputs in = schedule("daily:09:00");
  const due::Restored r = due::restore(in, at(2026, 12, 28, 9, 1), monday_0930, names, false);
  // Feeds the restored values into a decision by hand, in the order time, date, running mark.
  due::Memory memory{r.update.last_exec_time, r.update.last_exec_date, false};
  EXPECT_FALSE(due::decide(in, memory, monday_0930, names).due);
  // The remembered date blocks only its own day, so the next day at 09:00 is due again.
  EXPECT_TRUE(due::decide(in, memory, at(2026, 12, 29, 9, 0), names).due);
}

}  // namespace

// ---- the timer's state: its maps, and decisions that keep them ----------------------

namespace {

namespace tl = corvane::tickloom;

// A workflow as the scan would hand it over, counting the reads of its stored record.
struct Workflow {
  std::string key;
  due::Inputs inputs;
  std::optional<LocalDateTime> stored;  // the record's last run
  int loads = 0;

  // The result points into this object through the inputs and both callables, so the workflow must
  // stay in place while it is used. The first callable gives the time of the stored run, the
  // second only whether there is one, and each call counts as one load.
  tl::Examined examined() {
    return {key, &inputs, names,
            [this] {
              ++loads;
              return stored;
            },
            [this] {
              ++loads;
              return stored.has_value();
            }};
  }
};

// Runs one scan step for one workflow. The storage flag tells the timer whether it may read the
// stored record at all.
tl::Decision decide(tl::Timer& timer, Workflow& w, const LocalDateTime& now, bool storage = true) {
  return timer.decide(w.examined(), tl::Moment(now), storage, /*debug=*/false);
}

}  // namespace

TEST(Timer, ADayWorkflowReadsItsStoredRunOnceThenDecidesFromMemory) {
  tl::Timer timer;
  Workflow w{"team/a:report", schedule("daily:09:00"), at(2026, 12, 28, 9, 15)};
  EXPECT_FALSE(decide(timer, w, monday_0930).due);  // ran today after its time
  EXPECT_EQ(w.loads, 1);
  // The refusal above still left an entry, because the stored run was restored into the cache
  // before the decision.
  const auto entry = timer.cache.get("team/a:report");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->last_exec_date, "2026-12-28");
  EXPECT_EQ(entry->last_exec_time, at(2026, 12, 28, 9, 15));

  EXPECT_FALSE(decide(timer, w, at(2026, 12, 28, 23, 0)).due);
  EXPECT_TRUE(decide(timer, w, at(2026, 12, 29, 9, 0)).due);  // the next day
  // The trigger a minute earlier put the new date in the cache. Without that write the workflow
  // would fire at every scan for the rest of the day.
  EXPECT_FALSE(decide(timer, w, at(2026, 12, 29, 9, 1)).due);
  EXPECT_EQ(w.loads, 1);  // remembered: the store is not asked again
}

// The pass without storage gets a stored run that would block today. Being due therefore proves,
// along with the count of 0, that the record was not read.
TEST(Timer, WithoutStorageOrStoredRunTheWorkflowIsDueAtItsTime) {
  for (const bool storage : {false, true}) {
    tl::Timer timer;
    Workflow w{"a:w", schedule("daily:09:00"), std::nullopt};
    if (!storage) w.stored = at(2026, 12, 28, 9, 15);  // never read without a store
    EXPECT_TRUE(decide(timer, w, monday_0930, storage).due) << storage;
    EXPECT_EQ(w.loads, storage ? 1 : 0);
  }
}

TEST(Timer, AnIntervalRunHoldsItsWorkflowUntilReleasedAndCountsFromItsEnd) {
  tl::Timer timer;
  Workflow w{"a:tick", schedule("interval::3600"), std::nullopt};
  EXPECT_TRUE(decide(timer, w, monday_0930).due);
  EXPECT_EQ(timer.cache.get("a:tick")->interval_executing, true);
  // Two and a half hours have passed on a one-hour interval, so only the running mark is holding
  // it back.
  EXPECT_FALSE(decide(timer, w, at(2026, 12, 28, 12, 0)).due);  // its run is still on

  const LocalDateTime end = at(2026, 12, 28, 10, 0);
  // Release clears the mark and sets the last run to the end time. The hour then counts from
  // 10:00, not from the 09:30 start: 10:59 is too early and 11:00 is due.
  timer.cache.release("a:tick", end);
  EXPECT_EQ(timer.cache.get("a:tick"), (tl::Entry{end, "2026-12-28", false}));
  EXPECT_FALSE(decide(timer, w, at(2026, 12, 28, 10, 59)).due);
  EXPECT_TRUE(decide(timer, w, at(2026, 12, 28, 11, 0)).due);

  // A lost run: the mark goes once, and the interval counts from then.
  EXPECT_TRUE(timer.cache.release_interval("a:tick", at(2026, 12, 28, 11, 5)));
  EXPECT_FALSE(timer.cache.release_interval("a:tick", at(2026, 12, 28, 11, 6)));
  EXPECT_EQ(timer.cache.get("a:tick")->last_exec_time, at(2026, 12, 28, 11, 5));
  // Releasing what the host dropped makes nothing.
  timer.cache.release("a:gone", end);
  EXPECT_FALSE(timer.cache.release_interval("a:gone", end));
  // Had either release created an entry for the dropped key, there would be two here.
  EXPECT_EQ(timer.cache.size(), 1u);
}

TEST(Timer, AOnceWorkflowIsMarkedByItsRunOrByItsStoredRun) {
  tl::Timer timer;
  Workflow fresh{"a:fresh", schedule("once:09:00"), std::nullopt};
  Workflow ran{"a:ran", schedule("once:09:00"), at(2026, 12, 1, 9, 0)};
  EXPECT_TRUE(decide(timer, fresh, monday_0930).due);
  EXPECT_FALSE(decide(timer, fresh, monday_0930).due);
  // The stored run is weeks old, yet it still counts: a once workflow looks at whether it ever
  // ran, not on which day.
  EXPECT_FALSE(decide(timer, ran, monday_0930).due);
  EXPECT_EQ(timer.once.get("a:fresh"), true);
  EXPECT_EQ(timer.once.get("a:ran"), true);
  EXPECT_EQ(fresh.loads + ran.loads, 2);  // a mark is never checked against the store
  EXPECT_EQ(timer.cache.size(), 0u);      // once workflows keep no entry

  timer.once.put("a:fresh", false);  // a false mark is no mark
  // With the mark false, the store is consulted again. It holds no run for this workflow, so it is
  // due once more.
  EXPECT_TRUE(decide(timer, fresh, monday_0930).due);
}

TEST(Timer, MapsWriteOnlyWhatIsAskedAndReportWhatWasThere) {
  tl::EntryTable cache;
  // Applying an update returns the resulting entry. For an unknown key and an empty update that is
  // a default entry which is not stored.
  EXPECT_EQ(cache.apply("k", {}), tl::Entry{});
  EXPECT_EQ(cache.size(), 0u);  // an empty update makes no entry
  due::Update u;
  u.interval_executing = true;
  EXPECT_EQ(cache.apply("k", u).interval_executing, true);
  // Setting a field never creates an entry. It returns false and the function given has nothing to
  // change.
  EXPECT_FALSE(cache.set_field("other", [](tl::Entry& e) { e.last_exec_date = "x"; }));
  EXPECT_TRUE(cache.set_field("k", [](tl::Entry& e) { e.last_exec_date = "x"; }));
  // Only the field asked for has changed: the mark from the earlier update is still there and the
  // time was never set.
  EXPECT_EQ(cache.get("k"), (tl::Entry{std::nullopt, "x", true}));
  EXPECT_TRUE(cache.erase("k"));
  EXPECT_FALSE(cache.erase("k"));
  EXPECT_EQ(tl::EntryTable::field_named("interval_executing"), tl::EntryTable::Field::interval_executing);
  EXPECT_FALSE(tl::EntryTable::field_named("run_count"));

  tl::FlagTable flags;
  flags.put("a", true);
  flags.put("a", false);
  // A stored false and a missing key differ for get, which returns a false value for the one and
  // nothing for the other. is_set treats a false flag as not set.
  EXPECT_EQ(flags.get("a"), false);
  EXPECT_FALSE(flags.is_set("a"));
  EXPECT_FALSE(flags.get("b"));
  EXPECT_EQ(flags.size(), 1u);
}

TEST(Timer, ScheduleReadingsStayValidForTheirHoldersWhenTheCacheLetsGo) {
  tl::ScheduleCache schedules;
  const auto daily = schedules.add("daily:09:00", {schedule("daily:09:00")});
  EXPECT_EQ(schedules.find("daily:09:00"), daily);
  // A second add under the same text returns the first reading and drops the new one, so holders
  // of one text share one object.
  EXPECT_EQ(schedules.add("daily:09:00", {schedule("weekly:10:00")}), daily);  // first kept
  // Together with the daily text this makes one more than the cache's limit, and each text
  // differs, so the cache has to let something go.
  for (std::size_t i = 0; i < tl::ScheduleCache::kMaxTexts; ++i) {
    schedules.add("interval::" + std::to_string(60 + i), {schedule("interval::60")});
  }
  EXPECT_EQ(schedules.find("daily:09:00"), nullptr);  // let go
  // The holder shares ownership of the reading, so letting go in the cache does not end its life.
  EXPECT_EQ(daily->inputs.target_time, "09:00");      // still whole for its holder
}

// A monitor loop is given its generation at the start and compares it with the timer's, so each
// start must yield a higher number to retire older loops.
TEST(Timer, EachStartIsANewerGeneration) {
  tl::Timer timer;
  EXPECT_EQ(timer.generation(), 0);
  EXPECT_EQ(timer.next_generation(), 1);
  EXPECT_EQ(timer.next_generation(), 2);
  EXPECT_EQ(timer.generation(), 2);
}

TEST(Timer, RunsEndingOnAnotherThreadMeetTheScanWithoutLoss) {
  // The host's loop releases entries while the monitor thread decides: every
  // operation is whole, so each entry ends either released or freshly triggered.
  tl::Timer timer;
  std::vector<Workflow> workflows;
  for (int i = 0; i < 200; ++i) {
    workflows.push_back({"a:w" + std::to_string(i), schedule("interval::60"), std::nullopt});
  }
  // Each workflow must hold its running mark before the other thread starts, otherwise a release
  // would have nothing to clear.
  for (auto& w : workflows) ASSERT_TRUE(decide(timer, w, monday_0930).due);
  // Both threads work on the cache, but this one reads only the keys. The load counters and the
  // rest of each workflow belong to the scanning thread. No ASSERT should stand between here and
  // the join: its early return would destroy a running std::thread, which ends the process.
  std::thread host([&] {
    for (auto& w : workflows) timer.cache.release(w.key, monday_0930);
  });
  // Two minutes after the release time is past the 60-second interval, so a scan that sees a
  // release fires again at once and sets the mark anew.
  const LocalDateTime later = at(2026, 12, 28, 9, 32);
  for (int round = 0; round < 20; ++round) {
    for (auto& w : workflows) decide(timer, w, later);
  }
  // The join has to come before the checks, so that no release can still change an entry while it
  // is read.
  host.join();
  for (auto& w : workflows) {
    const auto e = timer.cache.get(w.key);
    ASSERT_TRUE(e);
    // Either the last scan came before the release, leaving 09:30 and no mark, or a scan after it
    // fired at 09:32. A mark with the old time would mean that a release was lost.
    const bool released = e->interval_executing == false && e->last_exec_time == monday_0930;
    const bool triggered = e->interval_executing == true && e->last_exec_time == later;
    EXPECT_TRUE(released || triggered) << w.key;
  }
}

TEST(Timer, TheMonitorChecksAtOnceThenAfterEachWaitUntilStoppedOrSuperseded) {
  // Stands in for the host and records the order of calls. Waiting returns at once, so the test
  // needs no real time.
  struct Host : tl::MonitorHost {
    tl::Timer& timer;
    std::vector<std::string> steps;
    int stop_after_checks;
    bool restart = false;  // a newer start instead of a stop
    explicit Host(tl::Timer& t, int n) : timer(t), stop_after_checks(n) {}
    bool running() override { return stop_after_checks > 0; }
    void check() override {
      steps.push_back("check");
      if (--stop_after_checks == 0 && restart) {
        // Keeps the host saying it is running, so that only the newer generation can end the loop.
        stop_after_checks = 100;
        timer.next_generation();
      }
    }
    void wait() override { steps.push_back("wait"); }
  };
  tl::Timer timer;
  Host stopped(timer, 2);
  timer.monitor(timer.next_generation(), stopped);
  // No wait follows the last check, so a stop takes effect without sitting through another pause.
  EXPECT_EQ(stopped.steps, (std::vector<std::string>{"check", "wait", "check"}));

  Host superseded(timer, 2);
  superseded.restart = true;
  timer.monitor(timer.next_generation(), superseded);
  // The steps match those of the stop, but here the host still reports running and the loop ends
  // because its generation is no longer the current one.
  EXPECT_EQ(superseded.steps, (std::vector<std::string>{"check", "wait", "check"}));

  Host stale(timer, 5);
  // This host would allow five checks, so the empty list shows that the generation is compared
  // before the first one.
  timer.monitor(timer.generation() - 1, stale);  // an older thread checks nothing
  EXPECT_TRUE(stale.steps.empty());
}
