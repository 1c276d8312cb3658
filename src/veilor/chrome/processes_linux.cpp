// Linux: processes from /proc, sockets from /proc/net/tcp.
#include "veilor/chrome/processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <set>
#include <sstream>

#include "common/fd.hpp"

namespace corvane::veilor::chrome {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCmdline = 1u << 20;

// Plain reads: a scan opens two files per process, and streams cost several times more.
std::string read_small(const std::string& path, std::size_t cap) {
  std::string out;
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return out;
  char chunk[4096];
  while (out.size() < cap) {
    const ssize_t n = ::read(file.get(), chunk, std::min(sizeof(chunk), cap - out.size()));
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

// Inodes of the sockets listening on 127.0.0.1:<port> (or any address).
std::set<std::string> listening_inodes(std::uint16_t port) {
  std::set<std::string> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream f(table);
    std::string line;
    std::getline(f, line);  // header
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
      if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
      if (state != "0A") continue;  // LISTEN
      const std::size_t colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      const unsigned long p = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
      if (p == port) out.insert(inode);
    }
  }
  return out;
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return out;
  while (dirent* e = ::readdir(dir.get())) {
    const char* n = e->d_name;
    if (*n < '1' || *n > '9') continue;
    char* end = nullptr;
    const long pid = std::strtol(n, &end, 10);
    if (*end != '\0') continue;
    const std::string base = std::string("/proc/") + n;
    const std::string raw = read_small(base + "/cmdline", kMaxCmdline);
    if (raw.empty()) continue;  // kernel threads, or gone
    ProcessInfo p;
    p.pid = pid;
    std::size_t start = 0;
    while (start < raw.size()) {
      std::size_t z = raw.find('\0', start);
      if (z == std::string::npos) z = raw.size();
      p.argv.push_back(raw.substr(start, z - start));
      start = z + 1;
    }
    std::string comm = read_small(base + "/comm", 64);
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    p.name = comm;
    out.push_back(std::move(p));
  }
  return out;
}

bool end_process(long pid, bool force) {
  if (pid <= 1) return false;
  return ::kill(static_cast<pid_t>(pid), force ? SIGKILL : SIGTERM) == 0;
}

bool process_exists(long pid) {
  if (pid <= 0) return false;
  // A zombie has ended: it only waits to be reaped.
  const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat", 512);
  if (stat.empty()) return false;
  const std::size_t paren = stat.rfind(')');
  return !(paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

std::optional<bool> port_owned_by(std::uint16_t port, long pid) {
  const std::set<std::string> inodes = listening_inodes(port);
  if (inodes.empty()) return false;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  fs::directory_iterator it(fd_dir, ec);
  if (ec) return std::nullopt;  // not ours to look into
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string target = fs::read_symlink(it->path(), ec).string();
    if (ec) continue;
    if (target.rfind("socket:[", 0) == 0 && target.size() > 9) {
      if (inodes.count(target.substr(8, target.size() - 9))) return true;
    }
  }
  return false;
}

std::optional<std::string> system_user_data_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const fs::path config = (xdg && *xdg) ? fs::path(xdg) : fs::path(home) / ".config";
  for (const char* name : {"google-chrome", "chromium"}) {
    std::error_code ec;
    if (fs::is_directory(config / name, ec)) return (config / name).string();
  }
  return (config / "google-chrome").string();
}

std::vector<std::string> browser_candidates(bool skip_puppeteer) {
  std::vector<std::string> out = {"/usr/bin/google-chrome",    "/usr/bin/google-chrome-stable", "/usr/bin/chromium",
                                  "/usr/bin/chromium-browser", "/usr/local/bin/chromium",       "/snap/bin/chromium",
                                  "/opt/google/chrome/chrome"};
  if (!skip_puppeteer) {
    if (const char* home = std::getenv("HOME")) {
      const std::string pattern = std::string(home) + "/.cache/puppeteer/chrome/*/chrome-linux64/chrome";
      glob_t g{};
      if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        for (std::size_t i = g.gl_pathc; i > 0; --i) out.emplace_back(g.gl_pathv[i - 1]);
      }
      ::globfree(&g);
    }
  }
  return out;
}

const char* platform_name() { return "linux"; }

}  // namespace corvane::veilor::chrome
