/*
 * Works out the drafts folder and the default export path from a platform value and a set of
 * lookups. real_surroundings supplies the lookups of the running system, and the path rules read
 * the environment and the disk through them alone. Both results start from user_profile_folder and
 * are put together by join_path with the separators of the platform asked for, not of the machine
 * running the code. An environment variable set to an empty text counts as unset, except
 * HOMEDRIVE, where both add nothing.
 */
#include "reelwright/platform_paths.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright {
namespace {

std::optional<std::string> nonempty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

constexpr std::string_view kJianying = "JianyingPro";
constexpr std::string_view kUserData = "User Data";
constexpr std::string_view kProjects = "Projects";
constexpr std::string_view kDrafts = "com.lveditor.draft";

#ifdef _WIN32
// Windows keeps the environment and folder names in UTF-16; the layer's texts are
// UTF-8, so that a profile named in Chinese survives.
std::string utf8_of_wide(const wchar_t* text) {
  // With a length of -1 the count includes the terminating null, and 0 means failure. So 1 is an
  // empty text, and both give "".
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  // Drops the null that the conversion wrote: a path of 12 UTF-8 bytes is converted into 13 and
  // cut back to 12.
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

std::optional<std::string> environment_value(const char* name) {
  std::wstring wide_name;
  for (const char* c = name; *c != '\0'; ++c) wide_name += static_cast<wchar_t>(*c);  // ASCII names
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (value == nullptr) return std::nullopt;
  return utf8_of_wide(value);
}

std::optional<std::string> profile_of_this_user() {
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder);
  std::optional<std::string> found;
  if (SUCCEEDED(hr) && folder != nullptr) found = utf8_of_wide(folder);
  // Freed whether or not the call succeeded, as the shell function asks; a null pointer is
  // accepted.
  CoTaskMemFree(folder);
  return found;
}
#else
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> profile_of_this_user() {
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    // Copied at once, since getpwuid's entry lives in storage that a later lookup may overwrite.
    return std::string(entry->pw_dir);
  }
  return std::nullopt;
}
#endif

}  // namespace

Platform this_platform() {
#if defined(_WIN32)
  return Platform::windows;
#elif defined(__APPLE__)
  return Platform::macos;
#else
  return Platform::linux;
#endif
}

Surroundings real_surroundings() {
  Surroundings around;
  around.getenv = &environment_value;
  around.exists = [](const std::string& path) { return draft::exists(path); };
  around.system_profile = &profile_of_this_user;
  return around;
}

std::string join_path(Platform platform, std::string base, std::initializer_list<std::string_view> parts) {
  const bool windows = platform == Platform::windows;
  for (std::string_view part : parts) {
    // Checked anew for each part, as `base` grows. A backslash counts as a separator only on
    // Windows; elsewhere it is an ordinary character of a name.
    const bool ends_in_separator = !base.empty() && (base.back() == '/' || (windows && base.back() == '\\'));
    // ntpath leaves a bare drive ("C:") without a separator, as Windows reads it.
    const bool bare_drive = windows && base.size() == 2 && base[1] == ':';
    // An empty base gets no separator, so the first part stays relative: "" with "Desktop" gives
    // "Desktop", not "/Desktop".
    if (!base.empty() && !ends_in_separator && !bare_drive) base += windows ? '\\' : '/';
    base += part;
  }
  return base;
}

std::string user_profile_folder(Platform platform, const Surroundings& around) {
  // Asked first on every platform, so it wins over HOME on POSIX too.
  if (auto profile = nonempty(around.getenv("USERPROFILE"))) return *profile;
  if (platform == Platform::windows) {
    auto drive = around.getenv("HOMEDRIVE");
    auto path = nonempty(around.getenv("HOMEPATH"));
    if (path) return drive.value_or("") + *path;
  } else if (auto home = nonempty(around.getenv("HOME"))) {
    return *home;
  }
  // The function may be left empty in a hand-made Surroundings; calling it then would throw.
  return around.system_profile ? around.system_profile().value_or("") : "";
}

std::string drafts_root(Platform platform, const Surroundings& around) {
  const std::string profile = user_profile_folder(platform, around);
  const auto local_app_data = nonempty(around.getenv("LOCALAPPDATA"));
  if (platform == Platform::windows) {
    // Without LOCALAPPDATA this is the same path as `in_profile` below, and the second check just
    // repeats the first.
    const std::string first = join_path(platform,
                                        local_app_data.value_or(join_path(platform, profile, {"AppData", "Local"})),
                                        {kJianying, kUserData, kProjects, kDrafts});
    if (around.exists(first)) return first;
    const std::string in_profile =
        join_path(platform, profile, {"AppData", "Local", kJianying, kUserData, kProjects, kDrafts});
    if (around.exists(in_profile)) return in_profile;
    // Neither folder exists, so the answer names one that is not there; list_drafts, for one,
    // checks before reading it.
    return first;
  }
  std::string base;
  // From here on the disk is not consulted: the first base that is set wins. With only a profile
  // of "/home/u" on Linux the result is "/home/u/.local/share/JianyingPro/User
  // Data/Projects/com.lveditor.draft".
  if (local_app_data) {
    base = *local_app_data;
  } else if (platform == Platform::macos) {
    base = join_path(platform, profile, {"Movies"});
  } else if (auto data_home = nonempty(around.getenv("XDG_DATA_HOME"))) {
    base = *data_home;
  } else {
    base = join_path(platform, profile, {".local", "share"});
  }
  return join_path(platform, base, {kJianying, kUserData, kProjects, kDrafts});
}

std::string default_export_path(Platform platform, const Surroundings& around, std::string_view draft_name) {
  return join_path(platform, user_profile_folder(platform, around), {"Desktop", std::string(draft_name) + ".mp4"});
}

}  // namespace corvane::reelwright
