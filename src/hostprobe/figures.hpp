#pragma once
// psutil's arithmetic on raw counters, shared by every operating system's probe.
// Results are not rounded: the host module rounds them with the interpreter's own
// round(), as psutil does.

#include <cstdint>
#include <vector>

#include "hostprobe/probe.hpp"

namespace corvane::hostprobe {

// used / total * 100; 0.0 when total is zero.
double usage_percent(double used, double total);

// CPU time counters of the whole machine, in seconds, in the platform's field order.
struct CpuTimes {
  std::vector<double> fields;
  // Positions of the fields the busy share treats specially; -1 when absent.
  int idle = -1;
  int iowait = -1;  // Linux: waiting for I/O is not busy
  int guest = -1;   // Linux: already counted in user and nice
  int guest_nice = -1;
};

// Busy share between two samples: every field's growth (a counter that went back
// counts as 0) summed, less the guest fields, less idle and I/O wait.
double busy_percent_between(const CpuTimes& before, const CpuTimes& after);

// Memory figures from the total and what is available, with psutil's clamps.
MemoryFigures memory_figures(std::uint64_t total, std::int64_t available, std::uint64_t free);

// POSIX statvfs counters of a file system: psutil's disk_usage. Throws ProbeError
// when a product does not fit 64 bits.
DiskFigures disk_from_statvfs(std::uint64_t blocks, std::uint64_t blocks_free, std::uint64_t blocks_available,
                              std::uint64_t fragment_size);

}  // namespace corvane::hostprobe
