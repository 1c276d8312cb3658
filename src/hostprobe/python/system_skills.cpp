// "system-info" and "process-list": the machine's figures and its processes, read by
// the native probe; the interpreter's own facts (platform, version, user, folders)
// come from the interpreter itself.

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "bridge/numbers.hpp"
#include "hostprobe/python/binding.hpp"

namespace corvane::hostprobe::binding {
namespace {

// The hint the reduced answers carry: the probe stands where psutil stood, and
// agents know this wording.
constexpr const char* install_hint = "pip install psutil";

constexpr std::array<const char*, 10> important_env = {
    "PATH", "HOME", "USER", "SHELL", "LANG", "TERM", "EDITOR", "PYTHONPATH", "VIRTUAL_ENV", "CONDA_DEFAULT_ENV"};

py::object platform_fact(const char* name) { return bridge::py_cache().platform().attr(name)(); }

// Bytes to GB, rounded by the interpreter as round(total / 1073741824, 2) would.
py::object gigabytes(std::uint64_t bytes) {
  PyObject* q = PyNumber_TrueDivide(py::int_(bytes).ptr(), py::int_(1u << 30).ptr());
  if (q == nullptr) throw py::error_already_set();
  return bridge::py_cache().builtin_round(py::reinterpret_steal<py::object>(q), 2);
}

py::object reduced_report() {
  py::dict data;
  data["platform"] = platform_fact("platform");
  data["system"] = platform_fact("system");
  data["python_version"] = bridge::py_cache().sys.attr("version");
  data["cwd"] = bridge::py_cache().os.attr("getcwd")();
  data["pid"] = bridge::py_cache().os.attr("getpid")();
  return success(data,
                 py::str(std::string("psutil not installed，Only return basic info。Suggestion: ") + install_hint));
}

py::object full_report(const ProbeSource& source) {
  py::dict data;
  data["platform"] = platform_fact("platform");
  data["system"] = platform_fact("system");
  data["release"] = platform_fact("release");
  data["version"] = platform_fact("version");
  data["machine"] = platform_fact("machine");
  data["processor"] = platform_fact("processor");
  data["hostname"] = platform_fact("node");
  data["python_version"] = bridge::py_cache().sys.attr("version");

  const std::optional<int> cpus = logical_cpu_count(source);
  data["cpu_count"] = cpus ? py::object(py::int_(*cpus)) : py::object(py::none());
  double busy = 0.0;
  {
    bridge::ReleaseGil unlocked;
    busy = cpu_busy_percent(source, std::chrono::seconds(1));
  }
  data["cpu_percent"] = rounded(busy, 1);

  const MemoryFigures memory = virtual_memory(source);
  py::dict memory_map;
  memory_map["total_gb"] = gigabytes(memory.total);
  memory_map["available_gb"] = gigabytes(memory.available);
  memory_map["percent"] = rounded(memory.percent, 1);
  data["memory"] = memory_map;

  DiskFigures disk;
  {
    bridge::ReleaseGil unlocked;
    disk = disk_usage("/");
  }
  py::dict disk_map;
  disk_map["total_gb"] = gigabytes(disk.total);
  disk_map["free_gb"] = gigabytes(disk.free);
  disk_map["percent"] = rounded(disk.percent, 1);
  data["disk"] = disk_map;

  data["current_user"] = safe_get_user();
  data["cwd"] = bridge::py_cache().os.attr("getcwd")();
  data["home"] = bridge::py_cache().os.attr("path").attr("expanduser")("~");
  data["pid"] = bridge::py_cache().os.attr("getpid")();

  py::object environ = bridge::py_cache().os.attr("environ");
  py::dict env;
  for (const char* name : important_env) {
    py::object value = environ.attr("get")(name);
    if (bridge::truthy(value)) env[name] = value;
  }
  data["env"] = env;

  py::object message = bridge::join({py::str("System: "), data["system"], py::str(" "), data["release"],
                                     py::str(" | CPU: "), data["cpu_count"], py::str("cores | Memory: "),
                                     memory_map["available_gb"], py::str("GB available")});
  return success(data, message);
}

// How many of `matched` entries to keep: as many as a loop that appends and then
// stops once `len >= limit` would keep, compared by the interpreter (so a limit that
// is no number fails as it would in that loop). At least one entry is always kept.
std::size_t kept_count(py::handle limit, std::size_t matched) {
  if (matched == 0) return 0;
  PyObject* l = limit.ptr();
  if (PyLong_CheckExact(l) || PyBool_Check(l)) {
    // Held at the 64-bit ends: past either end the answer is the same.
    const std::int64_t n = bridge::index_clamped(limit);
    if (n <= 1) return 1;
    if (static_cast<std::uint64_t>(n) >= matched) return matched;
    return static_cast<std::size_t>(n);
  }
  for (std::size_t k = 1; k <= matched; ++k) {
    const int reached = PyObject_RichCompareBool(py::int_(k).ptr(), l, Py_GE);
    if (reached < 0) throw py::error_already_set();
    if (reached == 1) return k;
  }
  return matched;
}

py::object status_object(const char* status) {
  auto& statuses = state().statuses;
  for (const auto& [key, value] : statuses) {
    if (key == status) return value;
  }
  py::object made = py::str(status);
  statuses.emplace_back(status, made);
  return made;
}

py::object listing(const ProbeSource& source, py::object filter, py::object limit) {
  std::vector<ProcessSample> samples;
  {
    bridge::ReleaseGil unlocked;
    samples = list_processes(source, process_cpu_history());
  }
  const bool wants_filter = bridge::truthy(filter);

  std::vector<std::size_t> order;
  std::vector<py::object> names(samples.size());
  py::object lowered_filter;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    names[i] = os_text(samples[i].name);
    if (wants_filter) {
      if (!lowered_filter) lowered_filter = filter.attr("lower")();
      py::object lowered_name = names[i].attr("lower")();
      const int found = PySequence_Contains(lowered_name.ptr(), lowered_filter.ptr());
      if (found < 0) throw py::error_already_set();
      if (found == 0) continue;
    }
    order.push_back(i);
  }
  // Every match first, then the largest users of memory, then the limit: the limit
  // picks the top entries rather than the first ones met.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return samples[a].memory_percent > samples[b].memory_percent; });
  order.resize(kept_count(limit, order.size()));

