#pragma once
// What the system skills ask of the machine, answered natively: one implementation
// per operating system (probe_linux.cpp, probe_win32.cpp, probe_macos.cpp), each
// giving the figures psutil would give, so agents written against psutil's numbers
// see the same ones.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostprobe/cpu_history.hpp"

namespace corvane::hostprobe {

// The probe cannot work here at all (Linux: no procfs mounted where expected).
struct ProbeUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One figure could not be read; the text says which and why.
struct ProbeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the probe looks. Only Linux reads anything from it; tests point it at a
// fixture tree, and the host module at a folder that does not exist to simulate a
// machine without procfs.
struct ProbeSource {
  std::string procfs_root = "/proc";
};

struct MemoryFigures {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes
  double percent = 0.0;         // (total - available) / total * 100, not rounded
};

struct DiskFigures {
  std::uint64_t total = 0;  // bytes
  std::uint64_t used = 0;   // bytes
  std::uint64_t free = 0;   // bytes an unprivileged user may still write
  double percent = 0.0;     // not rounded
};

struct ProcessSample {
  std::int64_t pid = 0;
  std::string name;          // the operating system's bytes (UTF-8 on Windows)
  double cpu_percent = 0.0;  // since this process's previous sample; not rounded
  double memory_percent = 0.0;
  const char* status = "?";  // psutil's status text
};

bool probe_available(const ProbeSource& source);

// Logical CPUs; none when the system cannot tell.
std::optional<int> logical_cpu_count(const ProbeSource& source);

// System-wide busy share over a blocking sample of `interval`, not rounded.
// Blocks the calling thread: call it without the GIL.
double cpu_busy_percent(const ProbeSource& source, std::chrono::milliseconds interval);

MemoryFigures virtual_memory(const ProbeSource& source);

DiskFigures disk_usage(const std::string& path);

// Every process that could be read, in ascending pid order. A process that vanishes
// or may not be read while it is examined is left out. `history` keeps the previous
// CPU sample of each process between listings.
std::vector<ProcessSample> list_processes(const ProbeSource& source, CpuHistory& history);

}  // namespace corvane::hostprobe
