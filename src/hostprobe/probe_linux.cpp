// The probe on Linux: procfs for CPU, memory and processes, statvfs for disks.

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <thread>

#include "hostprobe/figures.hpp"
#include "common/fd.hpp"
#include "common/shares.hpp"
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

// read_file_at for files that are nearly always small: one read() into `buf` (smaller
// than `limit`) holds the whole file when it comes back short, since a procfs file
// gives all it has to a read large enough; no second read is needed to see its end.
// A file that fills the buffer goes on into `spill` as read_file_at reads it. `text`
// views the bytes kept.
Read read_small_at(int dir_fd, const char* path, char* buf, std::size_t size, std::string& spill, std::size_t limit,
                   std::string_view& text, int& error) {
  Fd file(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC));
  if (!file) {
    error = errno;
    return classify(error);
  }
  ssize_t n;
  do {
    n = ::read(file.get(), buf, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    error = errno;
    return classify(error);
  }
  const std::size_t got = static_cast<std::size_t>(n);
  if (got < size) {
    text = std::string_view(buf, got);
    return Read::ok;
  }
  spill.assign(buf, std::min(got, limit));
  bool cut = got > limit;
  char last = buf[got - 1];
  char chunk[8192];
  while (true) {
    const ssize_t m = ::read(file.get(), chunk, sizeof chunk);
    if (m < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return classify(error);
    }
    if (m == 0) break;
    const std::size_t more = static_cast<std::size_t>(m);
    last = chunk[more - 1];
    if (spill.size() < limit) {
      const std::size_t take = std::min(more, limit - spill.size());
      spill.append(chunk, take);
      cut = cut || take < more;
    } else {
      cut = true;
    }
  }
  if (cut) spill.push_back(last);
  text = spill;
  return Read::ok;
}

