#pragma once
// Where the editor keeps its drafts and where an export lands by default, by the
// rules of each platform. The environment and the file system are passed in, so the
// Windows rule is exercised on any machine.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::reelwright {

enum class Platform { windows, macos, linux };
Platform this_platform();

struct Surroundings {
  std::function<std::optional<std::string>(const char* name)> getenv;
  std::function<bool(const std::string& path)> exists;
  // The profile folder as the system knows it (the password database on POSIX),
  // for when the environment does not say.
  std::function<std::optional<std::string>()> system_profile;
};
Surroundings real_surroundings();

// os.path.join of the platform, for plain relative parts.
std::string join_path(Platform platform, std::string base, std::initializer_list<std::string_view> parts);

// The current user's profile folder: USERPROFILE, else HOME (POSIX) or HOMEDRIVE and
// HOMEPATH (Windows), else the system's record; empty when nothing says.
std::string user_profile_folder(Platform platform, const Surroundings& around);

// The editor's projects folder ("com.lveditor.draft"). On Windows the first of
// LOCALAPPDATA's and the profile's AppData\Local copies that exists, else the first;
// on macOS under ~/Movies, on Linux under XDG_DATA_HOME (~/.local/share), unless
// LOCALAPPDATA names the base, as under Wine.
std::string drafts_root(Platform platform, const Surroundings& around);

// <profile>/Desktop/<draft name>.mp4
std::string default_export_path(Platform platform, const Surroundings& around, std::string_view draft_name);

}  // namespace corvane::reelwright
