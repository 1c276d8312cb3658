// The probe on Linux: procfs for CPU, memory and processes, statvfs for disks.

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "hostprobe/figures.hpp"
#include "common/fd.hpp"
#include "hostprobe/probe.hpp"
#include "hostprobe/proc_text.hpp"

namespace corvane::hostprobe {
namespace {

// A process's stat line is well under this; anything longer is not the kernel's.
constexpr std::size_t stat_limit = 4096;
// Enough for any first argument (the kernel caps one at 128 KiB).
constexpr std::size_t cmdline_head = 256 * 1024;
constexpr std::size_t system_file_limit = 1 << 20;

enum class Read { ok, gone, denied, failed };

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

Read classify(int error) {
  switch (error) {
    case ENOENT:
    case ESRCH: return Read::gone;
    case EACCES:
    case EPERM: return Read::denied;
    default: return Read::failed;
  }
}

// Reads a procfs file (whose size the kernel reports as 0) up to `limit` bytes; when
// it is longer, reads on and keeps its last byte in place of the rest.
Read read_file_at(int dir_fd, const char* path, std::string& out, std::size_t limit, int& error) {
  out.clear();
  Fd file(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC));
  if (!file) {
    error = errno;
    return classify(error);
  }
  char chunk[8192];
  bool cut = false;
  char last = 0;
  while (true) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return classify(error);
    }
    if (n == 0) break;
    const std::size_t got = static_cast<std::size_t>(n);
    last = chunk[got - 1];
    if (out.size() < limit) {
      const std::size_t take = std::min(got, limit - out.size());
      out.append(chunk, take);
      cut = cut || take < got;
    } else {
      cut = true;
    }
  }
  if (cut) out.push_back(last);
  return Read::ok;
}

std::string read_system_file(const ProbeSource& source, const char* name) {
  std::string out;
  int error = 0;
  const std::string path = source.procfs_root + "/" + name;
  if (read_file_at(AT_FDCWD, path.c_str(), out, system_file_limit, error) != Read::ok) {
    throw ProbeError("cannot read " + path + ": " + std::strerror(error));
  }
  return out;
}

double clock_ticks() {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(ticks) : 100.0;
}

double monotonic_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

CpuTimes read_cpu_times(const ProbeSource& source) {
  const auto times = proc::parse_cpu_times(read_system_file(source, "stat"), clock_ticks());
  if (!times) throw ProbeError("unexpected contents of " + source.procfs_root + "/stat");
  return *times;
}

bool all_digits(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

std::vector<std::int64_t> list_pids(DIR* dir) {
  std::vector<std::int64_t> pids;
  while (const dirent* entry = ::readdir(dir)) {
    if (!all_digits(entry->d_name) || std::strlen(entry->d_name) > 18) continue;
    pids.push_back(std::stoll(entry->d_name));
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace

bool probe_available(const ProbeSource& source) {
  Fd file(::open((source.procfs_root + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  return static_cast<bool>(file);
}

std::optional<int> logical_cpu_count(const ProbeSource& source) {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online >= 1) return static_cast<int>(online);
  // No answer from the C library: count the per-CPU lines of /proc/stat.
  std::string text;
  int error = 0;
  const std::string path = source.procfs_root + "/stat";
  if (read_file_at(AT_FDCWD, path.c_str(), text, system_file_limit, error) != Read::ok) {
    return std::nullopt;
  }
  int count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, 3, "cpu") == 0 && pos + 3 < text.size() && text[pos + 3] >= '0' &&
        text[pos + 3] <= '9') {
      ++count;
    }
    pos = text.find('\n', pos);
    if (pos == std::string::npos) break;
    ++pos;
  }
  if (count < 1) return std::nullopt;
  return count;
}

double cpu_busy_percent(const ProbeSource& source, std::chrono::milliseconds interval) {
  const CpuTimes before = read_cpu_times(source);
  std::this_thread::sleep_for(interval);
  const CpuTimes after = read_cpu_times(source);
  return busy_percent_between(before, after);
}

MemoryFigures virtual_memory(const ProbeSource& source) {
  const auto figures = proc::parse_meminfo(read_system_file(source, "meminfo"));
  if (!figures) throw ProbeError("unexpected contents of " + source.procfs_root + "/meminfo");
  return *figures;
}

DiskFigures disk_usage(const std::string& path) {
  struct statvfs st{};
  if (::statvfs(path.c_str(), &st) != 0) {
    throw ProbeError("cannot read the file system of " + path + ": " + std::strerror(errno));
  }
  return disk_from_statvfs(st.f_blocks, st.f_bfree, st.f_bavail, st.f_frsize);
}

std::vector<ProcessSample> list_processes(const ProbeSource& source, CpuHistory& history) {
  Dir dir(::opendir(source.procfs_root.c_str()));
  if (!dir) {
    throw ProbeUnavailable("cannot list " + source.procfs_root + ": " + std::strerror(errno));
  }
  const std::vector<std::int64_t> pids = list_pids(dir.get());
  const int dir_fd = ::dirfd(dir.get());

  const double total_memory = static_cast<double>(virtual_memory(source).total);
  if (!(total_memory > 0)) throw ProbeError("total memory reads as zero");
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t page_size = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  const double ticks = clock_ticks();

  std::vector<ProcessSample> out;
  out.reserve(pids.size());
  CpuHistory::Pass pass(history, logical_cpu_count(source).value_or(1));
  std::string stat_text, cmdline;
  char path[48];
  for (const std::int64_t pid : pids) {
    int error = 0;
    std::snprintf(path, sizeof path, "%lld/stat", static_cast<long long>(pid));
    const Read read = read_file_at(dir_fd, path, stat_text, stat_limit, error);
    if (read == Read::gone || read == Read::denied) continue;  // vanished, or not ours to read
    if (read == Read::failed) {
      throw ProbeError("cannot read " + source.procfs_root + "/" + path + ": " +
                       std::strerror(error));
    }
    const auto stat = proc::parse_pid_stat(stat_text);
    if (!stat) continue;  // not what the kernel writes: nothing to report on it

    ProcessSample sample;
    sample.pid = pid;
    if (proc::name_may_be_truncated(stat->comm)) {
      std::snprintf(path, sizeof path, "%lld/cmdline", static_cast<long long>(pid));
      const Read got = read_file_at(dir_fd, path, cmdline, cmdline_head, error);
      if (got == Read::gone) continue;
      // Unreadable command line (a zombie, hidden processes): keep the short name.
      sample.name = got == Read::ok ? proc::process_name(stat->comm, cmdline)
                                    : std::string(stat->comm);
    } else {
      sample.name = std::string(stat->comm);
    }
    sample.cpu_percent = pass.sample({pid, stat->starttime,
                                      static_cast<double>(stat->utime) / ticks,
                                      static_cast<double>(stat->stime) / ticks,
                                      monotonic_seconds()});
    std::uint64_t rss = 0;
    const double rss_bytes = __builtin_mul_overflow(stat->rss_pages, page_size, &rss)
                                 ? static_cast<double>(stat->rss_pages) * static_cast<double>(page_size)
                                 : static_cast<double>(rss);
    sample.memory_percent = (rss_bytes / total_memory) * 100;
    sample.status = proc::status_text(stat->state);
    out.push_back(std::move(sample));
  }
  return out;
}

}  // namespace corvane::hostprobe
