#pragma once
// The timer's due decision for one stored workflow: plain C++ over the calendar, so it
// is tested on its own. The binding reads the record, the timer's memory of it and the
// clock, asks here, then writes back what the decision changed and logs its lines.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/local_time.hpp"
#include "calendar/schedule.hpp"

namespace corvane::tickloom::due {

using calendar::LocalDateTime;

// What the decision gets of a schedule: the five values of parse_schedule_string.
struct Inputs {
  std::string mode;
  std::string target_time;
  std::vector<std::int64_t> weekdays;
  std::vector<std::int64_t> month_days;
  std::int64_t interval_seconds = 0;

  static Inputs of(const calendar::Schedule& schedule);
};

// The timer's memory of one workflow (an entry of its cache): what it holds, or none
// for a field that is missing or holds nothing usable.
struct Memory {
  std::optional<LocalDateTime> last_exec_time;
  std::optional<std::string> last_exec_date;  // "YYYY-MM-DD"
  bool interval_executing = false;
};

// The fields a decision writes into the memory; unset ones stay as they are.
struct Update {
  std::optional<LocalDateTime> last_exec_time;
  std::optional<std::string> last_exec_date;
  std::optional<bool> interval_executing;
  bool empty() const { return !last_exec_time && !last_exec_date && !interval_executing; }
};

struct Line {
  enum class Level { debug, info, warning };
  Level level;
  std::string text;
};

struct Verdict {
  bool due = false;
  Update update;
  std::vector<Line> lines;
};

// How the workflow is named in log lines: str() of its id, and of its record's name;
// made only when a line needs them.
struct Names {
  std::function<std::string()> id;
  std::function<std::string()> name;
};

// The day modes (daily, weekdays, weekly, monthly) and interval mode.
Verdict decide(const Inputs& in, const Memory& memory, const LocalDateTime& now, const Names& names);

// Once mode: `marked` when the timer already ran it in this process, `stored_run`
// when the stored record shows a run. Due at most once; `mark` tells the binding to
// remember it as run.
struct OnceVerdict {
  bool due = false;
  bool mark = false;
  std::vector<Line> lines;
};
OnceVerdict decide_once(const Inputs& in, bool marked, bool stored_run, const LocalDateTime& now, const Names& names);

// The memory to restore from a stored last run (already on the local clock), for a
// workflow the timer has no memory of yet; `debug` says whether to make its log line.
struct Restored {
  Update update;
  std::optional<Line> line;
};
Restored restore(const Inputs& in, const LocalDateTime& stored, const LocalDateTime& now, const Names& names,
                 bool debug);

}  // namespace corvane::tickloom::due