// /proc/meminfo beneath the listing's descriptor of the procfs root.
MemoryFigures meminfo_at(int root_fd, const ProbeSource& source) {
  std::string text;
  int error = 0;
  if (read_file_at(root_fd, "meminfo", text, system_file_limit, error) != Read::ok) {
    throw ProbeError("cannot read " + source.procfs_root + "/meminfo: " + std::strerror(error));
  }
  const auto figures = proc::parse_meminfo(text);
  if (!figures) throw ProbeError("unexpected contents of " + source.procfs_root + "/meminfo");
  return *figures;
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

// "<pid><suffix>" into `out` (32 bytes hold any pid and suffix used here).
void pid_path(char (&out)[32], std::int64_t pid, const char* suffix) {
  char* end = std::to_chars(out, out + 20, pid).ptr;
  const std::size_t room = sizeof out - static_cast<std::size_t>(end - out) - 1;
  const std::size_t n = std::min(std::strlen(suffix), room);
  std::memcpy(end, suffix, n);
  end[n] = '\0';
}

// The pid folders of the procfs root, read straight from its descriptor.
std::vector<std::int64_t> list_pids(int root_fd) {
  std::vector<std::int64_t> pids;
  alignas(8) char buf[32768];
  for (bool more = true; more;) {
    const ssize_t n = ::getdents64(root_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a folder that cannot be read on: what was listed
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
      if (entry->d_reclen == 0 || entry->d_reclen > n - at) {
        more = false;  // no record the kernel writes: stop at what was listed
        break;
      }
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (!all_digits(name)) continue;
      const std::size_t len = std::strlen(name);
      if (len > 18) continue;
      std::int64_t pid = 0;
      std::from_chars(name, name + len, pid);
      pids.push_back(pid);
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// What one process's files said, read on whichever thread had its share. `read` is
// ok for a process to list; gone or denied for one left out; failed ends the listing.
struct PidReading {
  Read read = Read::gone;
  int error = 0;
  ProcessSample sample;  // all but the CPU share
  CpuReading cpu;
};

// A share of 32 processes (some 0.2 ms of reading) pays well for starting its thread
// (some 25 us); past four threads the listing gains little.
constexpr std::size_t kPidsPerShare = 32;
constexpr std::size_t kMaxShares = 4;

// Reads the files of `pids` (all but `skip`) into their slots.
void read_pids(int root_fd, std::span<const std::int64_t> pids, std::span<PidReading> slots, std::uint64_t page_size,
               double total_memory, double ticks, std::int64_t skip) {
  // One read fills these for all but outsized files; the strings take the rest.
  char stat_buf[1024];
  char cmdline_buf[4096];
  std::string stat_long, cmdline_long;
  char path[32];
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const std::int64_t pid = pids[i];
    PidReading& slot = slots[i];
    if (pid == skip) continue;
    std::string_view stat_text;
    pid_path(path, pid, "/stat");
    slot.read = read_small_at(root_fd, path, stat_buf, sizeof stat_buf, stat_long, stat_limit, stat_text, slot.error);
    if (slot.read == Read::failed) return;  // the listing ends here: the later pids are not wanted
    if (slot.read != Read::ok) continue;    // vanished, or not ours to read
    const double now = monotonic_seconds();
    const auto stat = proc::parse_pid_stat(stat_text);
    if (!stat) {
      slot.read = Read::gone;  // not what the kernel writes: nothing to report on it
      continue;
    }

    ProcessSample& sample = slot.sample;
    sample.pid = pid;
    // Kernel threads and zombies have an empty command line, which leaves the name
    // as it is: no need to read it.
    if (proc::name_may_be_truncated(stat->comm) && !proc::is_kernel_thread(*stat) && stat->state != "Z") {
      std::string_view cmdline;
      int error = 0;
      pid_path(path, pid, "/cmdline");
      const Read got =
          read_small_at(root_fd, path, cmdline_buf, sizeof cmdline_buf, cmdline_long, cmdline_head, cmdline, error);
      if (got == Read::gone) {
        slot.read = Read::gone;
        continue;
      }
      // Unreadable command line (hidden processes): keep the short name.
      sample.name = got == Read::ok ? proc::process_name(stat->comm, cmdline) : std::string(stat->comm);
    } else {
      sample.name = std::string(stat->comm);
    }
    slot.cpu = {pid, stat->starttime, static_cast<double>(stat->utime) / ticks,
                static_cast<double>(stat->stime) / ticks, now};
    std::uint64_t rss = 0;
    const double rss_bytes = __builtin_mul_overflow(stat->rss_pages, page_size, &rss)
                                 ? static_cast<double>(stat->rss_pages) * static_cast<double>(page_size)
                                 : static_cast<double>(rss);
    sample.memory_percent = (rss_bytes / total_memory) * 100;
    sample.status = proc::status_text(stat->state);
  }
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
    if (text.compare(pos, 3, "cpu") == 0 && pos + 3 < text.size() && text[pos + 3] >= '0' && text[pos + 3] <= '9') {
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
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) {
    throw ProbeError("cannot read the file system of " + path + ": " + std::strerror(errno));
  }
  return disk_from_statvfs(st.f_blocks, st.f_bfree, st.f_bavail, st.f_frsize);
}

std::vector<ProcessSample> list_processes(const ProbeSource& source, CpuHistory& history) {
  // Every file of the pass is opened beneath this one descriptor of the procfs root.
  Fd root(::open(source.procfs_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) {
    throw ProbeUnavailable("cannot list " + source.procfs_root + ": " + std::strerror(errno));
  }
  const std::vector<std::int64_t> pids = list_pids(root.get());

  const double total_memory = static_cast<double>(meminfo_at(root.get(), source).total);
  if (!(total_memory > 0)) throw ProbeError("total memory reads as zero");
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t page_size = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  const double ticks = clock_ticks();

  // Held from before the first reading: another listing's readings then never fall
  // between this one's and their samples (which would measure back in time).
  CpuHistory::Pass pass(history, logical_cpu_count(source).value_or(1));

  // The files are read and parsed on a few threads, each a range of the sorted pids
  // into their slots: most of a listing is the kernel's work of opening, reading and
  // closing two files a process, which threads do side by side. The CPU history and
  // the answer's order are then those of one pass in pid order on this thread.
  std::vector<PidReading> slots(pids.size());
  const std::size_t shares = share_count(pids.size(), kPidsPerShare, kMaxShares);
  // This process's own files are read on the calling thread, as they were on one: its
  // state is that of its main thread, which reads as running only while it reads.
  const std::int64_t self = ::getpid();
  run_shares(shares, [&](std::size_t share) {
    const std::size_t from = pids.size() * share / shares;
    const std::size_t to = pids.size() * (share + 1) / shares;
    read_pids(root.get(), std::span(pids).subspan(from, to - from), std::span(slots).subspan(from, to - from),
              page_size, total_memory, ticks, self);
  });
  const auto own = std::lower_bound(pids.begin(), pids.end(), self);
  if (own != pids.end() && *own == self) {
    const auto at = static_cast<std::size_t>(own - pids.begin());
    read_pids(root.get(), std::span(pids).subspan(at, 1), std::span(slots).subspan(at, 1), page_size, total_memory,
              ticks, -1);
  }

  std::vector<ProcessSample> out;
  out.reserve(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    PidReading& slot = slots[i];
    if (slot.read == Read::gone || slot.read == Read::denied) continue;
    if (slot.read == Read::failed) {
      char path[32];
      pid_path(path, pids[i], "/stat");
      throw ProbeError("cannot read " + source.procfs_root + "/" + path + ": " + std::strerror(slot.error));
    }
    slot.sample.cpu_percent = pass.sample(slot.cpu);
    out.push_back(std::move(slot.sample));
  }
  return out;
}

}  // namespace corvane::hostprobe
