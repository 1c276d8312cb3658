// Windows: processes from PowerShell (CIM), wmic when PowerShell is missing; the
// browser from the registry's App Paths.
#include "veilor/chrome/processes.hpp"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "common/process.hpp"

namespace corvane::veilor::chrome {

namespace {

std::string run_out(std::vector<std::string> argv) {
  process::Options o;
  o.argv = std::move(argv);
  o.timeout = std::chrono::milliseconds(15000);
  o.max_output = 16u << 20;
  process::Result r = process::run(o);
  return r.ok() ? r.out : std::string();
}

// The command line split the way the C runtime splits it.
std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2) {
          cur += '"';
        } else {
          quoted = !quoted;
        }
      } else {
        cur.append(n, '\\');
        --i;
      }
      any = true;
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\r' || s[a] == '\n' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\r' || s[b - 1] == '\n' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  std::string text = run_out({"powershell", "-NoProfile", "-NonInteractive", "-Command",
                              "Get-CimInstance Win32_Process | ForEach-Object { "
                              "\"$($_.ProcessId)`t$($_.Name)`t$($_.CommandLine)\" }"});
  if (!text.empty()) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t t1 = line.find('\t');
      const std::size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
      if (t2 == std::string::npos) continue;
      ProcessInfo p;
      p.pid = std::strtol(line.substr(0, t1).c_str(), nullptr, 10);
      p.name = line.substr(t1 + 1, t2 - t1 - 1);
      p.argv = split_command_line(trim(line.substr(t2 + 1)));
      if (p.pid > 0) out.push_back(std::move(p));
    }
    return out;
  }
  // wmic's CSV: Node,CommandLine,Name,ProcessId (columns in name order).
  text = run_out({"wmic", "process", "get", "CommandLine,Name,ProcessId", "/format:csv"});
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    const std::size_t last = line.rfind(',');
    if (last == std::string::npos) continue;
    const std::size_t name_at = line.rfind(',', last - 1);
    const std::size_t first = line.find(',');
    if (name_at == std::string::npos || first >= name_at) continue;
    ProcessInfo p;
    p.pid = std::strtol(line.c_str() + last + 1, nullptr, 10);
    p.name = line.substr(name_at + 1, last - name_at - 1);
    p.argv = split_command_line(line.substr(first + 1, name_at - first - 1));
    if (p.pid > 0) out.push_back(std::move(p));
  }
  return out;
}

bool end_process(long pid, bool force) {
  if (pid <= 0) return false;
  std::vector<std::string> argv = {"taskkill", "/PID", std::to_string(pid), "/T"};
  if (force) argv.push_back("/F");
  process::Options o;
  o.argv = argv;
  o.timeout = std::chrono::milliseconds(10000);
  return process::run(o).ok();
}

bool process_exists(long pid) {
  const std::string out = run_out({"tasklist", "/FI", "PID eq " + std::to_string(pid), "/NH", "/FO", "CSV"});
  return out.find("\"" + std::to_string(pid) + "\"") != std::string::npos;
}

std::optional<bool> port_owned_by(std::uint16_t port, long pid) {
  const std::string out = run_out({"netstat", "-ano", "-p", "TCP"});
  if (out.empty()) return std::nullopt;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string proto, local, remote, state, owner;
    if (!(fields >> proto >> local >> remote >> state >> owner) || state != "LISTENING") continue;
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos || local.substr(colon + 1) != std::to_string(port)) continue;
    if (std::strtol(owner.c_str(), nullptr, 10) == pid) return true;
  }
  return false;
}

std::optional<std::string> system_user_data_dir() {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr || *local == '\0') return std::nullopt;
  return std::string(local) + "\\Google\\Chrome\\User Data";
}

std::vector<std::string> browser_candidates(bool skip_puppeteer) {
  std::vector<std::string> out;
  for (const char* hive : {"HKLM", "HKCU"}) {
    const std::string text =
        run_out({"reg", "query",
                 std::string(hive) + "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe", "/ve"});
    const std::size_t at = text.find("REG_SZ");
    if (at != std::string::npos) {
      std::string path = trim(text.substr(at + 6));
      const std::size_t nl = path.find_first_of("\r\n");
      if (nl != std::string::npos) path.resize(nl);
      if (!path.empty()) out.push_back(path);
    }
  }
  for (const char* var : {"PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"}) {
    if (const char* base = std::getenv(var)) {
      out.push_back(std::string(base) + "\\Google\\Chrome\\Application\\chrome.exe");
      out.push_back(std::string(base) + "\\Chromium\\Application\\chrome.exe");
      out.push_back(std::string(base) + "\\Microsoft\\Edge\\Application\\msedge.exe");
    }
  }
  (void)skip_puppeteer;  // puppeteer's downloads are not looked for on Windows
  return out;
}

const char* platform_name() { return "windows"; }

}  // namespace corvane::veilor::chrome
