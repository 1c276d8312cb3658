// The probe on macOS: sysctl and Mach host statistics for the system figures,
// libproc for processes, statvfs for disks.

#include <libproc.h>
#include <mach/mach.h>
#include <mach/mach_host.h>
#include <mach/mach_time.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/statvfs.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "hostprobe/figures.hpp"
#include "hostprobe/probe.hpp"

namespace corvane::hostprobe {
namespace {

// Succeeds only when the system wrote exactly sizeof out bytes. Without the size test, a 4-byte
// answer read into a 64-bit T would fill half of it and still count as success, so T must match
// the width of the named value.
template <class T>
bool sysctl_value(const char* name, T& out) {
  std::size_t size = sizeof out;
  return ::sysctlbyname(name, &out, &size, nullptr, 0) == 0 && size == sizeof out;
}

// The host port, given back when done with it.
struct HostPort {
  // Each mach_host_self() call adds a reference to the port right, which the destructor drops;
  // without that, a polling caller would pile them up. Don't copy a HostPort, as both copies would
  // drop the same reference.
  mach_port_t port = ::mach_host_self();
  ~HostPort() { ::mach_port_deallocate(::mach_task_self(), port); }
};

CpuTimes read_cpu_times() {
  HostPort host;
  host_cpu_load_info_data_t load{};
  mach_msg_type_number_t count = HOST_CPU_LOAD_INFO_COUNT;
  if (::host_statistics(host.port, HOST_CPU_LOAD_INFO, reinterpret_cast<host_info_t>(&load), &count) != KERN_SUCCESS) {
    throw ProbeError("host_statistics(HOST_CPU_LOAD_INFO) failed");
  }
  const long tck = ::sysconf(_SC_CLK_TCK);
  const double ticks = tck > 0 ? static_cast<double>(tck) : 100.0;
  // psutil's order: user, nice, system, idle.
  CpuTimes t;
  // The tick counts are integers and `ticks` a double, so fractions survive: 250 ticks at 100 a
  // second give 2.5 s.
  t.fields = {load.cpu_ticks[CPU_STATE_USER] / ticks, load.cpu_ticks[CPU_STATE_NICE] / ticks,
              load.cpu_ticks[CPU_STATE_SYSTEM] / ticks, load.cpu_ticks[CPU_STATE_IDLE] / ticks};
  // An index into `fields`, to be changed together with the order above.
  t.idle = 3;
  return t;
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Mach absolute time units to seconds.
double mach_seconds(std::uint64_t units) {
  // A function-local static: the timebase is asked for once, and its first use is safe from
  // several threads.
  static const mach_timebase_info_data_t base = [] {
    mach_timebase_info_data_t b{};
    ::mach_timebase_info(&b);
    // A failed call leaves zeros, and dividing by them would spoil each CPU figure; 1/1 takes the
    // units as nanoseconds.
    if (b.denom == 0) b = {1, 1};
    return b;
  }();
  // Units * numer / denom gives nanoseconds. With a timebase of 125/3, 24,000,000 units make
  // 1,000,000,000 ns, so 1 s. Converting to double first keeps the product from overflowing 64
  // bits.
  return static_cast<double>(units) * base.numer / base.denom / 1e9;
}

const char* status_text(std::uint32_t status) {
  switch (status) {
    case SIDL: return "idle";
    case SRUN: return "running";
    case SSLEEP: return "sleeping";
    case SSTOP: return "stopped";
    case SZOMB: return "zombie";
    default: return "?";
  }
}

}  // namespace

bool probe_available(const ProbeSource&) { return true; }

// Gives none when the sysctl fails or reports less than 1; list_processes then counts on one CPU.
std::optional<int> logical_cpu_count(const ProbeSource&) {
  int count = 0;
  if (sysctl_value("hw.logicalcpu", count) && count >= 1) return count;
  return std::nullopt;
}

// The counters are running totals, so a single reading says nothing of the present load; the sleep
// between two readings sets the window measured.
double cpu_busy_percent(const ProbeSource&, std::chrono::milliseconds interval) {
  const CpuTimes before = read_cpu_times();
  std::this_thread::sleep_for(interval);
  return busy_percent_between(before, read_cpu_times());
}

MemoryFigures virtual_memory(const ProbeSource&) {
  std::uint64_t total = 0;
  if (!sysctl_value("hw.memsize", total)) throw ProbeError("sysctl hw.memsize failed");
  HostPort host;
  vm_statistics64_data_t vm{};
  mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
  if (::host_statistics64(host.port, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&vm), &count) != KERN_SUCCESS) {
    throw ProbeError("host_statistics64(HOST_VM_INFO64) failed");
  }
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // `page` is 64 bits wide, so the products do not wrap at 4 GiB.
  const std::uint64_t free = static_cast<std::uint64_t>(vm.free_count) * page;
  const std::uint64_t inactive = static_cast<std::uint64_t>(vm.inactive_count) * page;
  // Inactive pages count as available beside the free ones: 200,000 inactive and 100,000 free
  // pages of 16 KiB give 4,915,200,000 bytes available.
  return memory_figures(total, static_cast<std::int64_t>(inactive + free), free);
}

DiskFigures disk_usage(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) {
    throw ProbeError("cannot read the file system of " + path + ": " + std::strerror(errno));
  }
  // statvfs counts blocks in units of f_frsize, not f_bsize. f_bavail is passed beside f_bfree
  // because it leaves out blocks reserved for privileged users.
  return disk_from_statvfs(st.f_blocks, st.f_bfree, st.f_bavail, st.f_frsize);
}

