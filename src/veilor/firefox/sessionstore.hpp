#pragma once
// Firefox's session store: where it lives, and the list of open tabs inside it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::veilor::firefox {

struct Tab {
  std::string url;
  std::string title;
};

// The current entry of every usable tab, in window order and tab order. Throws
// std::runtime_error for text that is no JSON or a document of another shape.
std::vector<Tab> parse_session_tabs(std::string_view json);

// Folders that may hold a session store, best first, without repeats.
std::vector<std::string> candidate_directories(const std::string& profile_dir, const std::string& home);

// Session-store files present now in those folders, in the order they are tried.
std::vector<std::string> candidate_files(const std::vector<std::string>& directories);

enum class LogLevel { kDebug, kInfo, kWarning, kError };
using LogFn = std::function<void(LogLevel, const std::string&)>;

struct SessionStoreOptions {
  std::string profile_dir;  // the instance's Firefox profile ("" when not settled)
  std::string home;         // the user's home folder
  double max_wait = 5.0;    // seconds to wait for a file to appear
  LogFn log;
  std::function<void(double)> sleep;  // unset: the thread sleeps
};

struct SessionStore {
  std::string url;
  std::string title;
  std::vector<Tab> tabs;
};

// Never fails: files that are missing, unreadable or damaged give empty values.
SessionStore read_session_store(const SessionStoreOptions& options);

// The user's home folder ($HOME, else the password database).
std::string home_directory();

// os.path.join for two parts.
std::string join_path(const std::string& a, const std::string& b);

}  // namespace corvane::veilor::firefox
