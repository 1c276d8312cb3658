#pragma once
// Parsers of the Linux procfs texts the probe reads. Plain functions on text so that
// they are tested on fixture texts; every one is bounded by its input and answers
// nothing (rather than guessing) when the text is not what the kernel writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hostprobe/figures.hpp"

namespace corvane::hostprobe::proc {

// The fields of /proc/<pid>/stat the process list uses.
struct PidStat {
  std::string_view comm;        // between the first "(" and the last ")": may hold both
  std::string_view state;       // one letter from the kernel
  std::uint64_t flags = 0;      // PF_* bits; 0 when the field is no number
  std::uint64_t utime = 0;      // clock ticks
  std::uint64_t stime = 0;      // clock ticks
  std::uint64_t starttime = 0;  // clock ticks after boot
  std::uint64_t rss_pages = 0;
};

std::optional<PidStat> parse_pid_stat(std::string_view text);

// A kernel thread (PF_KTHREAD) has no command line: its name is its comm.
bool is_kernel_thread(const PidStat& stat);

// psutil's status text of a state letter ("?" for a letter it does not know).
const char* status_text(std::string_view state);

// The first argument of a /proc/<pid>/cmdline text, split as psutil splits it (NUL
// separated, or blank separated for processes that rewrote their command line).
std::string_view first_argument(std::string_view cmdline);

// The kernel keeps 15 bytes of a name: such a name may be cut short.
bool name_may_be_truncated(std::string_view comm);

// psutil's process name: the comm, or the command's base name when the comm is its
// cut-short beginning ("gnome-keyring-d" becomes "gnome-keyring-daemon").
std::string process_name(std::string_view comm, std::string_view cmdline);

// The "cpu" line of /proc/stat in seconds, with psutil's field positions.
std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat, double clock_ticks);

// /proc/meminfo: total, available (MemAvailable, else MemFree + Cached on kernels
// before 3.14) and free, with psutil's clamps.
std::optional<MemoryFigures> parse_meminfo(std::string_view meminfo);

}  // namespace corvane::hostprobe::proc
