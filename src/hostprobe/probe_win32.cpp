// The probe on Windows: Win32 system, memory, disk and Tool Help process calls.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "hostprobe/figures.hpp"
#include "hostprobe/probe.hpp"

namespace corvane::hostprobe {
namespace {

// Win32 has two failure values: OpenProcess returns null, CreateToolhelp32Snapshot returns
// INVALID_HANDLE_VALUE. unique_ptr skips its deleter for null only, so the second must be caught
// here.
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Joins the two 32-bit halves before scaling: 10,000,000 units make 1 s, and a high half of 1
// alone stands for 2^32 units, about 429.5 s.
double seconds_of(const FILETIME& ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  return static_cast<double>(v.QuadPart) / 1e7;  // 100 ns units
}

// The unscaled count, for creation times: present-day values lie beyond 2^53, where a double would
// round away single 100 ns steps.
std::uint64_t ticks_of(const FILETIME& ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  return v.QuadPart;
}

// Call it straight after the failing function: GetLastError holds just the thread's latest code,
// which a further Win32 call may replace.
std::string last_error_text(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(::GetLastError()) + ")";
}

std::string utf8_of(const wchar_t* text) {
  // With -1 as the length, the count includes the terminating NUL: "cmd.exe" gives 8. So 1 is an
  // empty text and 0 a failure, and both come back as an empty string.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  // Drops the NUL the conversion wrote, which would otherwise stay as a character of the string.
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

std::wstring wide_of(const std::string& text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so no NUL is counted or trimmed, unlike in utf8_of. It can't
  // be 0 here, which the call would treat as an error.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) throw ProbeError("path is not valid UTF-8");
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

CpuTimes read_cpu_times() {
  FILETIME idle, kernel, user;
  if (!::GetSystemTimes(&idle, &kernel, &user)) throw ProbeError(last_error_text("GetSystemTimes"));
  // Kernel time includes idle time; what is left of it is busy.
  CpuTimes t;
  // With 90 s of kernel time, 80 s of it idle, the system share is 10 s. Leaving idle in would
  // count it twice.
  t.fields = {seconds_of(user), seconds_of(kernel) - seconds_of(idle), seconds_of(idle)};
  t.idle = 2;
  return t;
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool probe_available(const ProbeSource&) { return true; }

std::optional<int> logical_cpu_count(const ProbeSource&) {
  // Counts over all processor groups and returns 0 on failure. GetSystemInfo sees just the current
  // group, at most 64 processors, so it is the fallback.
  const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (active >= 1) return static_cast<int>(active);
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  if (info.dwNumberOfProcessors >= 1) return static_cast<int>(info.dwNumberOfProcessors);
  return std::nullopt;
}

double cpu_busy_percent(const ProbeSource&, std::chrono::milliseconds interval) {
  const CpuTimes before = read_cpu_times();
  std::this_thread::sleep_for(interval);
  return busy_percent_between(before, read_cpu_times());
}

MemoryFigures virtual_memory(const ProbeSource&) {
  MEMORYSTATUSEX status;
  // The call fails unless the struct states its own size first.
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) throw ProbeError(last_error_text("GlobalMemoryStatusEx"));
  // Windows gives one figure here, so it serves as both the available and the free memory.
  return memory_figures(status.ullTotalPhys, static_cast<std::int64_t>(status.ullAvailPhys), status.ullAvailPhys);
}

DiskFigures disk_usage(const std::string& path) {
  const std::wstring wide = wide_of(path);
  ULARGE_INTEGER to_caller, total, free;
  if (!::GetDiskFreeSpaceExW(wide.c_str(), &to_caller, &total, &free)) {
    throw ProbeError(last_error_text("GetDiskFreeSpaceExW"));
  }
  DiskFigures d;
  d.total = total.QuadPart;
  d.free = free.QuadPart;
  // The values are unsigned: a free count above the total would wrap to a huge number, so it reads
  // as 0 used.
  d.used = d.total >= d.free ? d.total - d.free : 0;
  d.percent = usage_percent(static_cast<double>(d.used), static_cast<double>(d.total));
  return d;
}

std::vector<ProcessSample> list_processes(const ProbeSource& source, CpuHistory& history) {
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    throw ProbeUnavailable(last_error_text("CreateToolhelp32Snapshot"));
  }
  std::vector<std::pair<DWORD, std::string>> found;
  PROCESSENTRY32W entry;
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    // The next step of the walk overwrites `entry`, so the name is converted and kept now.
    found.emplace_back(entry.th32ProcessID, utf8_of(entry.szExeFile));
  }
  // Pairs compare by pid first, which gives the ascending order the listing promises.
  std::sort(found.begin(), found.end());

  const double total_memory = static_cast<double>(virtual_memory(source).total);
  if (!(total_memory > 0)) throw ProbeError("total memory reads as zero");
  std::vector<ProcessSample> out;
  out.reserve(found.size());
  CpuHistory::Pass pass(history, logical_cpu_count(source).value_or(1));
  for (auto& [pid, exe] : found) {
    ProcessSample sample;
    sample.pid = pid;
    sample.status = "running";
    // Listed with both shares left at 0 and kept out of the CPU history.
    if (pid == 0) {
      // The idle process has no handle to open.
      sample.name = "System Idle Process";
      out.push_back(std::move(sample));
      continue;
    }
    // The limited right suffices for the queries below and is granted for more processes than the
    // full query right.
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) continue;  // gone (invalid parameter) or protected (access denied)
    DWORD exit_code = 0;
    // An exited process can still be opened while someone holds a handle to it; its exit code
    // gives it away. If the code can't be read, the process stays in.
    if (::GetExitCodeProcess(process.get(), &exit_code) && exit_code != STILL_ACTIVE) continue;
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) continue;
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) continue;
    // Moves the name out of `found`, which is not read again for this process.
    sample.name = pid == 4 ? std::string("System") : std::move(exe);
    // Kernel time goes in whole: a process's own figure holds no idle time, unlike the system-wide
    // one in read_cpu_times.
    sample.cpu_percent = pass.sample(
        {static_cast<std::int64_t>(pid), ticks_of(created), seconds_of(user), seconds_of(kernel), monotonic_seconds()});
    sample.memory_percent = (static_cast<double>(counters.WorkingSetSize) / total_memory) * 100;
    out.push_back(std::move(sample));
  }
  return out;
}

}  // namespace corvane::hostprobe
