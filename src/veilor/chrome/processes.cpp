// What all systems share: reading command lines and matching profiles.
#include "veilor/chrome/processes.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>

namespace corvane::veilor::chrome {

namespace fs = std::filesystem;

namespace {

std::string base_name(std::string path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) path = path.substr(slash + 1);
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0) path.resize(path.size() - 4);
  return path;
}

}  // namespace

bool is_chrome_main(const ProcessInfo& p) {
  std::string name = base_name(p.name.empty() && !p.argv.empty() ? p.argv[0] : p.name);
  if (name.empty() && !p.argv.empty()) name = base_name(p.argv[0]);
  static const char* names[] = {
      "chrome", "chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "chrome-headless-shell",
      "msedge", "brave",    "brave-browser",    "google chrome", "chromium.bin"};
  bool family = false;
  for (const char* n : names) family = family || name == n;
  if (!family && !p.argv.empty()) {
    const std::string first = base_name(p.argv[0]);
    for (const char* n : names) family = family || first == n;
  }
  if (!family) return false;
  // Helpers rewrite their command line as one space-joined text (Linux), so "--type="
  // may stand inside the only argument rather than as one of its own.
  for (const auto& a : p.argv) {
    if (a.rfind("--type=", 0) == 0 || a.find(" --type=") != std::string::npos) return false;
  }
  return true;
}

std::optional<std::string> flag_value(const std::vector<std::string>& argv, const std::string& name) {
  const std::string eq = name + "=";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i].rfind(eq, 0) == 0) {
      std::string v = argv[i].substr(eq.size());
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
    if (argv[i] == name && i + 1 < argv.size()) return argv[i + 1];
  }
  return std::nullopt;
}

bool same_directory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  fs::path pa = fs::weakly_canonical(fs::path(a), ec);
  if (ec) pa = fs::path(a).lexically_normal();
  fs::path pb = fs::weakly_canonical(fs::path(b), ec);
  if (ec) pb = fs::path(b).lexically_normal();
  std::string sa = pa.string(), sb = pb.string();
  while (sa.size() > 1 && (sa.back() == '/' || sa.back() == '\\')) sa.pop_back();
  while (sb.size() > 1 && (sb.back() == '/' || sb.back() == '\\')) sb.pop_back();
#ifdef _WIN32
  for (char& c : sa) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : sb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  return sa == sb;
}

std::vector<ProcessInfo> chrome_of_profile(const std::string& user_data_dir) {
  std::vector<ProcessInfo> out;
  for (auto& p : list_processes()) {
    if (!is_chrome_main(p)) continue;
    auto dir = flag_value(p.argv, "--user-data-dir");
    if (dir && same_directory(*dir, user_data_dir)) out.push_back(std::move(p));
  }
  return out;
}

std::uint16_t read_devtools_active_port(const std::string& user_data_dir, std::string* ws_path) {
  std::ifstream f(fs::path(user_data_dir) / "DevToolsActivePort");
  std::string first, second;
  if (!f || !std::getline(f, first)) return 0;
  std::getline(f, second);
  if (first.empty() || first.size() > 5) return 0;
  unsigned long port = 0;
  for (char c : first) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  if (port == 0 || port > 65535) return 0;
  if (ws_path) *ws_path = is_browser_ws_path(second) ? second : std::string();
  return static_cast<std::uint16_t>(port);
}

bool is_browser_ws_path(const std::string& path) {
  static const std::string prefix = "/devtools/browser/";
  if (path.size() != prefix.size() + 36 || path.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < path.size(); ++i) {
    const char c = path[i];
    const bool dash = i - prefix.size() == 8 || i - prefix.size() == 13 || i - prefix.size() == 18 ||
                      i - prefix.size() == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::uint16_t debug_port_of_profile(const std::string& user_data_dir) {
  for (const auto& p : chrome_of_profile(user_data_dir)) {
    auto flag = flag_value(p.argv, "--remote-debugging-port");
    if (!flag) continue;
    unsigned long port = 0;
    const auto [end, error] = std::from_chars(flag->data(), flag->data() + flag->size(), port);
    if (error != std::errc() || end != flag->data() + flag->size() || port > 65535) continue;
    if (port == 0) port = read_devtools_active_port(user_data_dir);
    if (port == 0) continue;
    // The profile's own file may be stale and its port taken by someone else: the
    // listener must be this Chrome.
    const auto owned = port_owned_by(static_cast<std::uint16_t>(port), p.pid);
    if (owned && !*owned) continue;
    return static_cast<std::uint16_t>(port);
  }
  return 0;
}

}  // namespace corvane::veilor::chrome
