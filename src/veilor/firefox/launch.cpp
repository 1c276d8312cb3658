#include "veilor/firefox/launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/fd.hpp"
#include "common/process.hpp"

namespace corvane::veilor::firefox {
namespace {

namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) p = fs::path(path).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

const std::vector<std::string> kFirefoxNames = {"firefox", "firefox-esr", "corvane-browser"};
const std::vector<std::string> kFirefoxFixedPaths = {"/usr/bin/firefox", "/usr/bin/firefox-esr",
                                                     "/usr/local/bin/firefox", "/usr/local/bin/firefox-esr",
                                                     "/snap/bin/firefox"};

std::string display_value() {
  const char* d = std::getenv("DISPLAY");
  return d ? d : ":99";
}

EnvChanges firefox_environment(const std::string& display) {
  EnvChanges env = {{"DISPLAY", display}};
  if (env_or_empty("G_SLICE").empty()) env.emplace_back("G_SLICE", "always-malloc");
  if (env_or_empty("GSETTINGS_BACKEND").empty()) env.emplace_back("GSETTINGS_BACKEND", "memory");
  return env;
}

std::string prepare_runtime_dir() {
  std::string dir = env_or_empty("XDG_RUNTIME_DIR");
  if (dir.empty()) dir = "/run/user/" + std::to_string(::getuid());
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(dir, ec));
  const bool created = !existed && fs::create_directories(dir, ec) && !ec;
  // Opened without following a link, so the mode lands on the folder we checked.
  const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // A shared folder (sticky, like /tmp) is never narrowed, even when we own it.
  if (folder && ::fstat(folder.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) == 0 &&
      (created || st.st_uid == ::geteuid())) {
    ::fchmod(folder.get(), 0700);
  }
  return dir;
}

bool looks_like_snap_wrapper(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string head(2048, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.rfind("#!", 0) != 0 && head.rfind("/*", 0) != 0) return false;
  for (const char* word : {"snap", "/snap/", "SNAP_NAME", "snapd"}) {
    if (head.find(word) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> find_firefox_executable(const ExecutableSearch& s) {
  for (const auto& name : kFirefoxNames) {
    auto path = process::which(name);
    if (!path) continue;
    if (s.is_snap_wrapper && s.is_snap_wrapper(*path)) {
      if (s.on_snap_skipped) s.on_snap_skipped(name, *path);
      continue;
    }
    return path;
  }
  for (const auto& path : kFirefoxFixedPaths) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ::access(path.c_str(), X_OK) != 0) continue;
    if (s.is_snap_wrapper && s.is_snap_wrapper(path)) continue;
    return path;
  }
  return std::nullopt;
}

std::optional<std::string> find_firefox_on_path() {
  for (const auto& name : kFirefoxNames) {
    if (auto path = process::which(name)) return path;
  }
  return std::nullopt;
}

bool command_line_uses_profile(const std::vector<std::string>& argv, const std::string& profile_dir) {
  if (profile_dir.empty()) return false;
  const std::string want = resolved(profile_dir);
  auto same = [&](const std::string& dir) { return dir == profile_dir || resolved(dir) == want; };
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if ((a == "--profile" || a == "-profile") && i + 1 < argv.size() && same(argv[i + 1])) return true;
    if (a.rfind("--profile=", 0) == 0 && same(a.substr(10))) return true;
  }
  return false;
}

std::vector<std::string> process_command_line(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!in) return {};
  // A command line is bounded by the kernel (ARG_MAX); cap the read all the same.
  std::string raw(1 << 20, '\0');
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  raw.resize(static_cast<std::size_t>(in.gcount()));
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    argv.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

std::vector<int> find_profile_firefox(const std::string& profile_dir, std::chrono::milliseconds timeout) {
  process::Options o;
  o.argv = {"pgrep", "-f", "firefox"};
  o.timeout = timeout;
  const process::Result r = process::run(o);
  std::vector<int> pids;
  if (!r.ok()) return pids;
  std::istringstream words(r.out);
  std::string word;
  while (words >> word) {
    char* end = nullptr;
    const long pid = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || pid <= 0 || pid > 0x7fffffff) continue;
    if (command_line_uses_profile(process_command_line(static_cast<int>(pid)), profile_dir)) {
      pids.push_back(static_cast<int>(pid));
    }
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace corvane::veilor::firefox
