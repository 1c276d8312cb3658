#include "tickloom/timer.hpp"

namespace corvane::tickloom {

// ---- EntryTable ----------------------------------------------------------------------

std::optional<Entry> EntryTable::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void EntryTable::put(std::string key, Entry entry) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::move(key), std::move(entry));
}

bool EntryTable::erase(std::string_view key) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

Entry EntryTable::apply(std::string_view key, const due::Update& u) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (u.empty()) return Entry{};
    it = entries_.emplace(std::string(key), Entry{}).first;
  }
  Entry& e = it->second;
  if (u.last_exec_date) e.last_exec_date = *u.last_exec_date;
  if (u.last_exec_time) e.last_exec_time = *u.last_exec_time;
  if (u.interval_executing) e.interval_executing = *u.interval_executing;
  return e;
}

void EntryTable::release(std::string_view key, const LocalDateTime& end) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  it->second.last_exec_time = end;
  it->second.interval_executing = false;
}

bool EntryTable::release_interval(std::string_view key, const LocalDateTime& now) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || !it->second.interval_executing.value_or(false)) return false;
  it->second.interval_executing = false;
  it->second.last_exec_time = now;
  return true;
}

std::vector<std::pair<std::string, Entry>> EntryTable::items() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::vector<std::string> EntryTable::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) out.push_back(key);
  return out;
}

std::size_t EntryTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void EntryTable::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::optional<EntryTable::Field> EntryTable::field_named(std::string_view name) {
  if (name == "last_exec_time") return Field::last_exec_time;
  if (name == "last_exec_date") return Field::last_exec_date;
  if (name == "interval_executing") return Field::interval_executing;
  return std::nullopt;
}

bool EntryTable::set_field(std::string_view key, const std::function<void(Entry&)>& change) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  change(it->second);
  return true;
}

// ---- FlagTable -----------------------------------------------------------------------

std::optional<bool> FlagTable::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto it = flags_.find(key);
  if (it == flags_.end()) return std::nullopt;
  return it->second;
}

void FlagTable::put(std::string key, bool value) {
  std::lock_guard lock(mutex_);
  flags_.insert_or_assign(std::move(key), value);
}

bool FlagTable::erase(std::string_view key) {
  std::lock_guard lock(mutex_);
  const auto it = flags_.find(key);
  if (it == flags_.end()) return false;
  flags_.erase(it);
  return true;
}

std::vector<std::pair<std::string, bool>> FlagTable::items() const {
  std::lock_guard lock(mutex_);
  return {flags_.begin(), flags_.end()};
}

std::size_t FlagTable::size() const {
  std::lock_guard lock(mutex_);
  return flags_.size();
}

void FlagTable::clear() {
  std::lock_guard lock(mutex_);
  flags_.clear();
}

// ---- ScheduleCache -------------------------------------------------------------------

std::shared_ptr<const ScheduleCache::Read> ScheduleCache::find(std::string_view text) const {
  std::lock_guard lock(mutex_);
  const auto it = reads_.find(text);
  return it == reads_.end() ? nullptr : it->second;
}

std::shared_ptr<const ScheduleCache::Read> ScheduleCache::add(std::string text, Read read) {
  std::lock_guard lock(mutex_);
  if (reads_.size() >= kMaxTexts) reads_.clear();  // readers keep what they hold
  auto [it, added] = reads_.try_emplace(std::move(text), nullptr);
  if (added) it->second = std::make_shared<const Read>(std::move(read));
  return it->second;
}

// ---- Timer ---------------------------------------------------------------------------

namespace {

// The memory as the decision reads it: only a day text equal to today matches.
due::Memory memory_of(const std::optional<Entry>& entry, const std::string& today) {
  due::Memory m;
  if (!entry) return m;
  m.last_exec_time = entry->last_exec_time;
  if (entry->last_exec_date == today) m.last_exec_date = today;
  m.interval_executing = entry->interval_executing.value_or(false);
  return m;
}

bool remembered(const std::optional<Entry>& entry) {
  return entry && ((entry->last_exec_date && !entry->last_exec_date->empty()) || entry->last_exec_time);
}

}  // namespace

void Timer::monitor(std::int64_t generation, MonitorHost& host) {
  const auto current = [&] { return host.running() && generation_.load() == generation; };
  while (current()) {
    host.check();
    if (!current()) break;
    host.wait();
  }
}

Decision Timer::decide_once(const Examined& w, const LocalDateTime& now) {
  Decision d;
  const bool marked = once.is_set(w.key);
  const bool stored = !marked && w.stored_run_shown && w.stored_run_shown();
  due::OnceVerdict v = due::decide_once(*w.inputs, marked, stored, now, w.names);
  d.lines = std::move(v.lines);
  if (v.mark) once.put(std::string(w.key), true);
  d.due = v.due;
  return d;
}

std::optional<LocalDateTime> Timer::restore(const Examined& w, const LocalDateTime& stored, const LocalDateTime& now,
                                            bool debug, std::vector<due::Line>& lines) {
  const due::Restored r = due::restore(*w.inputs, stored, now, w.names, debug);
  cache.apply(w.key, r.update);
  if (r.line) lines.push_back(*r.line);
  return stored;
}

Decision Timer::decide(const Examined& w, const Moment& at, bool restore_first, bool debug) {
  const LocalDateTime& now = at.now;
  if (w.inputs->mode == "once") return decide_once(w, now);
  Decision d;
  const std::string& today = at.today;
  std::optional<Entry> entry = cache.get(w.key);
  if (!remembered(entry) && restore_first && w.stored_run) {
    if (const auto stored = w.stored_run()) {
      const due::Restored r = due::restore(*w.inputs, *stored, now, w.names, debug);
      entry = cache.apply(w.key, r.update);
      if (r.line) d.lines.push_back(*r.line);
    }
  }
  due::Verdict v = due::decide(*w.inputs, memory_of(entry, today), now, w.names);
  for (auto& line : v.lines) d.lines.push_back(std::move(line));
  if (v.due) cache.apply(w.key, v.update);
  d.due = v.due;
  return d;
}

}  // namespace corvane::tickloom
