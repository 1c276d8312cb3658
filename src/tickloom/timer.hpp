#pragma once
// The workflow timer's own state, in plain C++: its memory of each workflow (the cache
// entries), the once marks, the in-progress marks, the monitor's generation and the
// schedules it has read. The binding shows the three maps to the host under their own
// names and feeds the scan from the host's storage; every decision is made here.
//
// Each single operation on a map is indivisible with respect to other threads (the
// monitor thread scans while a run on the host's loop releases its entry), and
// nothing larger is: the last operation wins.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calendar/local_time.hpp"
#include "tickloom/due.hpp"

namespace corvane::tickloom {

using calendar::LocalDateTime;

// A workflow's cache entry: the fields it holds (an absent one is none).
struct Entry {
  std::optional<LocalDateTime> last_exec_time;
  std::optional<std::string> last_exec_date;
  std::optional<bool> interval_executing;

  bool operator==(const Entry&) const = default;
};

// Lookups by a string_view, without making a key.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
template <class Value>
using KeyMap = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;

// Workflow key -> cache entry.
class EntryTable {
 public:
  std::optional<Entry> get(std::string_view key) const;
  void put(std::string key, Entry entry);
  bool erase(std::string_view key);
  // Writes the fields the update sets, making the entry when there is none.
  // Answers the entry as it now is.
  Entry apply(std::string_view key, const due::Update& update);
  // A run ended at `end`: an entry that exists counts from there and runs no more.
  void release(std::string_view key, const LocalDateTime& end);
  // An interval run was lost: its mark goes, and the interval counts from `now`.
  // False when there was no mark to release.
  bool release_interval(std::string_view key, const LocalDateTime& now);
  std::vector<std::pair<std::string, Entry>> items() const;
  std::vector<std::string> keys() const;
  std::size_t size() const;
  void clear();

  // One field of an entry, as the host sees it (`field` one of the three names).
  enum class Field { last_exec_time, last_exec_date, interval_executing };
  static std::optional<Field> field_named(std::string_view name);
  // Changes an existing entry (`change` runs with the table locked: it must not call
  // out); false when the entry is gone.
  bool set_field(std::string_view key, const std::function<void(Entry&)>& change);

 private:
  mutable std::mutex mutex_;
  KeyMap<Entry> entries_;
};

// Workflow key -> a flag (the once marks, the in-progress marks).
class FlagTable {
 public:
  std::optional<bool> get(std::string_view key) const;
  bool is_set(std::string_view key) const { return get(key).value_or(false); }
  void put(std::string key, bool value);
  bool erase(std::string_view key);
  std::vector<std::pair<std::string, bool>> items() const;
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  KeyMap<bool> flags_;
};

// Schedule text -> what the decision reads of it. Texts are few and repeat across
// workflows, so each is read once; a timer that has met very many lets them all go.
class ScheduleCache {
 public:
  struct Read {
    due::Inputs inputs;
  };
  static constexpr std::size_t kMaxTexts = 10000;
  // The reading of `text`, or none when it has not been read yet.
  std::shared_ptr<const Read> find(std::string_view text) const;
  std::shared_ptr<const Read> add(std::string text, Read read);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Read>, KeyHash, std::equal_to<>> reads_;
};

// One workflow as a check examines it.
struct Examined {
  std::string_view key;  // agent path + ":" + workflow id
  const due::Inputs* inputs;
  due::Names names;
  // The stored record's last run, for a workflow the timer has no memory of: read
  // (workflow_load) only when needed. None when the store has none or cannot say.
  std::function<std::optional<LocalDateTime>()> stored_run;
  // Whether the stored record shows a run at all (once mode).
  std::function<bool()> stored_run_shown;
};

// The moment a check decides at: one reading of the clock, and its day as text.
struct Moment {
  LocalDateTime now;
  std::string today;  // "YYYY-MM-DD"
  explicit Moment(const LocalDateTime& t) : now(t), today(t.date().text()) {}
};

struct Decision {
  bool due = false;
  std::vector<due::Line> lines;  // in the order they are to be logged
};

// What the monitor thread's loop needs of its host: whether the timer still runs
// (started, not stopped, the process not exiting), one check of every workflow (which
// reports its own failures), and the wait until the next check (ended early by a stop).
class MonitorHost {
 public:
  virtual ~MonitorHost() = default;
  virtual bool running() = 0;
  virtual void check() = 0;
  virtual void wait() = 0;
};

class Timer {
 public:
  EntryTable cache;
  FlagTable once;
  FlagTable executing;
  ScheduleCache schedules;

  // Which monitor thread is the current one: each start makes a newer one, and an
  // older thread ends when it sees it is no longer current.
  std::int64_t next_generation() { return ++generation_; }
  std::int64_t generation() const { return generation_.load(); }

  // The monitor thread of `generation`: checks at once, then after every wait, until
  // the timer stops or a newer thread has been started.
  void monitor(std::int64_t generation, MonitorHost& host);

  // Whether the workflow is due at `now`; its memory is updated as the decision says.
  // `restore` and `debug`: with no memory yet, the stored last run is read back first
  // (and with `debug` its debug line made).
  Decision decide(const Examined& w, const Moment& at, bool restore, bool debug);

  // Reads the stored last run back into the memory of a workflow; the line to log
  // when `debug`. Answers the stored time (local) when there was one.
  std::optional<LocalDateTime> restore(const Examined& w, const LocalDateTime& stored, const LocalDateTime& now,
                                       bool debug, std::vector<due::Line>& lines);

 private:
  Decision decide_once(const Examined& w, const LocalDateTime& now);
  std::atomic<std::int64_t> generation_{0};
};

}  // namespace corvane::tickloom
