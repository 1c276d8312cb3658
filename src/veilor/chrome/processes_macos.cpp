// macOS: processes from ps, socket owners from lsof.
#include "veilor/chrome/processes.hpp"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "common/process.hpp"

namespace corvane::veilor::chrome {

namespace {

std::string run_out(std::vector<std::string> argv, bool* ok = nullptr) {
  process::Options o;
  o.argv = std::move(argv);
  o.timeout = std::chrono::milliseconds(10000);
  o.max_output = 16u << 20;
  process::Result r = process::run(o);
  if (ok) *ok = r.started && !r.timed_out;
  return r.started ? r.out : std::string();
}

// ps joins argv with spaces; arguments that begin with "--" start a new one, so a
// path with spaces stays in one piece.
std::vector<std::string> split_args(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    if (!out.empty() && word.rfind("-", 0) != 0 && out.back().rfind("--", 0) == 0 &&
        out.back().find('=') != std::string::npos) {
      out.back() += " " + word;
    } else if (out.size() == 1 && word.rfind("-", 0) != 0) {
      out.back() += " " + word;  // "/Applications/Google Chrome.app/..."
    } else {
      out.push_back(word);
    }
  }
  return out;
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  std::istringstream in(run_out({"ps", "-axww", "-o", "pid=,args="}));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long pid = 0;
    if (!(fields >> pid)) continue;
    std::string rest;
    std::getline(fields, rest);
    ProcessInfo p;
    p.pid = pid;
    p.argv = split_args(rest);
    if (!p.argv.empty()) {
      const std::size_t slash = p.argv[0].rfind('/');
      p.name = slash == std::string::npos ? p.argv[0] : p.argv[0].substr(slash + 1);
    }
    out.push_back(std::move(p));
  }
  return out;
}

bool end_process(long pid, bool force) {
  if (pid <= 1) return false;
  return ::kill(static_cast<pid_t>(pid), force ? SIGKILL : SIGTERM) == 0;
}

bool process_exists(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

std::optional<bool> port_owned_by(std::uint16_t port, long pid) {
  bool ok = false;
  const std::string out = run_out({"lsof", "-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", "-t"}, &ok);
  if (!ok) return std::nullopt;
  std::istringstream in(out);
  long owner = 0;
  while (in >> owner) {
    if (owner == pid) return true;
  }
  return false;
}

std::optional<std::string> system_user_data_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home) + "/Library/Application Support/Google/Chrome";
}

std::vector<std::string> browser_candidates(bool skip_puppeteer) {
  std::vector<std::string> out = {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                                  "/Applications/Chromium.app/Contents/MacOS/Chromium",
                                  "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
                                  "/Applications/Brave Browser.app/Contents/MacOS/Brave Browser"};
  if (const char* home = std::getenv("HOME")) {
    out.push_back(std::string(home) + "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome");
  }
  (void)skip_puppeteer;
  return out;
}

const char* platform_name() { return "macos"; }

}  // namespace corvane::veilor::chrome