  const State& st = state();
  PyObject* const keys[] = {st.key_pid.ptr(), st.key_name.ptr(), st.key_cpu_percent.ptr(), st.key_memory_percent.ptr(),
                            st.key_status.ptr()};
  PyObject* const one_digit = st.one_digit.ptr();
  const auto set = [](PyObject* dict, PyObject* key, PyObject* value) {
    if (value == nullptr || PyDict_SetItem(dict, key, value) < 0) {
      Py_XDECREF(value);
      throw py::error_already_set();
    }
    Py_DECREF(value);
  };
  py::list processes(order.size());
  Py_ssize_t at = 0;
  for (const std::size_t i : order) {
    const ProcessSample& s = samples[i];
    py::dict entry;
    PyObject* e = entry.ptr();
    set(e, keys[0], PyLong_FromLongLong(s.pid));
    set(e, keys[1], names[i].inc_ref().ptr());
    PyObject* cpu = PyFloat_FromDouble(s.cpu_percent);
    if (cpu != nullptr && s.cpu_percent != 0.0) {
      // round(cpu_percent, 1), as the interpreter rounds.
      PyObject* args[] = {cpu, one_digit};
      PyObject* r = PyObject_Vectorcall(bridge::py_cache().builtin_round.ptr(), args, 2, nullptr);
      Py_DECREF(cpu);
      cpu = r;
    }
    set(e, keys[2], cpu);
    set(e, keys[3], PyFloat_FromDouble(s.memory_percent));
    set(e, keys[4], status_object(s.status).release().ptr());
    PyList_SET_ITEM(processes.ptr(), at++, entry.release().ptr());
  }
  py::dict data;
  data["processes"] = processes;
  data["count"] = py::int_(order.size());
  return success(data, py::str("Found " + std::to_string(order.size()) + " processes"));
}

}  // namespace

py::object safe_get_user() {
  py::module_& os = bridge::py_cache().os;
  try {
    return os.attr("getlogin")();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_OSError)) throw;
  }
  py::object environ = os.attr("environ");
  for (const char* name : {"USER", "USERNAME"}) {
    const int present = PySequence_Contains(environ.ptr(), py::str(name).ptr());
    if (present < 0) throw py::error_already_set();
    if (present == 1) return environ[py::str(name)];
  }
  return py::str("unknown");
}

bridge::Coro system_info(py::object self, py::dict kwargs) {
  const ProbeSource source = probe_source();
  // Without the probe, a shorter report; its errors are the host's to see.
  if (!probe_available(source)) co_return reduced_report();
  co_return guarded([&] { return full_report(source); });
}

bridge::Coro process_list(py::object self, py::dict kwargs) {
  py::object filter = kwargs["filter"];
  py::object limit = kwargs["limit"];
  const ProbeSource source = probe_source();
  const py::object unavailable = py::str(std::string("Please install psutil: ") + install_hint);
  if (!probe_available(source)) co_return failure(unavailable);
  co_return guarded([&]() -> py::object {
    try {
      return listing(source, filter, limit);
    } catch (const ProbeUnavailable&) {
      return failure(unavailable);
    }
  });
}

}  // namespace corvane::hostprobe::binding
