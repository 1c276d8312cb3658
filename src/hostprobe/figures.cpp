#include "hostprobe/figures.hpp"

#include <algorithm>
#include <cstddef>

namespace corvane::hostprobe {

double usage_percent(double used, double total) {
  if (total == 0.0) return 0.0;
  return (used / total) * 100;
}

namespace {

double field(const std::vector<double>& deltas, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= deltas.size()) return 0.0;
  return deltas[static_cast<std::size_t>(index)];
}

}  // namespace

double busy_percent_between(const CpuTimes& before, const CpuTimes& after) {
  const std::size_t count = std::min(before.fields.size(), after.fields.size());
  std::vector<double> deltas(count);
  for (std::size_t i = 0; i < count; ++i) {
    deltas[i] = std::max(0.0, after.fields[i] - before.fields[i]);
  }
  // Summed left to right, as Python's sum() does, so the result is bit for bit psutil's.
  double total = 0.0;
  for (double d : deltas) total += d;
  total -= field(deltas, after.guest);
  total -= field(deltas, after.guest_nice);
  double busy = total;
  busy -= field(deltas, after.idle);
  busy -= field(deltas, after.iowait);
  if (total == 0.0) return 0.0;
  return (busy / total) * 100;
}

MemoryFigures memory_figures(std::uint64_t total, std::int64_t available, std::uint64_t free) {
  std::uint64_t avail = available < 0 ? 0 : static_cast<std::uint64_t>(available);
  // More available than there is: a container's distorted counters; psutil then
  // trusts the free figure.
  if (avail > total) avail = free;
  MemoryFigures m;
  m.total = total;
  m.available = avail;
  const double used = total >= avail ? static_cast<double>(total - avail) : -static_cast<double>(avail - total);
  m.percent = usage_percent(used, static_cast<double>(total));
  return m;
}

namespace {

constexpr std::uint64_t max_u64 = ~std::uint64_t{0};

std::uint64_t checked_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > max_u64 / a) throw ProbeError("file system size out of range");
  return a * b;
}

}  // namespace

DiskFigures disk_from_statvfs(std::uint64_t blocks, std::uint64_t blocks_free, std::uint64_t blocks_available,
                              std::uint64_t fragment_size) {
  DiskFigures d;
  d.total = checked_product(blocks, fragment_size);
  const std::uint64_t free_to_root = checked_product(blocks_free, fragment_size);
  d.free = checked_product(blocks_available, fragment_size);
  // Counters that contradict each other (free above total) read as nothing used.
  d.used = d.total >= free_to_root ? d.total - free_to_root : 0;
  if (d.free > max_u64 - d.used) throw ProbeError("file system size out of range");
  const std::uint64_t total_to_user = d.used + d.free;
  d.percent = usage_percent(static_cast<double>(d.used), static_cast<double>(total_to_user));
  return d;
}

}  // namespace corvane::hostprobe
