#include "lookglass/shot_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvane::lookglass {
namespace {

#ifdef _WIN32
constexpr char separator = '\\';
constexpr int no_follow = 0;
#else
constexpr char separator = '/';
constexpr int no_follow = O_NOFOLLOW;
#endif

// Same-second captures beyond this many are refused rather than searched for ever.
constexpr int max_same_second = 1000;

std::string candidate(const std::string& directory, const std::string& stamp, int n) {
  std::string name = "corvane_gui_screen_" + stamp;
  if (n > 0) name += "_" + std::to_string(n);
  return directory + separator + name + ".png";
}

bool taken(const std::string& path) {
  struct stat info;
#ifdef _WIN32
  return ::stat(path.c_str(), &info) == 0;
#else
  return ::lstat(path.c_str(), &info) == 0;  // a dangling link counts as taken
#endif
}

}  // namespace

std::string stamp(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

std::string shot_directory(bool windows, const std::optional<std::string>& temp) {
  if (!windows) return "/tmp";
  return temp.value_or("C:\\Users\\Administrator\\Desktop");
}

std::string free_shot_path(const std::string& directory, const std::string& stamp) {
  for (int n = 0; n < max_same_second; ++n) {
    const std::string path = candidate(directory, stamp, n);
    if (!taken(path)) return path;
  }
  return candidate(directory, stamp, max_same_second);
}

ClaimedFile claim_shot_file(const std::string& directory, const std::string& stamp) {
  for (int n = 0; n < max_same_second; ++n) {
    const std::string path = candidate(directory, stamp, n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | no_follow | O_CLOEXEC, 0600);
    if (fd >= 0) return {path, Fd(fd)};
    if (errno != EEXIST) {
      throw std::runtime_error("[Errno " + std::to_string(errno) + "] " + std::strerror(errno) + ": '" + path + "'");
    }
  }
  throw std::runtime_error("too many screenshots in one second in " + directory);
}

}  // namespace corvane::lookglass
