#include "hostprobe/cpu_history.hpp"

namespace corvane::hostprobe {

CpuHistory::Pass::Pass(CpuHistory& history, int num_cpus)
    : history_(history), lock_(history.mutex_), num_cpus_(num_cpus > 0 ? num_cpus : 1) {
  history_.next_.clear();
  history_.next_.reserve(history_.entries_.size() + 64);
}

CpuHistory::Pass::~Pass() {
  history_.entries_.swap(history_.next_);
  history_.next_.clear();
}

double CpuHistory::Pass::sample(const CpuReading& r) {
  const Entry now{r.identity, r.user_seconds, r.system_seconds, r.now_seconds * num_cpus_};
  history_.next_[r.pid] = now;
  const auto previous = history_.entries_.find(r.pid);
  if (previous == history_.entries_.end() || previous->second.identity != r.identity) return 0.0;
  const Entry& before = previous->second;
  // The same arithmetic as psutil's Process.cpu_percent(interval=None).
  const double delta_proc = (now.user_seconds - before.user_seconds) + (now.system_seconds - before.system_seconds);
  const double delta_time = now.timer - before.timer;
  if (delta_time == 0.0) return 0.0;
  const double overall = (delta_proc / delta_time) * 100;
  return overall * num_cpus_;
}

CpuHistory& process_cpu_history() {
  static CpuHistory history;
  return history;
}

}  // namespace corvane::hostprobe
