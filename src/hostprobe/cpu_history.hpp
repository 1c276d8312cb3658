#pragma once
// Per-process CPU share needs two samples. Like psutil's cached Process objects, the
// previous sample of every process is kept between listings, so the first listing
// answers 0.0 for each process and later ones the share since the listing before.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace corvane::hostprobe {

struct CpuReading {
  std::int64_t pid = 0;
  std::uint64_t identity = 0;  // start time: a reused pid is a new process
  double user_seconds = 0.0;
  double system_seconds = 0.0;
  double now_seconds = 0.0;  // monotonic clock when read
};

class CpuHistory {
 public:
  // One pass over the processes. Holds the history for its length; processes not
  // sampled during the pass are forgotten when it ends.
  class Pass {
   public:
    Pass(CpuHistory& history, int num_cpus);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Share of one CPU in percent (a busy two-thread process reads 200), not rounded;
    // 0.0 for a process seen for the first time.
    double sample(const CpuReading& reading);

   private:
    CpuHistory& history_;
    std::unique_lock<std::mutex> lock_;
    int num_cpus_;
  };

 private:
  struct Entry {
    std::uint64_t identity;
    double user_seconds;
    double system_seconds;
    double timer;  // monotonic seconds times the CPU count, as psutil keeps it
  };
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Entry> entries_;
  std::unordered_map<std::int64_t, Entry> next_;
};

// The history the host module uses.
CpuHistory& process_cpu_history();

}  // namespace corvane::hostprobe
