#include "tickloom/due.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::tickloom::due {
namespace {

bool contains(const std::vector<std::int64_t>& list, std::int64_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

LocalDateTime today_at(const LocalDateTime& now, const calendar::TimeOfDay& t) { return now.at_time(t.hour, t.minute); }

Line invalid_time(const Names& names, const std::string& target_time) {
  return {Line::Level::warning, fmt::format("Workflow [{}] invalid time format: {}", names.id(), target_time)};
}

Verdict decide_interval(const Inputs& in, const Memory& memory, const LocalDateTime& now, const Names& names) {
  Verdict v;
  if (in.interval_seconds < 60) {
    v.lines.push_back({Line::Level::warning, fmt::format("Workflow [{}] interval_seconds={} invalid (minimum 60)",
                                                         names.id(), in.interval_seconds)});
    return v;
  }
  // A run still in progress keeps the next one back, however long it takes.
  if (memory.interval_executing) return v;
  std::int64_t elapsed_micros = 0;
  if (memory.last_exec_time) {
    elapsed_micros = calendar::micros_between(*memory.last_exec_time, now);
    if (static_cast<double>(elapsed_micros) / 1e6 < static_cast<double>(in.interval_seconds)) {
      return v;
    }
  }
  v.due = true;
  v.lines.push_back(
      {Line::Level::info,
       fmt::format("Workflow timer triggered: [{}] {}, mode=interval, interval={}s, elapsed={}s", names.id(),
                   names.name(), in.interval_seconds, elapsed_micros / LocalDateTime::kMicrosPerSecond)});
  v.update.last_exec_time = now;
  v.update.last_exec_date = now.date().text();
  v.update.interval_executing = true;
  return v;
}

Verdict decide_by_day(const Inputs& in, const Memory& memory, const LocalDateTime& now, const Names& names) {
  Verdict v;
  const std::string today = now.date().text();
  if (memory.last_exec_date == today) return v;
  const auto time = calendar::read_time_of_day(in.target_time);
  if (!time) {
    v.lines.push_back(invalid_time(names, in.target_time));
    return v;
  }
  const int weekday = now.weekday();
  if (in.mode == "weekly" && !in.weekdays.empty() && !contains(in.weekdays, weekday)) return v;
  if (in.mode == "weekdays" && weekday > 4) return v;
  if (in.mode == "monthly" && !in.month_days.empty() && !contains(in.month_days, now.day())) {
    return v;
  }
  if (now < today_at(now, *time)) return v;
  v.due = true;
  v.lines.push_back(
      {Line::Level::info, fmt::format("Workflow timer triggered: [{}] {}, mode={}, time={}, current_time={}",
                                      names.id(), names.name(), in.mode, in.target_time, now.hms_text())});
  v.update.last_exec_date = today;
  v.update.last_exec_time = now;
  return v;
}

}  // namespace

Inputs Inputs::of(const calendar::Schedule& s) {
  return {s.mode, s.target_time, std::vector<std::int64_t>(s.weekdays.begin(), s.weekdays.end()),
          std::vector<std::int64_t>(s.month_days.begin(), s.month_days.end()), s.interval_seconds};
}

Verdict decide(const Inputs& in, const Memory& memory, const LocalDateTime& now, const Names& names) {
  if (in.mode == "interval") return decide_interval(in, memory, now, names);
  return decide_by_day(in, memory, now, names);
}

OnceVerdict decide_once(const Inputs& in, bool marked, bool stored_run, const LocalDateTime& now, const Names& names) {
  OnceVerdict v;
  if (marked) return v;
  if (stored_run) {
    v.mark = true;
    return v;
  }
  // An unreadable time is refused as in the day modes: firing at once would run the
  // workflow at a moment nobody chose.
  const auto time = calendar::read_time_of_day(in.target_time);
  if (!time) {
    v.lines.push_back(invalid_time(names, in.target_time));
    return v;
  }
  if (now < today_at(now, *time)) return v;
  v.due = true;
  v.mark = true;
  return v;
}

Restored restore(const Inputs& in, const LocalDateTime& stored, const LocalDateTime& now, const Names& names,
                 bool debug) {
  Restored r;
  auto line = [&](std::string text) {
    if (debug) r.line = Line{Line::Level::debug, std::move(text)};
  };
  if (in.mode == "interval") {
    r.update.last_exec_time = stored;
    r.update.last_exec_date = stored.date().text();
    line(fmt::format("interval mode restored from DB: [{}] last_exec_time={}", names.id(), stored.str_text()));
    return r;
  }
  if (stored.date() == now.date()) {
    const auto time = calendar::read_time_of_day(in.target_time);
    if (time && stored >= today_at(now, *time)) {
      r.update.last_exec_date = now.date().text();
      r.update.last_exec_time = stored;
      line(fmt::format("Restored from DB: [{}] already executed after set time today ({} >= {})", names.id(),
                       stored.hm_text(), in.target_time));
      return r;
    }
    if (!time) {
      r.update.last_exec_date = now.date().text();
      r.update.last_exec_time = stored;
      line(fmt::format("Restored from DB: [{}] target_time parse failed, conservatively skipping today", names.id()));
      return r;
    }
  }
  r.update.last_exec_time = stored;
  if (stored.date() < now.date()) r.update.last_exec_date = stored.date().text();
  line(fmt::format("Restored from DB: [{}] last execution={} (not today, trigger allowed)", names.id(),
                   stored.str_text()));
  return r;
}

}  // namespace corvane::tickloom::due