std::vector<ProcessSample> list_processes(const ProbeSource& source, CpuHistory& history) {
  // A null buffer asks only for the number of pids, to size the real call.
  const int wanted = ::proc_listallpids(nullptr, 0);
  if (wanted <= 0) throw ProbeUnavailable("proc_listallpids failed");
  // Room for processes started between the two calls.
  std::vector<pid_t> pids(static_cast<std::size_t>(wanted) + 64);
  // The buffer size goes in as bytes, but the answer is a count of pids.
  const int got = ::proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  if (got <= 0) throw ProbeUnavailable("proc_listallpids failed");
  pids.resize(std::min(pids.size(), static_cast<std::size_t>(got)));
  std::sort(pids.begin(), pids.end());

  const double total_memory = static_cast<double>(virtual_memory(source).total);
  if (!(total_memory > 0)) throw ProbeError("total memory reads as zero");
  std::vector<ProcessSample> out;
  out.reserve(pids.size());
  CpuHistory::Pass pass(history, logical_cpu_count(source).value_or(1));
  for (const pid_t pid : pids) {
    proc_bsdinfo bsd{};
    // The call returns the bytes it filled in, so anything but the full struct is no usable
    // record. Skipping here keeps such a process out of the CPU history too.
    if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &bsd, sizeof bsd) != sizeof bsd) continue;
    proc_taskinfo task{};
    // Gone (ESRCH) or another user's process (EPERM): left out.
    if (::proc_pidinfo(pid, PROC_PIDTASKINFO, 0, &task, sizeof task) != sizeof task) continue;
    ProcessSample sample;
    sample.pid = pid;
    char name[2 * MAXCOMLEN + 1] = {};
    if (::proc_name(pid, name, sizeof name) > 0) {
      sample.name = name;
    } else {
      // The short name may fill its array with no NUL at the end, so strnlen stops at the array's
      // size.
      sample.name.assign(bsd.pbi_comm, strnlen(bsd.pbi_comm, sizeof bsd.pbi_comm));
    }
    // Start time as one count of microseconds: 1,000 s and 250 us give 1,000,000,250. It tells a
    // process from a later one that was given the same pid.
    const std::uint64_t started = static_cast<std::uint64_t>(bsd.pbi_start_tvsec) * 1000000u + bsd.pbi_start_tvusec;
    sample.cpu_percent = pass.sample(
        {pid, started, mach_seconds(task.pti_total_user), mach_seconds(task.pti_total_system), monotonic_seconds()});
    sample.memory_percent = (static_cast<double>(task.pti_resident_size) / total_memory) * 100;
    sample.status = status_text(bsd.pbi_status);
    out.push_back(std::move(sample));
  }
  return out;
}

}  // namespace corvane::hostprobe
